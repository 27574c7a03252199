/*
 * Resolves small hand-written section documents into flat key maps and reads typed values from
 * such maps. The resolver tests pin how inherit lists merge, where long chains are cut off and
 * when they are refused; the value tests pin how loose text turns into numbers, lists and ranges.
 * A refusal gives an empty map, the same as an unknown name, so the diagnostic string is what
 * tells the two apart.
 */
#include "cabir/CabSection.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cabir;

namespace
{
CabSection section (std::string name, KeyMap keys) { return { std::move (name), std::move (keys) }; }

std::string named (std::string prefix, int i)
{
    prefix += std::to_string (i);
    return prefix;
}
} // namespace

TEST (CabSectionResolve, OwnKeysBeatLaterParentsBeatEarlierParentsBeatGrandparents)
{
    // For box, root gives k = root, a replaces it, and b, listed later, replaces it again. Blanks
    // around names and the empty entry between the commas are skipped.
    const CabSections doc {
        section ("root", { { "k", "root" }, { "deep", "root" } }),
        section ("a", { { "inherit", "root" }, { "k", "a" }, { "onlyA", "1" } }),
        section ("b", { { "k", "b" } }),
        section ("box", { { "inherit", "  a , ,   b  " }, { "own", "x" } }),
        section ("box2", { { "inherit", "a,b" }, { "k", "mine" } }),
    };

    const auto box = resolveSection (doc, "box");
    EXPECT_EQ (box.at ("k"), "b");
    EXPECT_EQ (box.at ("deep"), "root");
    EXPECT_EQ (box.at ("onlyA"), "1");
    // The inherit key stays in the result, untrimmed and with box's own text rather than a
    // parent's.
    EXPECT_EQ (box.at ("inherit"), "  a , ,   b  ");
    EXPECT_EQ (resolveSection (doc, "box2").at ("k"), "mine");
    EXPECT_TRUE (resolveSection (doc, "nobody").empty());
    EXPECT_TRUE (resolveSection (doc, "Box").empty()); // names are case-sensitive
}

TEST (CabSectionResolve, SameNameSectionsMergeInOrder)
{
    const CabSections doc {
        section ("s", { { "k", "first" }, { "a", "1" } }),
        section ("s", { { "k", "second" }, { "b", "2" } }),
    };
    EXPECT_EQ (resolveSection (doc, "s"), (KeyMap { { "a", "1" }, { "b", "2" }, { "k", "second" } }));
}

TEST (CabSectionResolve, ParentsBelowEightLevelsAreIgnored)
{
    CabSections doc;
    // s0 inherits s1 and so on up to s9. s8 lies eight levels away from s0 and still counts; s9 is
    // dropped without a diagnostic.
    for (int i = 0; i <= 9; ++i)
        doc.push_back (section (named ("s", i), { { "inherit", named ("s", i + 1) }, { named ("from", i), "y" } }));
    std::string diagnostic;
    const auto map = resolveSection (doc, "s0", 0, &diagnostic);
    EXPECT_TRUE (diagnostic.empty());
    EXPECT_EQ (map.count ("from8"), 1u);
    EXPECT_EQ (map.count ("from9"), 0u);
}

TEST (CabSectionResolve, LoopsAndFanOutAreRefusedWithADiagnostic)
{
    // Ten parents per level, each naming every section of the next level: 10^8 visits if followed.
    CabSections fan;
    for (int level = 0; level < 9; ++level)
        for (int j = 0; j < 10; ++j)
        {
            std::string parents;
            for (int p = 0; p < 10; ++p)
                parents += named (named ("n", level + 1) + "_", p) + ",";
            fan.push_back (section (named (named ("n", level) + "_", j), { { "inherit", parents } }));
        }

    const struct { const char* what; CabSections doc; const char* name; const char* expect; } cases[] = {
        { "self", { section ("s", { { "inherit", "s" }, { "k", "1" } }) }, "s", "loop" },
        { "pair", { section ("a", { { "inherit", "b" } }), section ("b", { { "inherit", "x, a" } }) }, "a", "'a' -> 'b' -> 'a'" },
        { "fan-out", fan, "n0_0", "more than" },
    };
    for (const auto& c : cases)
    {
        std::string diagnostic;
        // Refusal drops the section's own keys too: the self case holds k = 1, yet the map is
        // empty.
        EXPECT_TRUE (resolveSection (c.doc, c.name, 0, &diagnostic).empty()) << c.what;
        EXPECT_NE (diagnostic.find (c.expect), std::string::npos) << c.what << ": " << diagnostic;
        EXPECT_TRUE (resolveSection (c.doc, c.name).empty()) << c.what; // no diagnostic sink: still refused
    }

    // A diamond is not a loop.
    const CabSections diamond { section ("d", { { "k", "d" } }), section ("l", { { "inherit", "d" } }),
                                section ("r", { { "inherit", "d" } }), section ("top", { { "inherit", "l,r" } }) };
    std::string diagnostic;
    // d is reached through l and again through r, so the loop check must look at the current chain
    // of parents, not at all sections met so far.
    EXPECT_EQ (resolveSection (diamond, "top", 0, &diagnostic).at ("k"), "d");
    EXPECT_TRUE (diagnostic.empty());
}

