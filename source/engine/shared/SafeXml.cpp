/*
 * Checks XML text from outside before JUCE's XmlDocument parses it, refusing deep nesting, entity
 * and DTD declarations, bad character references and constructs that never end. Scan walks the
 * text once in the parser's reading order, using a character pointer and an explicit depth counter
 * instead of recursion. run handles the prolog and the document element, then calls contentStep
 * until every opened element is closed. Each step that refuses the text stores its reason through
 * fail and returns false. shapeProblem returns that reason, empty when the text is accepted, and
 * parse builds an XmlDocument only then.
 */
#include "SafeXml.h"

#include <cstring>

namespace qora::safeXml
{
namespace
{
    using juce::CharPointer_ASCII;
    using juce::juce_wchar;

    /** The characters JUCE's parser takes into tag and attribute names. */
    bool isNameChar (juce_wchar c)
    {
        // Below 160 only ASCII letters, digits and "_-:." count. From 160 upward any Unicode
        // letter or digit counts, so 'é' (233) is a name character.
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    /**
        One pass over the text in the order JUCE's XmlDocument reads it, with an explicit depth
        counter in place of its recursion. Each step either follows the parser exactly or stops
        with the reason the text is refused.
    */
    class Scan
    {
    public:
        // p points into the buffer of `text`, so the string must outlive the Scan; shapeProblem
        // keeps it alive for the whole run.
        Scan (const juce::String& text, int depthLimit) : p (text.getCharPointer()), limit (depthLimit) {}

        std::string run()
        {
            // Before the document element: white space, comments and the XML declaration.
            if (! skipSpace (true))
                return problem;
            // Reached after the prolog: empty text, or text holding only comments and
            // declarations, has no element.
            if (p.isEmpty())
                return "no document element";
            if (*p != '<')
                return "text before the document element";
            if (! startTag())
                return problem;
            // depth counts elements opened with '>' and not yet closed. A self-closing root such
            // as "<a/>" leaves it at 0, so the loop never runs.
            while (depth > 0)
                if (! contentStep())
                    return problem;
            return {}; // what follows the document element is never read
        }

    private:
        juce::String::CharPointerType p;
        const int limit;
        int depth = 0;
        std::string problem;

        // Returning false lets every caller write `return fail (...)`; run then hands back
        // `problem`.
        bool fail (std::string why)
        {
            problem = std::move (why);
            return false;
        }

        // The && chain stops at the first byte that does not match, so it never reads past a
        // terminating 0.
        bool atComment() const { return *p == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-'; }

        /** Skips past `close`, which must come; `what` names what never ends otherwise. */
        bool skipPast (const char* close, const char* what)
        {
            // indexOf searches from the current position and gives -1 when `close` is absent; p
            // then ends just after it.
            const int at = p.indexOf (CharPointer_ASCII (close));
            if (at < 0)
                return fail (what);
            p += at + (int) std::strlen (close);
            return true;
        }

        /** The parser's white-space skipping, which also passes over comments and processing
            instructions (these only before the document element). */
        bool skipSpace (bool instructionsAllowed)
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();
                if (atComment())
                {
                    p += 4;
                    if (! skipPast ("-->", "a comment that never ends"))
                        return false;
                    continue;
                }
                if (*p == '<' && p[1] == '?')
                {
                    // Callers pass false once inside the elements, where the parser would not skip
                    // such instructions.
                    if (! instructionsAllowed)
                        return fail ("a processing instruction inside the elements");
                    p += 2;
                    if (! skipPast ("?>", "a declaration that never ends"))
                        return false;
                    continue;
                }
                return true;
            }
        }

        /** An entity or character reference at '&': only the five predefined entities and
            references to Unicode characters, as no entity can be declared. */
        bool reference()
        {
            ++p;
            // The comparison ignores case, so "&AMP;" passes like "&amp;".
            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const int length = (int) std::strlen (name);
                if (p.compareIgnoreCaseUpTo (CharPointer_ASCII (name), length) == 0)
                {
                    p += length;
                    return true;
                }
            }
            if (*p != '#')
                return fail ("an entity reference (kit files declare no entities)");
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            int64_t code = 0;
            int digits = 0;
            // Digits run up to ';'. A missing ';' meets the 0 terminator, which is no digit, and
            // fails. The 8 hex and 12 decimal digit caps keep `code` far inside int64_t.
            for (; *p != ';'; ++p)
            {
                const int value = hex ? juce::CharacterFunctions::getHexDigitValue (*p) : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);
                if (value < 0 || ++digits > (hex ? 8 : 12))
                    return fail ("a malformed character reference");
                code = code * (hex ? 16 : 10) + value;
            }
            ++p;
            // "&#;" leaves code at 0 and fails here. "&#xD800;" (55296) falls among the surrogates
            // and is refused too.
            if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return fail ("a character reference outside Unicode");
            return true;
        }

