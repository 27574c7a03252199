/*
 * Checks the fixed facts of the product and the plain rules built on them: names and links found
 * by id, the record handed to the kit, the stage table with its load slots, and the palette. The
 * shared records are read by reference, so a test that needs another id or other flags works on a
 * copy, made by hand or through variantOf. One test makes a whole processor through the plugin
 * entry; none runs audio or the message loop.
 */
#include "ProcessorTestKit.h"

#include "appkit/DataFolder.h"
#include "processor/DataFolders.h"
#include "processor/Palette.h"
#include "processor/StageTable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace dunmere;

// A whole, exact id finds its row. An id that matches nothing, or a row without details, comes
// back unchanged as its own name.
TEST (ProductTable, LookupsFallBackToTheId)
{
    EXPECT_EQ (displayNameOf ("QuorvelaAmp"), "Quorvela Amp");
    EXPECT_EQ (displayNameOf (juce::String ("QuorvelaAmp")), "Quorvela Amp");
    EXPECT_EQ (displayNameOf ("quorvelaamp"), "quorvelaamp") << "comparison is case-sensitive";
    EXPECT_EQ (displayNameOf ("QuorvelaAm"), "QuorvelaAm") << "a prefix is not a match";
    EXPECT_EQ (displayNameOf (juce::String ("QuorvelaBass")), "QuorvelaBass") << "row without details";
    EXPECT_EQ (displayNameOf ("Unknown"), "Unknown");
}

TEST (ProductTable, BrandLines)
{
    struct Case
    {
        const char* id;
        const char* maker;
        const char* product;
    };
    // The product line breaks where a capital follows a small letter, so MegaBlasterAmp gives
    // three words. HXRig and ABCdef have no such place, and their run of capitals stays in one
    // piece.
    for (const auto& c : { Case { "QuorvelaAmp", "BRANNOCH", "QUORVELA AMP" },
                           Case { "MegaBlasterAmp", "BRANNOCH", "MEGA BLASTER AMP" },
                           Case { "HXRig", "BRANNOCH", "HXRIG" },
                           Case { "ABCdef", "BRANNOCH", "ABCDEF" } })
    {
        // A copy, because the id is changed here while the shared record must stay as it is for
        // the other tests.
        auto product = quorvelaProduct();
        product.id = c.id;
        const auto [maker, line] = brandLines (product);
        EXPECT_EQ (maker, c.maker) << c.id;
        EXPECT_EQ (line, c.product) << c.id;
    }
}

TEST (ProductTable, WebLinkAndUpdateRequest)
{
    const auto& product = quorvelaProduct();
    const auto plugin = productWebLink (product, false);
    EXPECT_TRUE (plugin.endsWith ("?utm_source=quorvela-amp&utm_medium=plugin")) << plugin;
    EXPECT_TRUE (productWebLink (product, true).endsWith ("&utm_medium=app"));

    juce::PropertiesFile* store = nullptr;
    // The getter would return null here and still has to be kept: the check below is that
    // openStore holds a function, not that it yields a store.
    auto request = updateCheckerConfig (product, true, [&store] { return store; });
    EXPECT_EQ (request.productName, "quorvela-amp");
    EXPECT_EQ (request.currentVersion, "1.0.0");
    EXPECT_EQ (request.siteProduct, "brannoch-quorvela-amp");
    EXPECT_EQ (request.downloadPage, productWebLink (product, true));
    ASSERT_TRUE (request.openStore != nullptr);

    auto unknown = product;
    unknown.id = "Nobody";
    // Without a link for the id, the request must keep the download page and version of a
    // default-made Request instead of taking an empty link.
    EXPECT_TRUE (productWebLink (unknown, false).isEmpty());
    const auto fallback = updateCheckerConfig (unknown, false, [] { return (juce::PropertiesFile*) nullptr; });
    const corvanel::appkit::UpdateChecker::Request defaults;
    EXPECT_EQ (fallback.downloadPage, defaults.downloadPage) << "keeps the checker's default link";
    EXPECT_EQ (fallback.currentVersion, defaults.currentVersion);
    EXPECT_TRUE (fallback.openStore != nullptr) << "the getter is set in every case";
}

