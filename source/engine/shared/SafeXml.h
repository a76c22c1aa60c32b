#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace qora
{
/**
    XML from outside (a Hydrogen drumkit.xml, a piece of one) parsed without letting the text
    decide how deep JUCE's parser recurses or what it expands.

    JUCE's XmlDocument reads elements recursively, expands DTD entities recursively (an entity
    that names itself never stops) and goes on parsing after an error. So before it sees the text,
    a linear scan without recursion walks the text the way that parser does and refuses anything
    outside plain XML: a DTD or any other declaration, an entity the text would have to define,
    a character reference outside Unicode, a processing instruction inside the elements, a
    comment, CDATA section, tag or attribute value that never ends, an unquoted attribute value,
    and elements nested deeper than `maxDepth`. Quoted attribute values, comments and CDATA
    sections are skipped as the parser skips them, so a "</" or "/>" inside them counts for
    nothing. Text that passes is parsed by JUCE without any error, along the same path.

    Any thread except the audio thread.
*/
namespace safeXml
{
    /** Deepest element nesting accepted (a Hydrogen kit file nests 6 deep). */
    inline constexpr int maxDepth = 64;

    /** Empty when `text` passes the scan above; else what is wrong ("a DTD or entity declaration"). */
    std::string shapeProblem (const juce::String& text, int depthLimit = maxDepth);

    /** The document element of `text` when it passes the scan and parses; null with `error` set. */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, std::string& error, int depthLimit = maxDepth);
} // namespace safeXml
} // namespace qora
