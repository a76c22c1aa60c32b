/*
 * Moves a plug-in's own document into and out of the state bytes a host keeps for it, and finds
 * the plug-in URI that an LV2 bundle's manifest declares. formatOf picks the format from the
 * bundle's extension, and unwrapState and wrapState dispatch on it. VST3 state is rebuilt from
 * scratch as XML holding the document in base64, and on the way out the plug-in's private trailer
 * is cut off. LV2 state is never built here: wrapping splices the new base64 into the instance's
 * current Turtle state, so that state must be fetched first.
 */
#include "PluginState.h"

#include "engine/shared/SafeFileReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>

namespace qora::host
{
namespace
{
    /**
        Where the document sits in an LV2 state: the quoted literal (short or long form) after the
        StateString property; its first character and its length, or nothing. (Found by hand: a
        regular expression over a literal of megabytes recurses per character.)
    */
    std::optional<std::pair<size_t, size_t>> findStateLiteral (const std::string& turtle)
    {
        // Only the first "StateString" counts, and the literal is taken from the first double
        // quote anywhere after it.
        const auto property = turtle.find ("StateString");
        if (property == std::string::npos)
            return std::nullopt;
        const auto open = turtle.find ('"', property);
        if (open == std::string::npos)
            return std::nullopt;
        // For `StateString """QUJD"""` the three quotes give begin = open + 3, and the next `"""`
        // ends it with length 4. For `"QUJD"`, begin = open + 1 and the next single quote ends it.
        const bool longForm = turtle.compare (open, 3, "\"\"\"") == 0;
        const auto begin = open + (longForm ? 3 : 1);
        const auto end = turtle.find (longForm ? "\"\"\"" : "\"", begin);
        if (end == std::string::npos)
            return std::nullopt;
        return std::make_pair (begin, end - begin);
    }

    juce::MemoryBlock wrapVst3 (const juce::MemoryBlock& document)
    {
        juce::XmlElement state ("VST3PluginState");
        // The document goes in as base64 text. copyXmlToBinary gives JUCE's binary XML form, which
        // getXmlFromBinary in unwrapVst3 reads back.
        state.createNewChildElement ("IComponent")->addTextElement (document.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (state, out);
        return out;
    }

    bool unwrapVst3 (const juce::MemoryBlock& hostState, juce::MemoryBlock& document)
    {
        // A null result means the bytes are not in JUCE's binary XML form, so the state is
        // rejected.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr)
            return false;
        const auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            return false;
        juce::MemoryBlock bytes;
        // The text is trimmed, so whitespace around the base64 does not make decoding fail.
        if (! bytes.fromBase64Encoding (component->getAllSubText().trim()))
            return false;

        // Strip the plug-in side's private trailer: [int64 0][private data][int64 size]"JUCEPrivateData".
        static const juce::String magic ("JUCEPrivateData");
        auto size = bytes.getSize();
        const auto magicSize = (size_t) magic.length();
        // There must be room for the 15-byte magic plus two 8-byte integers. With 10 private
        // bytes, the cut is 10 + 15 + 16 = 41 bytes.
        if (size >= magicSize + 16
            && juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + size - magicSize, (int) magicSize) == magic)
        {
            uint64_t privateSize = 0;
            // memcpy reads the stored size in host byte order, with no alignment needed.
            std::memcpy (&privateSize, static_cast<const char*> (bytes.getData()) + size - magicSize - 8, 8);
            // The trailer is cut only if the recorded size fits inside the block. Otherwise every
            // decoded byte is kept as the document.
            if (privateSize + magicSize + 16 <= size)
                size -= privateSize + magicSize + 16;
        }
        document = juce::MemoryBlock (bytes.getData(), size);
        return true;
    }

    // Copies the raw bytes with their exact length, including any zero bytes, and with no encoding
    // conversion.
    std::string text (const juce::MemoryBlock& block)
    {
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    bool unwrapLv2 (const juce::MemoryBlock& hostState, juce::MemoryBlock& document)
    {
        const auto turtle = text (hostState);
        const auto literal = findStateLiteral (turtle);
        if (! literal.has_value())
            return false;
        juce::MemoryBlock bytes;
        // Decoded with JUCE's MemoryBlock base64 form, the same form toBase64Encoding writes in
        // wrapLv2.
        if (! bytes.fromBase64Encoding (juce::String (turtle.substr (literal->first, literal->second))))
            return false;
        document = bytes;
        return true;
    }

    juce::MemoryBlock wrapLv2 (const juce::MemoryBlock& document, const juce::MemoryBlock& current)
    {
        const auto turtle = text (current);
        const auto literal = findStateLiteral (turtle);
        // If the current state has no literal, an empty block comes back.
        if (! literal.has_value())
            return {};
        // Keeps everything before and after the old literal, including its quotes, and changes
        // only the base64 between them.
        const auto replaced = turtle.substr (0, literal->first) + document.toBase64Encoding().toStdString()
                              + turtle.substr (literal->first + literal->second);
        return juce::MemoryBlock (replaced.data(), replaced.size());
    }
} // namespace

PluginFormatKind formatOf (const juce::File& bundle)
{
    return bundle.hasFileExtension ("lv2") ? PluginFormatKind::lv2 : PluginFormatKind::vst3;
}

juce::String lv2PluginUri (const juce::File& bundle, juce::String& error)
{
    std::string why;
    // The manifest read is capped at 1 << 20 = 1,048,576 bytes. The reader's reason for a failure
    // goes into the error text.
    const auto manifest = safeRead::readText (bundle.getChildFile ("manifest.ttl"), 1 << 20, why);
    if (! manifest.has_value())
    {
        error = "cannot read " + bundle.getChildFile ("manifest.ttl").getFullPathName() + ": " + juce::String (why);
        return {};
    }
    // Compiled once. It matches a subject in angle brackets followed by "a lv2:Plugin". If several
    // plug-ins are declared, the first match in the text wins.
    static const std::regex plugin (R"(<([^>]+)>\s+a\s+lv2:Plugin)");
    std::smatch found;
    if (! std::regex_search (*manifest, found, plugin))
    {
        error = "no plug-in declared in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
        return {};
    }
    // Group 1 is the URI without its angle brackets.
    return juce::String (found[1].str());
}

bool unwrapState (PluginFormatKind format, const juce::MemoryBlock& hostState, juce::MemoryBlock& document)
{
    // Any format other than lv2 takes the VST3 path.
    return format == PluginFormatKind::lv2 ? unwrapLv2 (hostState, document) : unwrapVst3 (hostState, document);
}

juce::MemoryBlock wrapState (PluginFormatKind format, const juce::MemoryBlock& document, const juce::MemoryBlock& current)
{
    // Only the LV2 path uses `current`, since VST3 wrapping builds its whole state from the
    // document.
    return format == PluginFormatKind::lv2 ? wrapLv2 (document, current) : wrapVst3 (document);
}
} // namespace qora::host
