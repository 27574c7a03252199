/*
 * Checks the kit's texts: translation tables, choice of language, placeholder filling, and the
 * helpers for names, links, clock positions, file names and text width. Most cases are tables of
 * inputs and expected results, run through one kit function each. Some tests change the process
 * environment and put it back afterwards. As translate settles its language once per run, its test
 * starts this program again for each environment and has the Language test do the check in the
 * child.
 */
#include "KitTestKit.h"

#include "appkit/DataFolder.h"
#include "appkit/KitTexts.h"
#include "appkit/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>

namespace kit = corvanel::appkit;

namespace
{
// Collects the placeholders with their braces, so "{a} {b} {a}" gives {a} twice and {b} once. A
// multiset ignores the order, which a translation may change, but still notices one that is
// dropped or doubled.
std::multiset<std::string> placeholdersOf (std::string_view text)
{
    std::multiset<std::string> keys;
    // The regex iterators point into this string, so it has to be a named object that outlives the
    // loop.
    const std::string s (text);
    const std::regex brace ("\\{[^{}]*\\}");
    for (auto it = std::sregex_iterator (s.begin(), s.end(), brace); it != std::sregex_iterator(); ++it)
        keys.insert (it->str());
    return keys;
}

juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (KitTexts, EveryTranslationKeepsThePlaceholdersOfItsEnglishText)
{
    // The lookup at the end also guards against duplicates: of two rows with the same English text
    // but different translations, one would fail.
    for (const auto& row : kit::kitTexts)
    {
        const auto expected = placeholdersOf (row.english);
        for (size_t column = 0; column < row.translations.size(); ++column)
        {
            // English comes first in kitLanguages and has no translation column, so column 0
            // belongs to language 1.
            const auto language = kit::kitLanguages[column + 1];
            const auto& translation = row.translations[column];
            EXPECT_EQ (placeholdersOf (translation), expected) << language << ": " << translation;
            EXPECT_FALSE (translation.empty()) << language << ": " << row.english;
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (translation.data(), (int) translation.size()))
                << language << ": " << translation;
            // Looked up by its English text, the row gives this translation.
            EXPECT_EQ (kit::translateInto (std::string (row.english).c_str(), language),
                       kit::toJuceString (translation));
        }
    }
}

TEST (KitTexts, LookupIsByExactEnglishText)
{
    EXPECT_EQ (kit::translateInto ("Close", "de"), u8 ("Schließen"));
    EXPECT_EQ (kit::translateInto ("Close", "en"), "Close");
    EXPECT_EQ (kit::translateInto ("Close ", "de"), "Close ") << "a trailing blank is another text";
    EXPECT_EQ (kit::translateInto ("close", "de"), "close");
    // A language the kit lacks gives the English text back, as does a text that is not in the
    // table.
    EXPECT_EQ (kit::translateInto ("Close", "ja"), "Close");
    EXPECT_EQ (kit::translateInto (nullptr, "de"), "");
    EXPECT_EQ (kit::translate (nullptr), "");
    EXPECT_EQ (kit::translate ("Not a kit text"), "Not a kit text");

    // Translate first, then fill: the keys inside braces are never translated.
    const auto line = kit::fillPlaceholders (kit::translateInto ("Update available: v{version}, download", "fr"),
                                             { { "version", "1.2.4" } });
    EXPECT_EQ (line, u8 ("Mise à jour disponible : v1.2.4, télécharger"));
}

TEST (KitTexts, DisplayLanguageGivesTheKitLanguage)
{
    // Only the part before the first - or _ counts, with blanks trimmed and case ignored: "pt_BR"
    // gives "pt". Languages without kit texts give "en".
    const std::pair<const char*, const char*> cases[] = {
        { "de-AT", "de" }, { "pt_BR", "pt" }, { "ja-JP", "en" }, { "zh-Hans-CN", "en" }, { "", "en" },
        { "  FR  ", "fr" }, { "tr", "tr" }, { "english", "en" },
    };
    for (const auto& [display, code] : cases)
        EXPECT_EQ (kit::kitLanguageOf (display), code) << display;

    struct Environment
    {
        const char *lcAll, *lcMessages, *lang, *language, *expected;
    };
    // LC_MESSAGES goes before LANG, and the encoding and the @ part are cut off. LANGUAGE goes
    // before LANG and its first entry counts, so "uk:ru" gives "uk". With LC_ALL set to "C" the
    // result is empty, even though LANGUAGE says "de".
    const Environment environments[] = {
        { nullptr, nullptr, "pt_BR.UTF-8", nullptr, "pt_BR" },
        { nullptr, "de_AT.UTF-8@euro", "en_US.UTF-8", nullptr, "de_AT" },
        { "C", nullptr, "de_DE.UTF-8", "de", "" },
        { nullptr, nullptr, "en_US.UTF-8", "uk:ru", "uk" },
        { nullptr, nullptr, nullptr, nullptr, "" },
    };
    const char* names[] = { "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE" };
    // The values are copied because a pointer from getenv may go stale once setenv runs. The flags
    // in had tell an unset variable from one that is set but empty.
    std::array<std::string, 4> saved;
    std::array<bool, 4> had {};
    for (size_t i = 0; i < 4; ++i)
        if (const char* v = std::getenv (names[i]); (had[i] = v != nullptr))
            saved[i] = v;
    for (const auto& e : environments)
    {
        const char* values[] = { e.lcAll, e.lcMessages, e.lang, e.language };
        for (size_t i = 0; i < 4; ++i)
            values[i] != nullptr ? setenv (names[i], values[i], 1) : unsetenv (names[i]);
        EXPECT_EQ (kit::environmentDisplayLanguage(), e.expected) << (e.lang ? e.lang : "-");
    }
    // Later tests in this process, and the children they start, must find the environment as it
    // was.
    for (size_t i = 0; i < 4; ++i)
        had[i] ? setenv (names[i], saved[i].c_str(), 1) : unsetenv (names[i]);
}

