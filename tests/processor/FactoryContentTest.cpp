// The factory folder the build lays out beside the program: everything the sets list names is
// there, every factory IR row has a playable file, and both channel captures have a rig pack.

#include "cabir/FactoryIrs.h"
#include "cabir/IrFile.h"
#include "processor/DataFolders.h"
#include "processor/Product.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
struct FactoryContent : ::testing::Test
{
    void SetUp() override { dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent")); }
    void TearDown() override { dunmere::overrideFactoryRoots ({}, {}); }

    juce::File folder() const { return dunmere::factoryFolder ("QuorvelaAmp"); }
};
} // namespace

TEST_F (FactoryContent, SetsListNamesOnlyWhatIsThere)
{
    ASSERT_TRUE (folder().isDirectory()) << folder().getFullPathName();
    const auto sets = dunmere::factorySets (folder(), "QuorvelaAmp");
    ASSERT_EQ (sets.size(), 2 + cabir::factoryIrCount);
    for (const auto& entry : sets)
        EXPECT_TRUE (folder().getChildFile (entry).exists()) << entry;
}

TEST_F (FactoryContent, EveryFactoryIrRowIsListedAndDecodes)
{
    const auto sets = dunmere::factorySets (folder(), "QuorvelaAmp");
    for (int row = 0; row < cabir::factoryIrCount; ++row)
    {
        const auto file = cabir::factoryIrFile (folder(), row);
        EXPECT_TRUE (sets.contains (file.getRelativePathFrom (folder()))) << row;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        cabir::DecodedIr ir;
        ASSERT_TRUE (cabir::decodeIr (bytes.getData(), bytes.getSize(), ir).wasOk()) << row;
        EXPECT_EQ (ir.sampleRate, 48000.0);
        ASSERT_GE (ir.samples.size(), 4800u) << row;
        float peak = 0;
        for (float v : ir.samples)
            peak = std::max (peak, std::abs (v));
        EXPECT_NEAR (peak, 0.5f, 1e-3f) << row;
    }
}

// Each channel of the product names a rig pack folder of the factory folder whose capture file
// is there; the pack folders are what the sets list admits.
TEST_F (FactoryContent, EveryChannelCaptureHasARigPack)
{
    const auto sets = dunmere::factorySets (folder(), "QuorvelaAmp");
    const auto& spec = dunmere::channelSpec();
    ASSERT_EQ (spec.channels.size(), 2u);
    for (const auto& channel : spec.channels)
    {
        SCOPED_TRACE (channel.name);
        const auto pack = folder().getChildFile (channel.capture);
        EXPECT_TRUE (sets.contains (channel.capture));
        const auto rig = nlohmann::json::parse (pack.getChildFile ("rig.json").loadFileAsString().toStdString());
        EXPECT_EQ (rig["format"], "dunrig");
        EXPECT_EQ (rig["rig_id"], channel.capture);
        const auto& stage = rig["chain"].at (0);
        EXPECT_EQ (stage["kind"], "neural");
        EXPECT_EQ (stage["slot"], "amp");
        for (const auto& capture : stage["files"])
            EXPECT_TRUE (pack.getChildFile (capture["file"].get<std::string>()).existsAsFile());
    }
}
