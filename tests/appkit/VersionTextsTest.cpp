/*
 * Checks the text rules behind the update check: reading and comparing versions, parsing flat JSON
 * objects and the maker service's answers, cleaning release notes and picking a release from a
 * list. The cases are tables of input and expected result, passed to functions that need no panel,
 * network or store. Two readings of a version run through it: a lenient one that makes something
 * of almost any text, and a strict one that decides what may count as a newer release.
 */
#include "appkit/VersionTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace kit = corvanel::appkit;
using Kind = kit::JsonMember::Kind;

TEST (VersionTexts, LenientAndStrictReadings)
{
    // The lenient reading takes up to three numbers, fills missing or empty parts with 0 and
    // ignores what follows, so "1..3" gives 1.0.3. Leading zeros are dropped. A wrong first letter
    // or a part of seven digits makes the whole version 0.0.0.
    const std::pair<const char*, const char*> lenient[] = {
        { "1.2.3-beta", "1.2.3" }, { "1.2", "1.2.0" },      { "7", "7.0.0" },         { "1.2.3.4", "1.2.3" },
        { "v2.0.1", "2.0.1" },     { "x1.2.3", "0.0.0" },   { "1234567.1.1", "0.0.0" }, { "1..3", "1.0.3" },
        { "", "0.0.0" },           { "v", "0.0.0" },        { "V01.002.3", "1.2.3" },  { "1.2.3-rc1", "1.2.3" },
        { "999999.999999.999999", "999999.999999.999999" },
    };
    for (const auto& [text, normal] : lenient)
        EXPECT_EQ (kit::normalizedVersion (text), normal) << text;

    // Strict means exactly three numbers of at most six digits, with at most one v in front.
    // Leading zeros are allowed here, but spaces, suffixes and a fourth part are not.
    for (const char* strict : { "1.2.3", "v1.2.3", "V1.2.3", "01.002.3", "999999.0.0" })
        EXPECT_TRUE (kit::isStrictVersion (strict)) << strict;
    for (const char* loose : { "1.2", "1.2.3.4", "1.2.3-beta", "v", "1..2.3", "1234567.0.0", " 1.2.3", "", "vv1.2.3",
                               "1.2.3 ", "1.2.", ".1.2" })
        EXPECT_FALSE (kit::isStrictVersion (loose)) << loose;
}

TEST (VersionTexts, NewerComparesStrictVersions)
{
    // The candidate has to be strict: "1.3" is never newer. A current version that is not strict
    // loses to a real release, even "2.0" to "1.0.0". Parts compare as numbers, so 1.10.0 is above
    // 1.9.9.
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "1.2.3", "1.2.3", false }, { "1.2.3", "1.2.4", true },  { "1.2.3", "v1.2.4", true },
        { "1.2.3", "1.3", false },   { "1.2.3", "0.0.0", false }, { "", "0.0.1", true },
        { "2.0", "1.0.0", true },    { "1.9.9", "v1.10.0", true }, { "v1.2.3", "1.2.3", false },
        { "dev", "1.0.0", true },    { "1.2.3", "", false },      { "2.0.0", "1.99.99", false },
    };
    for (const auto& [current, candidate, newer] : cases)
        EXPECT_EQ (kit::isNewer (current, candidate), newer) << current << " -> " << candidate;

    // The v goes only if a strict version follows it, so "v1.2" and "version" stay whole. Spaces
    // around the text are trimmed.
    EXPECT_EQ (kit::stripV ("  v1.2.3  "), "1.2.3");
    EXPECT_EQ (kit::stripV ("V1.2.3"), "1.2.3");
    EXPECT_EQ (kit::stripV ("v1.2"), "v1.2");
    EXPECT_EQ (kit::stripV ("version"), "version");
}