        /** A start tag at '<': its name, its quoted attributes, then "/>" or ">" (one level deeper). */
        bool startTag()
        {
            ++p;
            // Comments were already skipped by skipSpace, so any other "<!" here is a declaration.
            if (*p == '!')
                return fail ("a DTD or other declaration (kit files have none)");
            if (! isNameChar (*p))
                return fail ("a tag without a name");
            while (isNameChar (*p))
                ++p;
            for (;;)
            {
                if (! skipSpace (false))
                    return false;
                const auto c = *p;
                // A 0 is the end of the text.
                if (c == 0)
                    return fail ("a tag that never ends");
                // A self-closing tag opens no level, so depth stays unchanged.
                if (c == '/' && p[1] == '>')
                {
                    p += 2;
                    return true;
                }
                if (c == '>')
                {
                    ++p;
                    // With a limit of 2, "<a><b><c>" fails on the third '>' because depth becomes
                    // 3.
                    if (++depth > limit)
                        return fail ("elements nested deeper than " + std::to_string (limit) + " levels");
                    return true;
                }
                if (! isNameChar (c))
                    return fail ("an illegal character in a tag");
                while (isNameChar (*p))
                    ++p;
                if (! skipSpace (false))
                    return false;
                if (*p != '=')
                    return fail ("an attribute without a value");
                ++p;
                if (! skipSpace (false))
                    return false;
                const auto quote = *p;
                if (quote != '"' && quote != '\'')
                    return fail ("an attribute value without quotes");
                ++p;
                // References inside an attribute value are checked the same way as in element
                // text.
                while (*p != quote)
                {
                    if (*p == 0)
                        return fail ("an attribute value that never ends");
                    if (*p == '&')
                    {
                        if (! reference())
                            return false;
                    }
                    else
                        ++p;
                }
                ++p;
            }
        }

        /** One step inside an element: a closing tag, a CDATA section, a child or a run of text. */
        bool contentStep()
        {
            if (! skipSpace (false))
                return false;
            if (p.isEmpty())
                return fail ("elements that are never closed");
            if (*p == '<')
            {
                if (p[1] == '/')
                {
                    // Only the next '>' is sought and the tag name is not compared; each closing
                    // tag drops one level.
                    const int close = p.indexOf ((juce_wchar) '>');
                    if (close < 0)
                        return fail ("a closing tag that never ends");
                    p += close + 1;
                    --depth;
                    return true;
                }
                // 9 is the length of "<![CDATA[". The section's content is skipped without
                // checking references.
                if (p[1] == '!' && juce::CharacterFunctions::compareUpTo (p + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    p += 9;
                    return skipPast ("]]>", "a CDATA section that never ends");
                }
                return startTag();
            }
            // A run of text ends at a '<' that does not start a comment. Comments inside the run
            // are skipped and references are checked.
            for (;;)
            {
                const auto c = *p;
                if (c == 0)
                    return fail ("elements that are never closed");
                if (c == '<')
                {
                    if (! atComment())
                        return true;
                    p += 4;
                    if (! skipPast ("-->", "a comment that never ends"))
                        return false;
                }
                else if (c == '&')
                {
                    if (! reference())
                        return false;
                }
                else
                    ++p;
            }
        }
    };
} // namespace

// An empty result means the scan accepted the text.
std::string shapeProblem (const juce::String& text, int depthLimit)
{
    return Scan (text, depthLimit).run();
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, std::string& error, int depthLimit)
{
    // The parser sees only text that passed the scan, so its recursion stays within depthLimit
    // levels.
    if (auto why = shapeProblem (text, depthLimit); ! why.empty())
    {
        error = why;
        return nullptr;
    }
    juce::XmlDocument parser (text);
    auto root = parser.getDocumentElement();
    if (root == nullptr)
    {
        const auto why = parser.getLastParseError();
        // A null root with an empty parser message still gets a reason, so `error` is never left
        // empty on failure.
        error = why.isNotEmpty() ? why.toStdString() : std::string ("no document element");
    }
    return root;
}
} // namespace qora::safeXml