TEST (CabSectionValues, LeadingNumberFollowsAtof)
{
    // Parsing stops at the first character that cannot continue the number and gives 0 if no
    // number was started: 5..9 reads as 5, --5 as 0. Hex is accepted, and overflow gives HUGE_VAL.
    const struct { const char* text; double value; } cases[] = {
        { "  12.5abc", 12.5 }, { "-3e2", -300 }, { "+.5", 0.5 }, { "\t7", 7 }, { "abc", 0 }, { "", 0 },
        { "--5", 0 }, { "+-5", 0 }, { "0x10", 16 }, { "0x", 0 }, { "1e400", HUGE_VAL }, { "5..9", 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (leadingNumber (c.text), c.value) << '"' << c.text << '"';
}

TEST (CabSectionValues, TypedReaders)
{
    const KeyMap m {
        { "empty", "" }, { "letters", "abc" }, { "n", " 4.5 x" }, { "list", "1, 2//3  4,,5" }, { "tab", "1\t2" },
        { "three", "1 2/3" }, { "four", "1/2/3,4" }, { "none", "none" }, { "single", "7" }, { "span", "2..9" },
        { "lead", "..4" }, { "dot", "." },
    };

    // The fallback 9 serves an absent key or an empty value; letters give 0 instead. text()
    // differs, since a present but empty value stays empty.
    EXPECT_EQ (number (m, "empty", 9), 9);
    EXPECT_EQ (number (m, "letters", 9), 0);
    EXPECT_EQ (number (m, "n", 9), 4.5);
    EXPECT_EQ (number (m, "absent", 9), 9);

    EXPECT_EQ (text (m, "empty", "d"), "");
    EXPECT_EQ (text (m, "absent", "d"), "d");

    EXPECT_EQ (numberList (m.at ("list")), (std::vector<double> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (numberList (m.at ("tab")), (std::vector<double> { 1 })); // a tab does not separate
    EXPECT_TRUE (numberList (" ,/ ").empty());

    // Numbers left over after the last full group are dropped: 1 2/3 gives the pair (1, 2) and
    // loses the 3.
    EXPECT_EQ (pairs (m, "three"), (std::vector<std::array<double, 2>> { { 1, 2 } }));
    EXPECT_TRUE (pairs (m, "absent").empty());
    EXPECT_EQ (triples (m, "four"), (std::vector<std::array<double, 3>> { { 1, 2, 3 } }));
    EXPECT_TRUE (triples (m, "none").empty());
    EXPECT_TRUE (triples (m, "three").size() == 1);

    using R = std::pair<double, double>;
    // One number fills both ends. A lone dot counts as the single value 0, so it gives 0 to 0 and
    // not the fallback 0 to 1.
    EXPECT_EQ (range (m, "single", 0, 1), (R { 7, 7 }));
    EXPECT_EQ (range (m, "span", 0, 1), (R { 2, 9 }));
    EXPECT_EQ (range (m, "lead", 0, 1), (R { 0, 4 }));
    EXPECT_EQ (range (m, "dot", 0, 1), (R { 0, 0 }));
    EXPECT_EQ (range (m, "absent", 3, 8), (R { 3, 8 }));
}