TEST (VersionTexts, FlatObjectsAcceptOnlyScalarMembers)
{
    // Builds 33 members with different names and plain values, so nothing but their number can be
    // the reason for refusing them.
    std::string many = "{";
    for (int i = 0; i < 33; ++i)
        many += (i ? ",\"k" : "\"k") + std::to_string (i) + "\":1";
    many += "}";
    // Whole numbers are accepted up to 9007199254740991, which is 2^53 - 1 and the last one a
    // double holds without doubt, and refused beyond it in both directions. 1e999 passes because
    // an exponent makes it a general number, which is not held to that limit. In the raw literals
    // the parser sees the escapes themselves, in the ordinary ones the bytes they stand for.
    const std::pair<std::string, bool> cases[] = {
        { " \n\t{ } \r\n", true },
        { R"({"a": -0, "b": 1.5e3, "c": null, "d": true, "e": "x"})", true },
        { R"({"a": 1,})", false },
        { R"({"a": {}})", false },
        { R"({"a": []})", false },
        { R"({"a": 1, "a": 2})", false },
        { many, false },
        { R"({"a": 01})", false },
        { R"({"a": 1} x)", false },
        { R"({"a": 1)", false },
        { R"({"a": 9007199254740991})", true },
        { R"({"a": 9007199254740992})", false },
        { R"({"a": -9007199254740992})", false },
        { R"({"a": 99999999999999999999999})", false },
        { R"({"a": 1e999})", true },
        { R"({"a": 1.})", false },
        { R"({"a": -})", false },
        { R"({"a": tru})", false },
        { R"({"a": "\u0000"})", false },
        { R"({"a": "\ud800"})", false },
        { R"({"a": "\udc00"})", false },
        { R"({"a": "\ud800\u0041"})", false },
        { R"({"a": "\x"})", false },
        { "{\"a\": \"\x01\"}", false },
        { "{\"a\": \"\xc0\xaf\"}", false },          // overlong
        { "{\"a\": \"\xed\xa0\x80\"}", false },      // surrogate
        { "{\"a\": \"\xf4\x90\x80\x80\"}", false },  // above U+10FFFF
        { "{\"a\": \"\xe2\x82\"}", false },          // cut off
        { "{\"a\": \"caf\xc3\xa9\"}", true },
        { "[1]", false },
        { "", false },
    };
    for (const auto& [text, ok] : cases)
    {
        std::vector<kit::JsonMember> members;
        EXPECT_EQ (kit::readFlatObject (text, members), ok) << text.substr (0, 80);
    }

    std::vector<kit::JsonMember> members;
    // A fraction or an exponent decides the kind, so 1.5e3 is a number and not an integer although
    // its value is whole. The pair D83D DE00 joins into U+1F600, four bytes in UTF-8.
    ASSERT_TRUE (kit::readFlatObject (R"({"i": -0, "n": 1.5e3, "z": null, "s": "a\"\\\/\b\f\n\r\tb\u00e9\uD83D\uDE00"})",
                                      members));
    ASSERT_EQ (members.size(), 4u);
    EXPECT_EQ (members[0].kind, Kind::integer);
    EXPECT_EQ (members[0].integer, 0);
    EXPECT_EQ (members[1].kind, Kind::number);
    EXPECT_EQ (members[2].kind, Kind::null);
    EXPECT_EQ (members[3].text, "a\"\\/\b\f\n\r\tb\xc3\xa9\xf0\x9f\x98\x80");
}