TEST (ProductRecord, ThisProductsValues)
{
    const auto& p = quorvelaProduct();
    EXPECT_STREQ (p.id, "QuorvelaAmp");
    EXPECT_EQ (p.kind, guitarKind);
    EXPECT_EQ (p.tunerSwitch, 1);
    EXPECT_TRUE (p.hasComp);
    EXPECT_FALSE (p.hasOctave);
    EXPECT_FALSE (p.hasDrive);
    EXPECT_TRUE (p.hasPhaser);
    EXPECT_STREQ (p.version, "1.0.0");
    EXPECT_NE (p.createEditor, nullptr);
    EXPECT_NE (p.createEngine, nullptr);
    EXPECT_EQ (p.fixParameters, nullptr);
    EXPECT_EQ (p.restoreExtra, nullptr);

    const auto& spec = channelSpec();
    EXPECT_EQ (spec.channelParam, "kestrine_channel");
    // Stops the test on a wrong count, since the next line indexes the list with defaultChannel.
    ASSERT_EQ (spec.channels.size(), 2u);
    EXPECT_STREQ (spec.channels[(size_t) spec.defaultChannel].name, "Dirty");
    EXPECT_EQ (spec.cabs.size(), 12u);
    EXPECT_STREQ (spec.cabs.back().id, "top12-12-4x12-superstring");
}

TEST (ProductRecord, TheKitGetsThePlainValuesItNeeds)
{
    const auto facts = kitFacts (quorvelaProduct());
    EXPECT_EQ (facts.id, "QuorvelaAmp");
    ASSERT_NE (facts.brand, nullptr);
    EXPECT_EQ (facts.brand->siteId, "quorvela-amp");
    EXPECT_EQ (facts.brand->accent, 0xff9778ffu);
    EXPECT_EQ (facts.displayName(), "Quorvela Amp");
    EXPECT_EQ (facts.version, "1.0.0");
    EXPECT_FALSE (facts.bass);

    // With no brand details brand is null and displayName() gives the id. The folder check then
    // needs userFolder and the kit to reach the same place from that id.
    auto bass = qvtest::variantOf ("QvKitBass", bassKind, true, false, false, false);
    const auto bassFacts = kitFacts (bass);
    EXPECT_TRUE (bassFacts.bass);
    EXPECT_EQ (bassFacts.brand, nullptr);
    EXPECT_EQ (bassFacts.displayName(), "QvKitBass") << "no brand details: the id names the folders";
    EXPECT_EQ (userFolder ("QvKitBass"), corvanel::appkit::applicationDataFolder (bassFacts));
}