TEST (TextHelpers, PlaceholdersAreFilledOnceFromTheLastMatchingEntry)
{
    // The text is scanned once and inserted values are not scanned again, so {a} becomes {b} and
    // stays so even though b has an entry. In "{{product}}" the outer braces are plain text around
    // a match. Unknown keys and lone braces stay as they are.
    const std::tuple<const char*, std::vector<kit::Placeholder>, const char*> cases[] = {
        { "{product} {version}", { { "product", "A" }, { "version", "1" } }, "A 1" },
        { "{product} {unknown}", { { "product", "A" } }, "A {unknown}" },
        { "a { lone brace", { { "product", "A" } }, "a { lone brace" },
        { "{{product}}", { { "product", "A" } }, "{A}" },
        { "{product}", { { "product", "A" }, { "product", "B" } }, "B" },
        { "{a}", { { "a", "{b}" }, { "b", "x" } }, "{b}" },
        { "open {", {}, "open {" },
        { "", { { "a", "b" } }, "" },
    };
    for (const auto& [text, entries, expected] : cases)
        EXPECT_EQ (kit::fillPlaceholders (text, entries), expected) << text;
    EXPECT_EQ (kit::fillPlaceholders (u8 ("Größe {n}"), { { "n", u8 ("€5") } }), u8 ("Größe €5"));
}

TEST (TextHelpers, NamesSlugsAndLinks)
{
    EXPECT_EQ (kit::typographicApostrophes ("It's"), "It\xE2\x80\x99s");
    EXPECT_EQ (kit::typographicApostrophes ("plain"), "plain");
    // A copy, since the shared brand is const and other cases rely on its values.
    kit::BrandDetails brand = kittest::quorvelaBrand;
    brand.maker = "Bran'noch";
    EXPECT_EQ (kit::displayName (brand), "Bran\xE2\x80\x99noch Quorvela Amp");
    EXPECT_EQ (kit::joinNames ("Brannoch", "Quorvela Amp"), "Brannoch Quorvela Amp");

    // Blanks are dropped, not turned into hyphens; runs of hyphens shrink to one and those at the
    // ends go. Letters outside ASCII are dropped as well, so "X9-été" gives "x9-t".
    const std::pair<const char*, const char*> slugs[] = {
        { "--Quorvela  Amp--", "quorvelaamp" }, { "a--b-", "a-b" }, { "---", "" }, { "Guitar Amp", "guitaramp" },
        { "quorvela-amp", "quorvela-amp" },     { "X9-\xC3\xA9t\xC3\xA9", "x9-t" },
    };
    for (const auto& [name, slug] : slugs)
        EXPECT_EQ (kit::slugOf (u8 (name)), slug) << name;

    // The name and format are turned into slugs. One that comes out empty, such as "+++", leaves
    // its parameter out altogether. The expected platform value ties this case to Linux.
    const juce::URL base ("https://brannoch.com/feed-the-brannoch");
    EXPECT_EQ (kit::siteLink ("Quorvela Amp", base, "VST3").toString (true),
               "https://brannoch.com/feed-the-brannoch?from=quorvelaamp&platform=linux&format=vst3");
    EXPECT_EQ (kit::siteLink ("", base, "Standalone").toString (true),
               "https://brannoch.com/feed-the-brannoch?platform=linux&format=standalone");
    EXPECT_EQ (kit::siteLink ("A", base, "+++").toString (true), "https://brannoch.com/feed-the-brannoch?from=a&platform=linux");
    // The brand version uses "quorvela-amp" with its hyphen, whereas the display name passed above
    // gives "quorvelaamp".
    EXPECT_EQ (kit::siteLinkFor (kittest::quorvelaBrand, base, "CLAP").toString (true),
               "https://brannoch.com/feed-the-brannoch?from=quorvela-amp&platform=linux&format=clap");
}

