// A Hydrogen drumkit.xml from outside: markup, values and the sample paths it names, written
// as a kit that must take nothing from outside its folder and write nothing outside its own.

#include "FuzzKitImport.h"
#include "engine/drums/HydrogenKitImporter.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qora::fuzz::quietLogs();
    qora::fuzz::importFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = qora::kitImport::textFromBytes ((const char*) data, size); // as the file readers do
    qora::fuzz::writeAndCheck (qora::kitImport::parseHydrogenKitText (text, qora::fuzz::importFolder()));
    return 0;
}
