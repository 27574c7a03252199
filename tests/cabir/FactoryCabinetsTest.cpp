/*
 * Looks up the built-in cabinet definitions by kind, where 2 means guitar and the other numbers
 * used here mean bass, and checks that they load and match the writer's text form. Text from
 * resourceText becomes a record through readFamilyCab, goes back through cabToText, and the names
 * in the record are looked up in the section document. factoryCabinets hands out one shared list
 * per kind, and the test of its first use has to run before the others.
 */
#include "cabir/CabDocuments.h"
#include "cabir/CabText.h"
#include "cabir/FactoryCabinets.h"
#include "cabir/ResolvedCab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace cabir;

namespace
{

// The definition text as the writer writes it: without the two leading keys the record does
// not hold, and with line feeds.
std::string writerFormOf(std::string text)
{
    std::string lf;
    for (char c : text)
        if (c != '\r')
            lf.push_back(c);
    // Tests only the very start of the text, so name has to come before style for both to go.
    // Without a line feed, npos + 1 wraps to 0 and nothing is erased.
    for (const char* key : { "name = ", "style = " })
        if (lf.rfind(key, 0) == 0)
            lf.erase(0, lf.find('\n') + 1);
    return lf;
}

} // namespace

// First, so that neither list exists yet.
TEST(FactoryCabinets, BuiltOnceWhenTwoThreadsAskAtOnce)
{
    for (const int kind : { 2, 1 })
    {
        const std::vector<FactoryCabinet>* seen[2] = {};
        // Each thread writes its own slot, and both are joined before the slots are read, so no
        // lock is needed.
        std::thread a([&] { seen[0] = &factoryCabinets(kind); });
        std::thread b([&] { seen[1] = &factoryCabinets(kind); });
        a.join();
        b.join();
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0], &factoryCabinets(kind));
        EXPECT_EQ(seen[0]->size(), 12u);
    }
}

TEST(FactoryCabinets, ResourceLookup)
{
    EXPECT_FALSE(resourceText(2, "top12-01-4x12-selfish-gene").empty());
    EXPECT_TRUE(resourceText(2, "rock-03-8x10-stack").empty()); // bass only
    EXPECT_FALSE(resourceText(1, "rock-03-8x10-stack").empty());
    EXPECT_FALSE(resourceText(7, "rock-03-8x10-stack").empty()); // any kind but 2 is bass
    EXPECT_TRUE(resourceText(1, "brannochlogo.svg").empty());    // only ".toml" is appended
    EXPECT_TRUE(resourceText(1, "brannochlogo").empty());
    EXPECT_NE(resourceData(1, "brannochlogo.svg").find("<svg"), std::string_view::npos);
    EXPECT_NE(resourceData(1, "notice.txt").find("Brannoch"), std::string_view::npos);
    EXPECT_NE(resourceData(1, "disclaimer.txt").find("Brannoch"), std::string_view::npos);
    EXPECT_FALSE(resourceData(2, "guitar-cabinets.txt").empty());
    EXPECT_FALSE(resourceData(1, "cabinets.txt").empty());
    EXPECT_TRUE(resourceData(1, "guitar-cabinets.txt").empty());
}

TEST(FactoryCabinets, EveryDefinitionLoadsAndRoundTrips)
{
    for (const int kind : { 1, 2 })
    {
        const auto& family = kind == 2 ? guitarFamily() : bassCatalogue();
        size_t count = 0;
        for (const auto& file : resourceNames(kind))
        {
            if (!file.ends_with(".toml"))
                continue;
            // Drops the five characters of .toml, which resourceText appends itself.
            const std::string name = file.substr(0, file.size() - 5);
            const std::string text = resourceText(kind, name);
            ASSERT_FALSE(text.empty()) << name;
            const auto cab = readFamilyCab(text);
            ASSERT_TRUE(cab.has_value()) << name;
            EXPECT_EQ(cabFamilyOf(cab->box), kind) << name;
            // Holds the definitions to the writer's exact form: a hand-edited blend = 0.5 would
            // load but fail here, because the writer prints 0.500.
            EXPECT_EQ(cabToText(*cab), writerFormOf(text)) << name;
            EXPECT_EQ(cabFromText(cabToText(*cab)), cab) << name;

            // The synthesiser finds every section the cabinet names.
            const CabSections& doc = cabDocument(kind);
            const KeyMap box = resolveSection(doc, cab->box + " cap");
            ASSERT_FALSE(box.empty()) << name;
            if (!cab->speaker.empty())
                EXPECT_FALSE(resolveSection(doc, "speaker-" + cab->speaker).empty()) << name;
            // The section name joins speaker and cone, so a cone given without a speaker would
            // look for a name with an empty middle part.
            if (!cab->cone.empty())
                EXPECT_FALSE(resolveSection(doc, "speaker-" + cab->speaker + "-" + cab->cone).empty()) << name;
            // Both mics are checked whether on or off, so a mic that is switched off still needs a
            // model with a section.
            for (const Mic* m : { &cab->micA, &cab->micB })
                EXPECT_FALSE(resolveSection(doc, "mic-" + m->model).empty()) << name << " " << m->model;
            const ResolvedCab resolved = fillCab(box);
            const auto preset = std::find_if(family.models.begin(), family.models.end(),
                                             [&](const auto& m) { return m.name == cab->box; });
            // preset is dereferenced next, so an unknown box has to end the test here.
            ASSERT_NE(preset, family.models.end());
            EXPECT_EQ(resolved.driver_xy.size(), preset->speakers.size()) << name;
            EXPECT_GT(resolved.ts[0], 20.0) << name;
            EXPECT_LT(resolved.ts[0], 150.0) << name;
            EXPECT_GT(resolved.chamber[0], 5.0) << name;
            ++count;
        }
        // Shows that the loop covered the full set; adding or removing a definition means changing
        // these numbers.
        EXPECT_EQ(count, kind == 2 ? 69u : 70u);
    }
}

TEST(FactoryCabinets, TwelvePerKindWithTitles)
{
    const auto& guitar = factoryCabinets(2);
    ASSERT_EQ(guitar.size(), 12u);
    EXPECT_EQ(guitar[0].title, "1: Selfish Gene");
    EXPECT_EQ(guitar[2].title, "3: Green Mars");
    EXPECT_EQ(guitar[11].title, "12: Superstring");
    EXPECT_EQ(guitar[0].cab.box, "4x12-closed");
    EXPECT_EQ(guitar[7].cab.box, "1x10-open");
    EXPECT_TRUE(guitar[0].irSource.empty() && guitar[0].irName.empty());

    const auto& bass = factoryCabinets(1);
    ASSERT_EQ(bass.size(), 12u);
    EXPECT_EQ(bass[0].title, "1: Stack");
    EXPECT_EQ(bass[0].cab.box, "8x10-classic");
    EXPECT_EQ(bass[11].title, "12: Neo");
    // Compares addresses: kind 5 must share the bass list, not get an equal copy.
    EXPECT_EQ(&factoryCabinets(5), &bass);
}