TEST (TextHelpers, ClockPositionTexts)
{
    // Hours are rounded to whole minutes: 9.05 * 60 = 543 gives 9h03, and 11.999 rounds up to 720,
    // shown as 12h. Hour 0 is written as 12 and 13 as 1. Zero is tested before rounding, so half a
    // minute gives "-12h" and not an empty text. Negative and NaN hours give an empty text.
    const std::pair<double, const char*> cases[] = {
        { 2.5, "-2h30" }, { 12.0, "-12h" },      { 0.25, "-12h15" }, { 9.05, "-9h03" },      { 0.0, "" },
        { -1.0, "" },     { 11.999, "-12h" },    { 13.0, "-1h" },    { 1.0 / 120.0, "-12h" }, // half a minute: to even
        { 3.0 / 120.0, "-12h02" }, { std::nan (""), "" },
    };
    for (const auto& [hours, text] : cases)
        EXPECT_EQ (kit::clockPositionText (hours), text) << hours;
}

TEST (TextHelpers, CleanFileNamesStayInTheirFolder)
{
    // Separators, colons and quotes become hyphens, control characters vanish, and blanks and dots
    // at the ends are trimmed. So "../../etc/passwd" first turns into "..-..-etc-passwd" and then
    // loses its leading dots.
    const std::pair<const char*, const char*> cases[] = {
        { "Crunch 2", "Crunch 2" },  { "../../etc/passwd", "-..-etc-passwd" }, { "a/b\\c:d", "a-b-c-d" },
        { "  .hidden  ", "hidden" }, { "tab\there", "tabhere" },               { "...", "" },
        { "ends.", "ends" },         { "\xC3\x89t\xC3\xA9 \"x\"", "\xC3\x89t\xC3\xA9 -x-" },
    };
    for (const auto& [name, clean] : cases)
    {
        const auto result = kit::cleanFileName (u8 (name));
        EXPECT_EQ (result, u8 (clean)) << name;
        // An empty name stands for no child at all: joined to the folder it would give the folder
        // itself, whose parent is /tmp. Callers have to handle that result on their own.
        if (result.isNotEmpty())
        {
            EXPECT_EQ (juce::File ("/tmp/folder").getChildFile (result).getParentDirectory(), juce::File ("/tmp/folder"));
        }
    }
}

TEST (TextHelpers, TextWidthCountsWhiteSpace)
{
    // Glyph widths depend on the fonts installed, so the checks compare widths with each other and
    // with zero, not with fixed numbers.
    const juce::Font font (14.0f);
    const float word = kit::textWidth (font, "Amp");
    EXPECT_GT (word, 0.0f);
    EXPECT_GT (kit::textWidth (font, "Amp  "), word);
    EXPECT_EQ (kit::textWidth (font, ""), 0.0f);
}

// The language is worked out once per run, so each environment gets a process of its own.
TEST (KitTextsSecondProcess, Language)
{
    // The variable is both the switch and the expected text; the parent sets it only while
    // starting the child.
    const char* expected = std::getenv ("QV_KIT_EXPECT_CLOSE");
    if (expected == nullptr)
        GTEST_SKIP() << "runs only as the second process of the language case";
    EXPECT_EQ (kit::translate ("Close"), u8 (expected));
}

TEST (KitTexts, TheRunsLanguageComesFromTheEnvironment)
{
    const std::pair<const char*, const char*> cases[] = {
        { "pt_BR.UTF-8", "Fechar" }, { "ja_JP.UTF-8", "Close" }, { "C", "Close" }, { "uk_UA.UTF-8", "Закрити" },
    };
    for (const auto& [lang, close] : cases)
    {
        const char* names[] = { "LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG" };
        // An empty optional marks a variable that was not set, so that it is unset again
        // afterwards and not set to an empty text.
        std::array<std::optional<std::string>, 4> saved;
        for (size_t i = 0; i < 4; ++i)
        {
            if (const char* v = std::getenv (names[i]))
                saved[i] = v;
            // All four are cleared first, as any of the others could override the LANG under test.
            unsetenv (names[i]);
        }
        setenv ("LANG", lang, 1);
        setenv ("QV_KIT_EXPECT_CLOSE", close, 1);
        juce::ChildProcess child;
        const bool started = child.start (
            juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--gtest_filter=KitTextsSecondProcess.Language" },
            juce::ChildProcess::wantStdOut);
        unsetenv ("QV_KIT_EXPECT_CLOSE");
        for (size_t i = 0; i < 4; ++i)
            saved[i] ? setenv (names[i], saved[i]->c_str(), 1) : unsetenv (names[i]);
        // Checked only after the environment is restored, because a failing ASSERT returns from
        // the test at once.
        ASSERT_TRUE (started);
        // The output is read before the wait: a child whose pipe is full would block and never
        // exit.
        const auto output = child.readAllProcessOutput();
        EXPECT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (child.getExitCode(), 0u) << lang << "\n" << output;
        // A skipped test also ends with exit code 0, so the output has to show that the one test
        // ran and passed.
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test") && ! output.contains ("SKIPPED")) << output;
    }
}
