// The factory folder the build lays out beside the program: everything the sets list names is
// there, every factory IR row has a playable file, and both channels have a playable device.

#include "cabir/IrFile.h"
#include "modelfiles/ModelLoading.h"
#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"
#include "processor/Product.h"
#include "processor/RemoteCommands.h"
#include "rigplayer/CaptureMorph.h"
#include "rigplayer/DeviceLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Points the lookup at the folder the build made. The second root does not exist, so data
// installed at the configured prefix cannot stand in for a file the build failed to lay out.
struct FactoryContent : ::testing::Test
{
    void SetUp() override { dunmere::overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent")); }
    void TearDown() override { dunmere::overrideFactoryRoots ({}, {}); }

    juce::File folder() const { return dunmere::factoryFolder ("QuorvelaAmp"); }
};
} // namespace

TEST_F (FactoryContent, SetsListNamesOnlyWhatIsThere)
{
    // factoryFolder returns its first candidate even when none exists, so the folder itself is
    // checked before its contents.
    ASSERT_TRUE (folder().isDirectory()) << folder().getFullPathName();
    const auto sets = dunmere::factorySets (folder(), "QuorvelaAmp");
    // Two device packs and one entry for each IR row; an extra or lost line in the list fails
    // here.
    ASSERT_EQ (sets.size(), 2 + dunmere::factoryIrCount);
    for (const auto& entry : sets)
        EXPECT_TRUE (folder().getChildFile (entry).exists()) << entry;
}

TEST_F (FactoryContent, EveryFactoryIrRowIsListedAndDecodes)
{
    const auto sets = dunmere::factorySets (folder(), "QuorvelaAmp");
    for (int row = 0; row < dunmere::factoryIrCount; ++row)
    {
        const auto file = dunmere::factoryIrFile (folder(), row);
        // The list holds paths relative to the factory folder, so the row's file is brought to
        // that form before it is looked up.
        EXPECT_TRUE (sets.contains (file.getRelativePathFrom (folder()))) << row;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        cabir::DecodedIr ir;
        ASSERT_TRUE (cabir::decodeIr (bytes.getData(), bytes.getSize(), ir).wasOk()) << row;
        EXPECT_EQ (ir.sampleRate, 48000.0);
        // 4800 samples are 0.1 s at 48 kHz.
        ASSERT_GE (ir.samples.size(), 4800u) << row;
        float peak = 0;
        for (float v : ir.samples)
            peak = std::max (peak, std::abs (v));
        // Every IR is levelled to the same peak of 0.5, so changing rows does not change the peak
        // level; the tolerance is about 0.02 dB.
        EXPECT_NEAR (peak, 0.5f, 1e-3f) << row;
    }
}

// The device library offers both factory packs under one "Quorvela" entry; each channel's capture
// id names its device, and the pack's capture loads through our model loader.
TEST_F (FactoryContent, EveryChannelPlaysAFactoryDevice)
{
    // Stands for the user's device folder. It holds no devices, so the library can contain factory
    // packs only.
    const auto devices = juce::File::createTempFile ("devices");
    const dunmere::device::DeviceFolders folders { folder(), dunmere::factorySets (folder(), "QuorvelaAmp"), devices };
    const auto library = dunmere::device::buildDeviceLibrary (folders, corvanel::rigplayer::SlotKind::Any);
    // The library is already built, and the packs read further down are factory ones, so this
    // folder is no longer needed.
    devices.deleteRecursively();

    // Two packs but one entry: the packs are grouped under a shared label and told apart by their
    // sub-labels.
    ASSERT_EQ (library.packs.size(), 2u);
    ASSERT_EQ (library.entries.size(), 1u);
    EXPECT_EQ (library.entries[0].label, "Quorvela");
    EXPECT_EQ (library.entries[0].subLabels, juce::StringArray ({ "Clean", "Dirty" }));

    const auto& spec = dunmere::channelSpec();
    ASSERT_EQ (spec.channels.size(), 2u);
    for (const auto& channel : spec.channels)
    {
        SCOPED_TRACE (channel.name);
        // A channel refers to its pack by the pack's name; the pack's alias is what equals the
        // channel's own name, as checked below.
        const auto pack = std::find_if (library.packs.begin(), library.packs.end(),
                                        [&] (const auto& p) { return p.name == channel.capture; });
        // The pack is dereferenced from here on, so a channel without one has to end the test.
        ASSERT_NE (pack, library.packs.end());
        EXPECT_TRUE (pack->isFactory);
        EXPECT_EQ (pack->slotKind, corvanel::rigplayer::SlotKind::Amp);
        EXPECT_EQ (pack->alias, channel.name);
        ASSERT_EQ (pack->rig.stages.size(), 1u);
        // A gain-stepped capture set: one capture for each step of its gain axis.
        const auto& captures = pack->rig.stages[0].captures;
        const auto axis = corvanel::rigplayer::gainAxisOf (captures);
        // The axis is optional, and the lines below read it.
        ASSERT_TRUE (axis.has_value());
        EXPECT_EQ (axis->maximum, 20.0);
        // As many captures as steps, so no step is without a file and none has a spare.
        ASSERT_EQ (captures.captures.size(), axis->steps.size());
        ASSERT_GE (captures.captures.size(), 3u);
        EXPECT_EQ (pack->rig.stages[0].tones.size(), 6u);
        for (const auto& capture : captures.captures)
        {
            SCOPED_TRACE (capture.file);
            juce::String why;
            // Reads through the pack, with the size limit applied, as a plain file read would not
            // show that the pack can deliver it; the reason for a failure lands in why.
            const auto bytes = dunmere::device::readPackFile (*pack, juce::String (capture.file), dunmere::device::kMaxPackFileBytes, &why);
            ASSERT_FALSE (bytes.empty()) << why;
            std::unique_ptr<neural::DSP> models[2];
            corvanel::neural::ModelSummary summary;
            // One model is asked for and the return value counts those loaded, so only models[0]
            // is used.
            EXPECT_EQ (corvanel::neural::loadModels (bytes.data(), bytes.size(), 1, models, summary), 1);
            EXPECT_EQ (models[0]->expected_sample_rate(), 48000.0);
        }
    }
}

