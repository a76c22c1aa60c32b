/*
 * Collects the file extensions of the registered audio formats, in lower case with a leading dot
 * and without duplicates. That one list is used to test paths, pick the first usable file from a
 * drop, build a file chooser pattern and describe the accepted types in a message.
 */
#include "AudioFileTypes.h"

#include "engine/shared/Mpg123AudioFormat.h"

namespace qora
{
namespace
{
    // For example, "WAV" and ".wav" both become ".wav" and are kept once.
    juce::StringArray extensionsOf (const juce::AudioFormatManager& formats)
    {
        juce::StringArray list;
        for (auto* format : formats)
            for (const auto& ext : format->getFileExtensions())
                list.addIfNotAlreadyThere ((ext.startsWithChar ('.') ? ext : "." + ext).toLowerCase());
        return list;
    }

    const juce::StringArray& basicExtensions()
    {
        // Built once on first use and shared by every default-constructed AudioFileTypes;
        // registerAudioFormats decides which formats it holds.
        static const juce::StringArray list = [] {
            juce::AudioFormatManager formats;
            registerAudioFormats (formats);
            return extensionsOf (formats);
        }();
        return list;
    }
} // namespace

AudioFileTypes::AudioFileTypes() : extensions (basicExtensions()) {}

AudioFileTypes::AudioFileTypes (const juce::AudioFormatManager& formats) : extensions (extensionsOf (formats)) {}

bool AudioFileTypes::matches (const juce::String& path) const
{
    const auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();
    for (const auto& ext : extensions)
        if (name.length() > ext.length() && name.endsWithIgnoreCase (ext))
            return true;
    return false;
}

juce::String AudioFileTypes::firstMatch (const juce::StringArray& paths) const
{
    for (const auto& p : paths)
    {
        // A dropped folder stands for its own files (not its subfolders), in name order.
        const auto folder = juce::File::createFileWithoutCheckingPath (p);
        // A relative path is never treated as a folder, and a folder whose name ends in an
        // extension is still searched rather than returned.
        const bool isFolder = juce::File::isAbsolutePath (p) && folder.isDirectory();
        if (matches (p) && ! isFolder)
            return p;
        if (isFolder)
        {
            // false limits the search to the folder's own files. The sort gives name order, and
            // the first matching child is returned before any later path is looked at.
            auto files = folder.findChildFiles (juce::File::findFiles, false);
            files.sort();
            for (const auto& f : files)
                if (matches (f.getFullPathName()))
                    return f.getFullPathName();
        }
    }
    return {};
}

juce::String AudioFileTypes::wildcard() const
{
    juce::StringArray patterns;
    for (const auto& ext : extensions)
        patterns.add ("*" + ext);
    return patterns.joinIntoString (";");
}

juce::String AudioFileTypes::describe() const
{
    juce::StringArray names;
    // substring(1) drops the dot, so ".wav" becomes "WAV".
    for (const auto& ext : extensions)
        names.add (ext.substring (1).toUpperCase());
    return names.joinIntoString (", ");
}

void AudioFileTypes::showNoAudioFileMessage (juce::Component* near) const
{
    // No callback is given, so closing the box triggers nothing.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle (noAudioTitle)
                                      .withMessage ("None of the dropped files is an audio file.\nAccepted: " + describe() + ".")
                                      .withButton ("OK")
                                      .withAssociatedComponent (near),
                                  nullptr);
}
} // namespace qora
