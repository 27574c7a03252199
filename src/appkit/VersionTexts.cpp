/*
 * Turns version texts and a service's JSON reply into plain values that can be compared or shown.
 * Two version readers work as a pair: the strict one decides whether a text counts as a version,
 * the lenient one extracts its numbers, so comparisons run the strict check first. JSON goes
 * through FlatReader in one forward pass over a borrowed byte view, and readSiteAnswer then checks
 * the collected members by name and kind. decodeUtf8 is shared by the JSON strings, the notes
 * filter and the well-formedness test. No state is kept between calls.
 */
#include "appkit/VersionTexts.h"

#include <array>
#include <cstring>
#include <tuple>

namespace corvanel::appkit
{
namespace
{
// A plain range test does not depend on the locale and is defined for negative char values, unlike
// std::isdigit.
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Decodes one UTF-8 sequence at `i`; 0 on a malformed or cut-off sequence.
size_t decodeUtf8 (std::string_view s, size_t i, std::uint32_t& codePoint) noexcept
{
    // Requires i < s.size(). The cast matters because a signed char would make every byte from
    // 0x80 up negative and pass the test below.
    const auto b0 = (unsigned char) s[i];
    if (b0 < 0x80)
    {
        codePoint = b0;
        return 1;
    }
    size_t length;
    std::uint32_t cp, minimum;
    // 0xc0 and 0xc1 could only begin overlong forms, and 0xf5 upwards would exceed 0x10ffff, so
    // neither is accepted as a lead byte. `minimum` is the smallest code point that really needs
    // this length.
    if (b0 >= 0xc2 && b0 <= 0xdf)
        length = 2, cp = b0 & 0x1f, minimum = 0x80;
    else if (b0 >= 0xe0 && b0 <= 0xef)
        length = 3, cp = b0 & 0x0f, minimum = 0x800;
    else if (b0 >= 0xf0 && b0 <= 0xf4)
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    else
        return 0;
    if (s.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        const auto b = (unsigned char) s[i + k];
        if ((b & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
        cp = (cp << 6) | (b & 0x3f);
    }
    // Catches what the lead byte alone cannot: e0 80 af would decode to 0x2f, below the 0x800
    // minimum. Surrogate halves are not characters in UTF-8 and fail too.
    if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    codePoint = cp;
    return length;
}

// The inverse of decodeUtf8, without its checks: cp must already be a valid code point, which both
// callers ensure. For example 0xe9 becomes c3 a9.
void appendUtf8 (std::string& out, std::uint32_t cp)
{
    if (cp < 0x80)
        out.push_back ((char) cp);
    else if (cp < 0x800)
    {
        out.push_back ((char) (0xc0 | (cp >> 6)));
        out.push_back ((char) (0x80 | (cp & 0x3f)));
    }
    else if (cp < 0x10000)
    {
        out.push_back ((char) (0xe0 | (cp >> 12)));
        out.push_back ((char) (0x80 | ((cp >> 6) & 0x3f)));
        out.push_back ((char) (0x80 | (cp & 0x3f)));
    }
    else
    {
        out.push_back ((char) (0xf0 | (cp >> 18)));
        out.push_back ((char) (0x80 | ((cp >> 12) & 0x3f)));
        out.push_back ((char) (0x80 | ((cp >> 6) & 0x3f)));
        out.push_back ((char) (0x80 | (cp & 0x3f)));
    }
}

// Single-use cursor over `bytes`, which it does not own, so the viewed text must outlive it. `at`
// only moves forward and never passes bytes.size(); the size subtractions and substr calls below
// rely on that.
class FlatReader
{
public:
    explicit FlatReader (std::string_view b) : bytes (b) {}

    // Does not clear `out`: entries already there count towards the limit and the duplicate test.
    // A member is appended only once its value has been read whole, so a failure leaves no
    // half-filled entry.
    bool read (std::vector<JsonMember>& out)
    {
        skipSpace();
        if (! take ('{'))
            return false;
        skipSpace();
        if (! take ('}'))
        {
            for (;;)
            {
                skipSpace();
                if (peek() != '"' || out.size() >= 32)
                    return false;
                JsonMember member;
                if (! readString (member.key))
                    return false;
                for (const auto& stored : out)
                    if (stored.key == member.key)
                        return false;
                skipSpace();
                if (! take (':'))
                    return false;
                skipSpace();
                if (! readValue (member))
                    return false;
                out.push_back (std::move (member));
                skipSpace();
                // After a comma the loop insists on another quoted key, which is why {"a":1,}
                // fails.
                if (take (','))
                    continue;
                if (take ('}'))
                    break;
                return false;
            }
        }
        skipSpace();
        // Anything but white space after the closing brace makes the whole text fail.
        return at == bytes.size();
    }

private:
    bool atEnd() const noexcept { return at >= bytes.size(); }
    // The '\0' returned at the end matches no token, so callers can test the result without a
    // separate end check.
    char peek() const noexcept { return atEnd() ? '\0' : bytes[at]; }
    bool take (char c) noexcept
    {
        if (atEnd() || bytes[at] != c)
            return false;
        ++at;
        return true;
    }
    void skipSpace() noexcept
    {
        while (! atEnd() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
            ++at;
    }

    // Takes exactly four hex digits of either case. On a bad digit the cursor has already moved,
    // which is harmless because every failure ends the whole read.
    bool readHex4 (std::uint32_t& value) noexcept
    {
        if (bytes.size() - at < 4)
            return false;
        value = 0;
        for (int k = 0; k < 4; ++k)
        {
            const char c = bytes[at++];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            value = (value << 4) | (std::uint32_t) d;
        }
        return true;
    }

    // Appends the decoded text to `out` and leaves the cursor after the closing quote. Raw control
    // characters below 0x20 and malformed UTF-8 fail the string, so a successful result is
    // well-formed UTF-8.
    bool readString (std::string& out)
    {
        if (! take ('"'))
            return false;
        for (;;)
        {
            if (atEnd())
                return false;
            const auto c = (unsigned char) bytes[at];
            if (c == '"')
            {
                ++at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                ++at;
                if (atEnd())
                    return false;
                const char e = bytes[at++];
                switch (e)
                {
                    case '"': out.push_back ('"'); break;
                    case '\\': out.push_back ('\\'); break;
                    case '/': out.push_back ('/'); break;
                    case 'b': out.push_back ('\b'); break;
                    case 'f': out.push_back ('\f'); break;
                    case 'n': out.push_back ('\n'); break;
                    case 'r': out.push_back ('\r'); break;
                    case 't': out.push_back ('\t'); break;
                    case 'u':
                    {
                        std::uint32_t cp;
                        if (! readHex4 (cp) || cp == 0 || (cp >= 0xdc00 && cp <= 0xdfff))
                            return false;
                        if (cp >= 0xd800 && cp <= 0xdbff)
                        {
                            std::uint32_t low;
                            if (! take ('\\') || ! take ('u') || ! readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                                return false;
                            // Each half carries ten bits: d83d de00 gives 0x10000 + 0x3d * 0x400 +
                            // 0x200 = 0x1f600.
                            cp = 0x10000 + (cp - 0xd800) * 0x400 + (low - 0xdc00);
                        }
                        appendUtf8 (out, cp);
                        break;
                    }
                    default: return false;
                }
                continue;
            }
            if (c >= 0x80)
            {
                std::uint32_t cp;
                const auto length = decodeUtf8 (bytes, at, cp);
                if (length == 0)
                    return false;
                out.append (bytes.substr (at, length));
                at += length;
                continue;
            }
            out.push_back ((char) c);
            ++at;
        }
    }

    // Only integers keep their value. A number with a fraction or exponent is checked for syntax
    // and marked Kind::number, so 1.0 is not an integer 1 to later kind checks.
    bool readNumber (JsonMember& member)
    {
        const bool negative = take ('-');
        if (atEnd() || ! isDigit (bytes[at]))
            return false;
        bool fractional = false;
        std::uint64_t magnitude = 0;
        bool tooLarge = false;
        // The limit is 2^53 - 1, up to which a double holds every integer exactly. The flag stays
        // set once raised, so it does not matter if `magnitude` wraps around on a very long run of
        // digits.
        auto addDigit = [&] (char c) {
            if (magnitude > 900719925474099ull)
                tooLarge = true;
            magnitude = magnitude * 10 + (std::uint64_t) (c - '0');
            if (magnitude > 9007199254740991ull)
                tooLarge = true;
        };
        // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
        if (bytes[at] == '0')
        {
            ++at;
            if (! atEnd() && isDigit (bytes[at]))
                return false;
        }
        else
        {
            while (! atEnd() && isDigit (bytes[at]))
                addDigit (bytes[at++]);
        }
        if (take ('.'))
        {
            fractional = true;
            if (atEnd() || ! isDigit (bytes[at]))
                return false;
            while (! atEnd() && isDigit (bytes[at]))
                ++at;
        }
        if (! atEnd() && (bytes[at] == 'e' || bytes[at] == 'E'))
        {
            ++at;
            fractional = true;
            // At most one sign is consumed, so 1e+-5 fails at the digit test.
            if (! take ('+'))
                take ('-');
            if (atEnd() || ! isDigit (bytes[at]))
                return false;
            while (! atEnd() && isDigit (bytes[at]))
                ++at;
        }
        if (fractional)
        {
            member.kind = JsonMember::Kind::number;
            return true;
        }
        // Checked after the fractional case, because the size of the integer digits is irrelevant
        // when no value is stored.
        if (tooLarge)
            return false;
        member.kind = JsonMember::Kind::integer;
        member.integer = negative ? -(std::int64_t) magnitude : (std::int64_t) magnitude;
        return true;
    }

    // substr shortens itself at the end of the text, so a cut-off word simply compares unequal. A
    // longer word such as "trueish" passes here but fails in read(), which then expects a comma or
    // a brace.
    bool readWord (std::string_view word) noexcept
    {
        if (bytes.substr (at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    bool readValue (JsonMember& member)
    {
        const char c = peek();
        if (c == '"')
        {
            member.kind = JsonMember::Kind::text;
            return readString (member.text);
        }
        if (c == '-' || isDigit (c))
            return readNumber (member);
        if (c == 't' || c == 'f')
        {
            member.kind = JsonMember::Kind::boolean;
            member.boolean = c == 't';
            return readWord (c == 't' ? "true" : "false");
        }
        if (c == 'n')
        {
            member.kind = JsonMember::Kind::null;
            return readWord ("null");
        }
        return false;
    }

    std::string_view bytes;
    size_t at = 0;
};

const JsonMember* findMember (const std::vector<JsonMember>& members, std::string_view key)
{
    for (const auto& m : members)
        if (m.key == key)
            return &m;
    return nullptr;
}

// Strict, and no part has a leading zero followed by more digits.
bool isCanonicalVersion (std::string_view text) noexcept
{
    // Requiring a digit in front excludes the 'v' prefix that isStrictVersion allows.
    if (! isStrictVersion (text) || text.empty() || ! isDigit (text.front()))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Only a zero that starts a part is suspect: 1.02.3 fails, while 1.0.3 and 10.0.0 pass.
        const bool partStart = i == 0 || text[i - 1] == '.';
        if (partStart && text[i] == '0' && i + 1 < text.size() && isDigit (text[i + 1]))
            return false;
    }
    return true;
}

// Tab, line feed and carriage return survive here because sanitizeNotes keeps or replaces them.
// The zero-width joiners 0x200c and 0x200d are not in the list and pass through.
bool droppedFromNotes (std::uint32_t cp) noexcept
{
    if (cp < 0x20)
        return cp != '\t' && cp != '\n' && cp != '\r';
    return (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200b || cp == 0x200e || cp == 0x200f
           || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029
           || cp == 0xfeff || (cp >= 0xe0000 && cp <= 0xe007f);
}
} // namespace

Version parseVersion (std::string_view text) noexcept
{
    if (text.empty())
        return {};
    size_t i = 0;
    if (text[0] == 'v' || text[0] == 'V')
        i = 1;
    if (i == text.size())
        return {};
    std::array<int, 3> parts {};
    int part = 0, digits = 0;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (isDigit (c))
        {
            // Six digits cap a part at 999999, so the multiplication below cannot overflow an int.
            // A longer part discards the parts already read as well.
            if (++digits > 6)
                return {};
            parts[(size_t) part] = parts[(size_t) part] * 10 + (c - '0');
        }
        else if (c == '.')
        {
            // A third dot ends the scan, which keeps `part` within the three-element array.
            if (part == 2)
                break;
            ++part;
            digits = 0;
        }
        else
        {
            break;
        }
    }
    return { parts[0], parts[1], parts[2] };
}

bool isStrictVersion (std::string_view text) noexcept
{
    size_t i = 0;
    if (! text.empty() && (text[0] == 'v' || text[0] == 'V'))
        i = 1;
    for (int part = 0; part < 3; ++part)
    {
        if (part > 0)
        {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        size_t digits = 0;
        while (i < text.size() && isDigit (text[i]))
            ++i, ++digits;
        if (digits < 1 || digits > 6)
            return false;
    }
    // Any leftover, such as "-beta" or a fourth part, makes the text not strict.
    return i == text.size();
}

// Compares numerically part by part, so 1.10.0 is newer than 1.9.0. A candidate of 0.0.0 is never
// newer, while an empty or non-strict current version loses to any usable candidate.
bool isNewer (std::string_view current, std::string_view candidate) noexcept
{
    if (candidate.empty() || ! isStrictVersion (candidate))
        return false;
    const auto next = parseVersion (candidate);
    if (next.isZero())
        return false;
    if (current.empty() || ! isStrictVersion (current))
        return true;
    const auto now = parseVersion (current);
    return std::tie (next.major, next.minor, next.patch) > std::tie (now.major, now.minor, now.patch);
}

std::string normalizedVersion (std::string_view text)
{
    const auto v = parseVersion (text);
    return std::to_string (v.major) + "." + std::to_string (v.minor) + "." + std::to_string (v.patch);
}

// The letter goes only when the whole text is strict: "v1.2.3" becomes "1.2.3", but "v1.2" and
// "vista" stay as they are.
juce::String stripV (juce::String text)
{
    text = text.trim();
    if ((text.startsWithChar ('v') || text.startsWithChar ('V'))
        && isStrictVersion ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }))
        return text.substring (1);
    return text;
}

bool readFlatObject (std::string_view bytes, std::vector<JsonMember>& out)
{
    FlatReader reader (bytes);
    return reader.read (out);
}

// All or nothing: a failed check returns a default answer with valid false, never a partly filled
// one. Members with other names are ignored. The pointers from findMember point into `members`,
// which must not change while they are in use.
SiteAnswer readSiteAnswer (std::string_view body)
{
    if (body.find ('\0') != std::string_view::npos)
        return {};
    std::vector<JsonMember> members;
    if (! readFlatObject (body, members))
        return {};
    const auto* schema = findMember (members, "schema");
    const auto* latest = findMember (members, "latest");
    const auto* outdated = findMember (members, "outdated");
    const auto* url = findMember (members, "url");
    const auto* notes = findMember (members, "notes");
    if (schema == nullptr || schema->kind != JsonMember::Kind::integer || schema->integer != 1)
        return {};
    if (latest == nullptr || latest->kind != JsonMember::Kind::text || ! isCanonicalVersion (latest->text)
        || parseVersion (latest->text).isZero())
        return {};
    if (outdated == nullptr || outdated->kind != JsonMember::Kind::boolean)
        return {};
    if (notes != nullptr && notes->kind != JsonMember::Kind::null && notes->kind != JsonMember::Kind::text)
        return {};

    SiteAnswer answer;
    answer.valid = true;
    answer.latest = latest->text;
    answer.outdated = outdated->boolean;
    // A url of another kind is treated as absent, whereas notes of another kind already rejected
    // the answer above. Both texts are copied as decoded; sanitizeNotes is a separate step.
    if (url != nullptr && url->kind == JsonMember::Kind::text)
        answer.url = url->text;
    if (notes != nullptr && notes->kind == JsonMember::Kind::text)
        answer.notes = notes->text;
    return answer;
}

// Malformed input ends the text at that point and keeps what came before. Dropped characters do
// not count towards the limit, but spaces trimmed at the end do.
std::string sanitizeNotes (std::string_view text)
{
    std::string out;
    size_t taken = 0;
    for (size_t i = 0; i < text.size() && taken < 1000;)
    {
        std::uint32_t cp;
        const auto length = decodeUtf8 (text, i, cp);
        if (length == 0)
            break;
        i += length;
        if (droppedFromNotes (cp))
            continue;
        // Turning '\r' into a space makes a CRLF line end " \n", so the line break itself
        // survives.
        appendUtf8 (out, cp == '\t' || cp == '\r' ? (std::uint32_t) ' ' : cp);
        ++taken;
    }
    const auto first = out.find_first_not_of (" \n");
    if (first == std::string::npos)
        return {};
    const auto last = out.find_last_not_of (" \n");
    return out.substr (first, last - first + 1);
}

// The result indexes `entries` as passed in, skipped ones included. With the prefix "app-", the
// tag "app-v1.2.0" counts as 1.2.0, since the strict form allows the letter.
int pickRelease (const std::vector<ReleaseEntry>& entries, std::string_view prefix)
{
    int best = -1;
    Version bestVersion;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (! entry.eligible || entry.tag.size() <= prefix.size()
            || std::string_view (entry.tag).substr (0, prefix.size()) != prefix)
            continue;
        const auto rest = std::string_view (entry.tag).substr (prefix.size());
        if (! isStrictVersion (rest))
            continue;
        const auto v = parseVersion (rest);
        if (v.isZero())
            continue;
        // `bestVersion` means something only once `best` is set. The strict comparison lets the
        // earlier of two equal versions stand.
        if (best < 0
            || std::tie (v.major, v.minor, v.patch) > std::tie (bestVersion.major, bestVersion.minor, bestVersion.patch))
        {
            best = (int) i;
            bestVersion = v;
        }
    }
    return best;
}

// Empty input is well formed. Each successful decode advances by at least one byte, so the loop
// ends.
bool isWellFormedUtf8 (std::string_view bytes) noexcept
{
    for (size_t i = 0; i < bytes.size();)
    {
        std::uint32_t cp;
        const auto length = decodeUtf8 (bytes, i, cp);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
} // namespace corvanel::appkit
