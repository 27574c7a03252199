/*
 * Prepares text for display, links and file names. The environment's locale is reduced to one of
 * the kit's languages, kept for the run, and used by translate() to pick a column of the text
 * table. The remaining functions depend only on their arguments: they fill placeholders, join and
 * measure names, build site links, and write dial positions and file names.
 */
#include "appkit/TextHelpers.h"

#include "appkit/DataFolder.h"
#include "appkit/KitTexts.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>

namespace corvanel::appkit
{
namespace
{
// The view borrows the string's own bytes, so it must not outlive `text`.
std::string_view viewOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::String fromView (std::string_view text) { return toJuceString (text); }

// "pt_BR.UTF-8@euro" -> "pt_BR"; the C locale names no language.
juce::String localeLanguage (const char* value)
{
    if (value == nullptr)
        return {};
    auto text = juce::String::fromUTF8 (value).trim();
    text = text.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    if (text == "C" || text == "POSIX")
        return {};
    return text;
}
} // namespace

juce::String kitLanguageOf (const juce::String& displayLanguage)
{
    const auto code = displayLanguage.trim()
                          .upToFirstOccurrenceOf ("-", false, false)
                          .upToFirstOccurrenceOf ("_", false, false)
                          .toLowerCase();
    for (const auto language : kitLanguages)
        if (viewOf (code) == language)
            return code;
    return "en";
}

juce::String environmentDisplayLanguage()
{
    // The locale decides first: with the C locale the LANGUAGE list is not used.
    juce::String locale;
    // The first variable that is not empty decides, even when it names no language: LC_ALL=C with
    // LANG=de_DE ends the search and gives an empty result.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (name); value != nullptr && value[0] != 0)
        {
            locale = localeLanguage (value);
            break;
        }
    if (locale.isEmpty())
        return {};
    if (const char* list = std::getenv ("LANGUAGE"); list != nullptr && list[0] != 0)
    {
        // Only the head of the list counts: "cs:de" gives "cs". When the head is "C", the locale
        // found above is used.
        const auto first = localeLanguage (juce::String::fromUTF8 (list).upToFirstOccurrenceOf (":", false, false).toRawUTF8());
        if (first.isNotEmpty())
            return first;
    }
    return locale;
}

const juce::String& detectedLanguage()
{
    // Later changes to the environment have no effect, because the static is initialised once.
    static const juce::String language = kitLanguageOf (environmentDisplayLanguage());
    return language;
}

juce::String translateInto (const char* utf8Text, std::string_view languageCode)
{
    const std::string_view text = utf8Text != nullptr ? std::string_view (utf8Text) : std::string_view();
    // Column 0 is English, which has no stored translation, so the loop starts at 1 and the row
    // index is one lower: "de" is column 1 and translations[0].
    for (size_t column = 1; column < kitLanguages.size(); ++column)
    {
        if (kitLanguages[column] != languageCode)
            continue;
        for (const auto& row : kitTexts)
            if (row.english == text)
                return fromView (row.translations[column - 1]);
        break;
    }
    return fromView (text);
}

juce::String translate (const char* utf8Text) { return translateInto (utf8Text, viewOf (detectedLanguage())); }

// Works on UTF-8 bytes, which is possible because a brace byte never occurs inside a multi-byte
// character. Inserted values are not scanned again, so braces within a value stay as they are.
juce::String fillPlaceholders (const juce::String& text, const std::vector<Placeholder>& entries)
{
    const auto source = viewOf (text);
    std::string result;
    result.reserve (source.size());
    for (size_t i = 0; i < source.size();)
    {
        if (source[i] == '{')
        {
            if (const auto close = source.find ('}', i + 1); close != std::string_view::npos)
            {
                const auto key = source.substr (i + 1, close - i - 1);
                const Placeholder* match = nullptr;
                for (const auto& entry : entries)
                    if (entry.key == key)
                        match = &entry;
                if (match != nullptr)
                {
                    result.append (match->value.toRawUTF8(), match->value.getNumBytesAsUTF8());
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unmatched brace is copied alone and scanning goes on right behind it, so in "{a {n}"
        // the entry for "n" is still found.
        result.push_back (source[i]);
        ++i;
    }
    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

std::string typographicApostrophes (std::string_view text)
{
    std::string result;
    result.reserve (text.size() + 8);
    for (const char c : text)
    {
        if (c == '\'')
            result += "\xE2\x80\x99";
        else
            result.push_back (c);
    }
    return result;
}

std::string displayName (const BrandDetails& brand)
{
    return typographicApostrophes (brand.maker) + " " + typographicApostrophes (brand.displayName);
}

juce::String joinNames (const juce::String& maker, const juce::String& product) { return maker + " " + product; }

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The -1 takes in every glyph, and `true` counts white space, so trailing blanks add to the
    // width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Other characters are dropped, not turned into hyphens: "Blue Fox" gives "bluefox", and "Blue -
// Fox!" gives "blue-fox".
juce::String slugOf (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    juce::String result;
    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (! keep)
            continue;
        if (c == '-' && (result.isEmpty() || result.endsWithChar ('-')))
            continue;
        result += juce::String::charToString (c);
    }
    // One check is enough, as the loop never lets two hyphens follow each other.
    if (result.endsWithChar ('-'))
        result = result.dropLastCharacters (1);
    return result;
}

// "from" and "format" are left out when nothing usable remains of them; "platform" is set
// regardless. The format loses its hyphens too, unlike the slug: "Stand-alone" becomes
// "standalone".
juce::URL siteLink (const juce::String& name, const juce::URL& base, const juce::String& formatName)
{
    auto link = base;
    if (const auto slug = slugOf (name); slug.isNotEmpty())
        link = link.withParameter ("from", slug);
    link = link.withParameter ("platform", sitePlatform);
    juce::String format;
    const auto lower = formatName.toLowerCase();
    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            format += juce::String::charToString (c);
    }
    if (format.isNotEmpty())
        link = link.withParameter ("format", format);
    return link;
}

juce::URL siteLinkFor (const BrandDetails& brand, const juce::URL& base, const juce::String& formatName)
{
    return siteLink (fromView (brand.siteId), base, formatName);
}

juce::String clockPositionText (double hours)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative hours.
    if (! (hours > 0.0) || ! std::isfinite (hours))
        return {};
    // nearbyint() follows the thread's current rounding mode, which the caller may have changed,
    // so it is set for this one call and then restored.
    const int previousMode = std::fegetround();
    std::fesetround (FE_TONEAREST);
    // Rounding the total before splitting it avoids a 60th minute: 2.999 hours is 179.94 minutes,
    // rounded to 180, and gives "-3h".
    const double minutes = std::nearbyint (hours * 60.0);
    std::fesetround (previousMode);

    const double wholeHours = std::floor (minutes / 60.0);
    // Maps hours onto 1 to 12: 12 gives 23 mod 12 + 1 = 12, 13 gives 1, and 0.5 gives "-12h30".
    const int dialHour = (int) std::fmod (wholeHours + 11.0, 12.0) + 1;
    const int rest = (int) (minutes - wholeHours * 60.0);
    juce::String text = "-" + juce::String (dialHour) + "h";
    if (rest > 0)
        text << juce::String (rest).paddedLeft ('0', 2);
    return text;
}

juce::String cleanFileName (const juce::String& name)
{
    juce::String result;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f)
            continue;
        // Replaced, not dropped, so that the parts stay apart: "a/b" becomes "a-b".
        if (juce::String ("/\\:*?\"<>|").containsChar (c))
            result += "-";
        else
            result += juce::String::charToString (c);
    }
    result = result.trim();
    // Repeated because removing a dot can uncover blanks and further dots, as in ". .x".
    while (result.startsWithChar ('.'))
        result = result.substring (1).trimStart();
    while (result.endsWithChar ('.') || result.endsWithChar (' '))
        result = result.dropLastCharacters (1);
    // The cut at 128 characters can fall just after a blank, hence the second trim.
    return result.substring (0, 128).trimEnd();
}
} // namespace corvanel::appkit