TEST (ProductRecord, ChannelSpecIsBuiltOnceAcrossThreads)
{
    std::vector<const ChannelSpec*> seen (8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is not resized meanwhile, so the writes
    // need no lock. The index is taken by value because the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &channelSpec(); });
    for (auto& t : threads)
        t.join();
    // Equal addresses fall together in the set, so one element means that all eight threads got
    // the same object.
    EXPECT_EQ (std::set<const ChannelSpec*> (seen.begin(), seen.end()).size(), 1u);
}

TEST (PluginEntry, CreatesAnAlignedProcessorForThisProduct)
{
    auto processor = qvtest::makeAmpProcessor();
    ASSERT_NE (processor, nullptr);
    // The object must start on a 64-byte boundary. The product below is compared by address, so a
    // processor holding its own copy of the record would fail.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (processor.get()) % 64, 0u);
    EXPECT_EQ (&processor->getProduct(), &quorvelaProduct());
    EXPECT_EQ (processor->getName(), "Quorvela Amp");
    EXPECT_EQ (applicationName(), "Quorvela Amp");
}

TEST (StageTable, RowsAndLoadSlots)
{
    ASSERT_EQ (stageTable.size(), 15u);
    std::vector<int> owners (numLoadSlots, 0);
    for (const auto& row : stageTable)
    {
        // noLoadSlot is a marker and not an index, so it is sorted out before owners is indexed.
        if (row.loadSlot != noLoadSlot)
            ++owners[(size_t) row.loadSlot];
        if (row.loadSlot2 != noLoadSlot)
        {
            EXPECT_STREQ (row.title, "AMP") << "only the amp is timed in two parts";
            ++owners[(size_t) row.loadSlot2];
        }
    }
    // Slot 0 belongs to no stage. Each later slot needs exactly one owner: a forgotten slot shows
    // as 0 and one given twice as 2.
    EXPECT_EQ (owners[0], 0);
    for (int slot = 1; slot < numLoadSlots; ++slot)
        EXPECT_EQ (owners[(size_t) slot], 1) << "load row " << slot;
    EXPECT_EQ (stageTable[stageAmp].loadSlot2, 8);
}

TEST (StageTable, PresenceFollowsKindAndFlags)
{
    const auto guitarBare = qvtest::variantOf ("G0", guitarKind, false, false, false, false);
    const auto guitarFull = qvtest::variantOf ("G1", guitarKind, true, true, true, true);
    // The bass has its four flags off like the bare guitar, so where their columns differ (rows 3,
    // 4, 5 and 8, counted from 0) the kind decides.
    const auto bass = qvtest::variantOf ("B", bassKind, false, false, false, false);
    // Stage: bare guitar, full guitar, bass
    const bool expected[numStages][3] = {
        { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 }, { 0, 1, 1 }, { 0, 1, 1 }, { 0, 0, 1 }, { 0, 1, 0 }, { 1, 1, 1 },
        { 0, 0, 1 }, { 0, 1, 0 }, { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 },
    };
    for (int s = 0; s < numStages; ++s)
    {
        EXPECT_EQ (isStagePresent (guitarBare, s), expected[s][0]) << stageTable[(size_t) s].title;
        EXPECT_EQ (isStagePresent (guitarFull, s), expected[s][1]) << stageTable[(size_t) s].title;
        EXPECT_EQ (isStagePresent (bass, s), expected[s][2]) << stageTable[(size_t) s].title;
    }
}

TEST (StageTable, SwitchRuleIsStrictlyAboveHalf)
{
    // A missing switch counts as on, and both switches must be on for the stage to be on. Exactly
    // 0.5 is still off, while 0.5001 is on.
    std::atomic<float> on { 1.0f }, half { 0.5f }, justAbove { 0.5001f }, off { 0.0f };
    EXPECT_TRUE (stageSwitchesOn (nullptr, nullptr));
    EXPECT_TRUE (stageSwitchesOn (&on, nullptr));
    EXPECT_TRUE (stageSwitchesOn (nullptr, &justAbove));
    EXPECT_FALSE (stageSwitchesOn (&half, &on));
    EXPECT_FALSE (stageSwitchesOn (&on, &half));
    EXPECT_FALSE (stageSwitchesOn (&on, &off));
}

TEST (Palette, DerivedEntriesReplaceOnlyTheAlpha)
{
    using namespace dunmere::palette;
    EXPECT_EQ (entries.size(), 34u);
    EXPECT_EQ (entry (1), 0xFF9778FFu);
    EXPECT_EQ (entry (34), 0xFF15110Eu);
    struct Case
    {
        int n;
        std::uint32_t base;
        float alpha;
    };
    // Entries are counted from 1. The expected colour goes through juce::Colour, so its alpha is
    // rounded to a byte the way JUCE does it.
    for (const auto& c : { Case { 7, 0xFFC9B8F5, 0.85f }, Case { 8, 0xFFC9B8F5, 0.45f }, Case { 19, 0xFF9778FF, 0.12f },
                           Case { 20, 0xFF9778FF, 0.24f }, Case { 33, 0xFFFF8A3D, 0.8f } })
        EXPECT_EQ (entry (c.n), juce::Colour (c.base).withAlpha (c.alpha).getARGB()) << "entry " << c.n;
    EXPECT_EQ (accents.size(), 8u);
    EXPECT_EQ (secondList.back(), 0xFF4DD0E1u);
}
