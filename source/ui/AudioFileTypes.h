#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/**
    The audio files the editor offers to load: the file extensions of the formats a format
    manager reads. Drop targets and file choosers take their patterns from here, so what the
    editor accepts is what the engine can decode. Message thread only.
*/
class AudioFileTypes
{
public:
    /** The formats of a format manager with JUCE's basic formats registered. */
    AudioFileTypes();
    /** The formats `formats` has registered. */
    explicit AudioFileTypes (const juce::AudioFormatManager& formats);

    /** Whether the path ends in one of the extensions (any case). */
    bool matches (const juce::String& path) const;
    /** The first path of `paths` that matches (in the order given; a folder stands for its own
        files in name order), or an empty string. */
    juce::String firstMatch (const juce::StringArray& paths) const;
    /** The file chooser pattern list, e.g. "*.wav;*.aiff;*.flac". */
    juce::String wildcard() const;
    /** The extensions for a person to read, e.g. "WAV, AIFF, FLAC". */
    juce::String describe() const;

    /** Tells the user, in a message box near `near`, that a drop held no file of these types. */
    void showNoAudioFileMessage (juce::Component* near) const;

    /** The message box's title. */
    static constexpr const char* noAudioTitle = "No audio file";

private:
    juce::StringArray extensions; // lower case, with the dot: ".wav"
};
} // namespace qora