// The MIDI panel's map is the one the processor fills its remote command slots by.
TEST_F (FactoryContent, TheMidiMapSaysWhatAFootControllerDoes)
{
    const auto text = folder().getChildFile ("Faces/QuorvelaAmp/midi.txt").loadFileAsString();
    ASSERT_TRUE (text.isNotEmpty());
    const auto& spec = dunmere::channelSpec();
    using R = dunmere::RemoteCommands;
    // The start of each line's meaning, paired with the command slot it must describe.
    const std::pair<const char*, int> meanings[] { { "Gain", R::gain },          { "Bass", R::bass },
                                                   { "Middle", R::middle },      { "Treble", R::treble },
                                                   { "Cab HPF", R::highPassOn }, { "Cab LPF", R::lowPassOn } };
    std::vector<int> listed;
    int programs = 0;
    juce::String heading;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Entries have a tab between number and meaning. A line without one is a heading, unless
        // it is empty or ends in a full stop, which marks prose; those leave the current heading
        // in force.
        if (! line.containsChar ('\t'))
        {
            if (line.isNotEmpty() && ! line.endsWithChar ('.'))
                heading = line;
            continue;
        }
        const int number = line.upToFirstOccurrenceOf ("\t", false, false).trim().getIntValue();
        const auto meaning = line.fromFirstOccurrenceOf ("\t", false, false).trim();
        if (heading == "Program change")
        {
            // Programs count from 0 and index the channels directly, so the number must stay below
            // the channel count.
            ASSERT_LT (number, (int) spec.channels.size()) << line;
            EXPECT_EQ (meaning, spec.channels[(size_t) number].name) << line;
            ++programs;
            continue;
        }
        ASSERT_EQ (heading, "Control change") << line;
        // Goes from controller number to slot by the processor's own table; a negative result
        // means that no slot listens to that number.
        const int slot = R::slotOfController (number);
        ASSERT_GE (slot, 0) << line;
        // Only the start has to match, so a line may say more after the control's name.
        const auto named = std::find_if (std::begin (meanings), std::end (meanings),
                                         [&meaning] (const auto& m) { return meaning.startsWith (m.first); });
        ASSERT_NE (named, std::end (meanings)) << line;
        EXPECT_EQ (named->second, slot) << line;
        listed.push_back (slot);
    }
    EXPECT_EQ (programs, (int) spec.channels.size()) << "every channel has its program";
    // The loop above shows that each listed controller is right; this shows that none is left out
    // or listed twice. Slots with a negative controller number have no controller to list and are
    // passed over.
    for (int slot = 0; slot < R::slotCount; ++slot)
        if (R::controllerOf[(size_t) slot] >= 0)
            EXPECT_EQ (std::count (listed.begin(), listed.end(), slot), 1) << "slot " << slot;
}