TEST (VersionTexts, SiteAnswers)
{
    // The schema must be the integer 1, so 1.0 fails by its kind. The latest version must already
    // be in normal form: a v, a leading zero as in 1.05.0 or 0.0.0 makes the answer invalid. Notes
    // may be null or absent, and unknown members are ignored.
    const std::pair<const char*, bool> cases[] = {
        { R"({"schema": 1, "latest": "1.2.4", "outdated": true})", true },
        { R"({"schema": 1.0, "latest": "1.2.4", "outdated": true})", false },
        { R"({"schema": 2, "latest": "1.2.4", "outdated": true})", false },
        { R"({"latest": "1.2.4", "outdated": true})", false },
        { R"({"schema": 1, "latest": "v1.2.4", "outdated": true})", false },
        { R"({"schema": 1, "latest": "1.05.0", "outdated": true})", false },
        { R"({"schema": 1, "latest": "0.0.0", "outdated": true})", false },
        { R"({"schema": 1, "latest": "0.4.1", "outdated": false})", true },
        { R"({"schema": 1, "latest": "1.2.4", "outdated": "yes"})", false },
        { R"({"schema": 1, "latest": "1.2.4"})", false },
        { R"({"schema": 1, "latest": "1.2.4", "outdated": true, "notes": 5})", false },
        { R"({"schema": 1, "latest": "1.2.4", "outdated": true, "notes": null, "extra": 3})", true },
    };
    for (const auto& [body, valid] : cases)
        EXPECT_EQ (kit::readSiteAnswer (body).valid, valid) << body;

    const char raw[] = "{\"schema\": 1, \"latest\": \"1.2.4\", \"outdated\": true, \"notes\": \"a\0b\"}";
    // The length is passed because the text has a zero byte in its middle, where a plain
    // conversion would stop. The 1 taken off is the literal's own terminator.
    const std::string withNul (raw, sizeof raw - 1);
    EXPECT_FALSE (kit::readSiteAnswer (withNul).valid);

    const auto answer = kit::readSiteAnswer (R"({"schema": 1, "latest": "1.0.0", "outdated": false, "url": 7, "notes": "n"})");
    ASSERT_TRUE (answer.valid);
    EXPECT_EQ (answer.latest, "1.0.0");
    EXPECT_TRUE (answer.url.empty()) << "a url of another kind is ignored";
    EXPECT_EQ (answer.notes, "n");
}

TEST (VersionTexts, NotesAreMadeSafeToShow)
{
    EXPECT_EQ (kit::sanitizeNotes ("\xe2\x80\xae" "Hello\tworld\r\n"), "Hello world");
    std::string visible (1500, 'a');
    std::string mixed;
    // Makes 750 letters with 750 invisible characters between them. If the dropped ones counted
    // towards the limit of 1000, only 500 letters would be left.
    for (int i = 0; i < 1500; ++i)
        mixed += (i % 2 == 0 ? "b" : "\xe2\x80\x8b");  // zero-width spaces between
    EXPECT_EQ (kit::sanitizeNotes (visible).size(), 1000u);
    EXPECT_EQ (kit::sanitizeNotes (mixed), std::string (750, 'b')) << "dropped characters do not count";
    EXPECT_EQ (kit::sanitizeNotes ("ok \xff then"), "ok") << "decoding ends at the first malformed byte";
    // The literals are split because a hex escape runs on through every hex digit, so the letter
    // after it would be read as part of the number. The invisible characters are a control code, a
    // next-line mark, a byte order mark, a direction mark and a tag character.
    EXPECT_EQ (kit::sanitizeNotes ("\x07" "a\xc2\x85" "b\xef\xbb\xbf" "c\xe2\x81\xa6" "d\xf3\xa0\x80\x81"), "abcd");
    EXPECT_EQ (kit::sanitizeNotes (" \n caf\xc3\xa9 \n "), "caf\xc3\xa9");
}

TEST (VersionTexts, ReleasePicker)
{
    using Entries = std::vector<kit::ReleaseEntry>;
    // The result is an index into the list. 1.3.10 beats 1.3.2 because the parts compare as
    // numbers, and of two equal versions the first one wins.
    EXPECT_EQ (kit::pickRelease (Entries { { "app-v1.3.2", true }, { "app-v1.3.10", true } }, "app-"), 1);
    EXPECT_EQ (kit::pickRelease (Entries { { "app-v1.3.2", true }, { "app-v1.3.2", true } }, "app-"), 0);
    EXPECT_EQ (kit::pickRelease (Entries { { "app-v9.0.0", false }, { "app-v8.0.0", false } }, "app-"), -1);
    // All five entries carry true, so each is refused for its tag alone: no version, version zero,
    // only two parts, another prefix, and a prefix in different case.
    EXPECT_EQ (kit::pickRelease (Entries { { "app-", true }, { "app-v0.0.0", true }, { "app-1.2", true },
                                           { "other-v2.0.0", true }, { "App-v2.0.0", true } },
                                 "app-"),
               -1);
    EXPECT_EQ (kit::pickRelease (Entries { { "v1.0.0", true }, { "v1.10.0", true }, { "v1.9.9", true } }, ""), 1);
    EXPECT_EQ (kit::pickRelease ({}, "app-"), -1);
}
