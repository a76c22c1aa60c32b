// morva-host: a headless VST3 and LV2 host that loads a built bundle the way a DAW does and
// drives it from the command line (identity, state in/out, MIDI in, transport, WAV out).

#include "HostSession.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>

namespace
{
// Printed for help and bad argument counts, and after an unknown command.
const char* usage = R"(usage: morva-host COMMAND BUNDLE [options]

Loads a VST3 bundle (a .vst3 folder) or an LV2 bundle (a .lv2 folder; the plug-in its
manifest.ttl declares) exactly as a DAW does and drives it headless.

commands:
  info BUNDLE                 print the plug-in's identity, output buses and parameters as JSON
  render BUNDLE [options]     prepare, optionally restore state, play MIDI, render to WAV

render options:
  --rate HZ                   sample rate (default 48000)
  --block N                   block size (default 512)
  --seconds S                 length to render (default 0)
  --out FILE.wav              write the output as 32-bit float WAV
  --state-in FILE             hand FILE's bytes to the plug-in as its state (wrapped as the
                              format's hosting stores it)
  --state-out FILE            write the plug-in's own document from its state to FILE
  --notes LIST                notes as time:note:velocity:duration (seconds, velocity 1..127),
                              separated by ','; e.g. 0:36:127:0.5,1.0:38:100:0.25
  --cc LIST                   controllers as time:controller:value, separated by ','
  --param "Name=value[@S]"    set a parameter as host automation does, from its value text,
                              at S seconds (default 0); may be given several times
  --midi FILE.mid             add the notes of a Standard MIDI File (all tracks)
  --bpm BPM                   host tempo (default 120)
  --playing                   the host transport runs
  --ppq Q                     transport start position in quarter notes (default 0)
  --loop A:B                  host loop from A to B quarter notes
  --no-playhead               give the plug-in no play head at all
  --realtime                  hand the blocks over at real-time pace
  --outputs all               enable every output bus (Main and the auxiliary ones); the WAV
                              then holds every bus's channels, Main first, in bus order
  --offline                   render as a host's bounce or export does: the plug-in is told
                              that it renders offline (non-real-time) before it is prepared

The summary printed on stdout is JSON: frames, channels, peak and rms per channel, and the
number of non-finite samples.
)";
} // namespace

// Exits with 0 on success, 1 when loading or rendering fails, and 2 for usage or option errors.
int main (int argc, char* argv[])
{
    // Logging goes to stderr, so stdout carries only the JSON from info or render.
    spdlog::set_default_logger (spdlog::stderr_logger_mt ("morva-host"));
    // Sets up JUCE's message manager and GUI support for the whole run. The plug-in is loaded and
    // driven on this thread.
    juce::ScopedJuceInitialiser_GUI juceInit;

    // argv[0] is skipped, so args[0] is the command and args[1] the bundle.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // A command and a bundle are both needed. "morva-host info" has size 1 and shows the usage
    // text.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args.size() < 2)
    {
        std::cout << usage;
        // Exits with 0 only when the first argument is an explicit help flag, so "morva-host
        // --help" gives 0. An empty or one-word call that is not help gives 2.
        return args.isEmpty() ? 2 : (args[0] == "--help" || args[0] == "-h" ? 0 : 2);
    }

    qora::host::Options options;
    juce::String error;
    // A bad option exits with 2 before any bundle is touched.
    if (! qora::host::parseOptions (args, options, error))
    {
        std::cerr << "morva-host: " << error << "\n";
        return 2;
    }

    qora::host::HostSession session;
    // Loading comes before the command is checked, so an unknown command still loads the bundle. A
    // load failure exits with 1.
    if (! session.load (options.bundle, error))
    {
        std::cerr << "morva-host: " << error << "\n";
        return 1;
    }

    if (options.command == "info")
    {
        // Prints the identity JSON and exits without preparing the plug-in.
        std::cout << session.identityJson() << std::endl;
        return 0;
    }

    if (options.command == "render")
    {
        juce::String summary;
        // Render failures exit with 1, and their message goes to stderr.
        if (! session.render (options, summary, error))
        {
            std::cerr << "morva-host: " << error << "\n";
            return 1;
        }
        std::cout << summary << std::endl;
        return 0;
    }

    // Reached only after a successful load. The usage text follows the error on stderr.
    std::cerr << "morva-host: unknown command '" << options.command << "'\n" << usage;
    return 2;
}
