/*
 * Runs the standalone holder and its input picker against a pumped eight-input device, from stored
 * settings to the samples the processor receives. The holder is built first and opens the device;
 * a picker made on it then enables inputs, loads or creates the selection and routes the blocks.
 * Clicks change the selection and write it to the settings, which outlive the holder so that a
 * restart can be tested. Input n, counted from 1, carries the level n / 10, so a received value
 * tells which inputs were routed. The picker has to be deleted before its holder.
 */
#include "StandaloneTestKit.h"

#include "AudioThreadGuard.h"
#include "processor/AmpProcessor.h"
#include "standalone/InputPicker.h"

#include <gtest/gtest.h>

using dunmere::standalone::StandalonePluginHolder;
using dunmere::standaloneInputs::Picker;

namespace
{
// Owns the settings and the holder for one test. The settings are declared first and the holder
// keeps a pointer to them, so they outlast it. Tests create the picker with a plain new, and the
// teardown deletes whichever one is current.
struct HolderFixture : ::testing::Test
{
    juce::PropertySet settings;
    // Borrowed from the device manager, which owns the type; it is valid only while the holder
    // that start() made is alive.
    satest::PumpedType* type = nullptr;
    std::unique_ptr<StandalonePluginHolder> holder;

    // May be called again after the holder was reset: the new holder reads the same settings, as a
    // second launch of the application would.
    void start()
    {
        StandalonePluginHolder::Setup setup;
        setup.settings = &settings;
        setup.makeProcessor = [] { return std::make_unique<satest::ProbeProcessor>(); };
        setup.configureDevices = [this] (juce::AudioDeviceManager& dm) {
            auto t = std::make_unique<satest::PumpedType>();
            // The raw pointer is taken before the move, which hands ownership to the device
            // manager.
            type = t.get();
            dm.addAudioDeviceType (std::move (t));
        };
        holder = std::make_unique<StandalonePluginHolder> (std::move (setup));
    }
    void TearDown() override
    {
        // The picker works on the holder, so it goes first. Deleting a null pointer does nothing,
        // so a test may also have deleted its picker and left none.
        delete Picker::current();
        holder = nullptr;
    }
    // Needs an opened device, so start() must have run.
    satest::PumpedDevice& device() { return *type->last; }
    // The unchecked cast holds for the processor start() installs; a test that builds its holder
    // with another processor must not call this.
    satest::ProbeProcessor& probe() { return *static_cast<satest::ProbeProcessor*> (holder->processor.get()); }
    // Plays long enough for any route glide to end.
    void play()
    {
        // Eight blocks of 256 make 2048 samples; a value read earlier could still be a mix of the
        // old and the new route.
        for (int i = 0; i < 8; ++i)
            device().pump (256);
    }
};
} // namespace

TEST_F (HolderFixture, ANewDeviceGetsDefaultsAndAllItsInputsEnabled)
{
    // Muting is on unless switched off here, and the processor would then receive silence.
    settings.setValue ("shouldMuteInput", false);
    start();
    ASSERT_EQ (StandalonePluginHolder::getInstance(), holder.get());
    EXPECT_EQ (device().activeIns.countNumberOfSetBits(), 2) << "the processor's two inputs at first";

    auto* picker = new Picker (*holder);
    EXPECT_EQ (picker->getNumInputs(), 8);
    // Bits 0 to 7 are set, one for each of the device's eight inputs.
    EXPECT_EQ (picker->getActiveMask(), 0xffu);
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "1") << "a probe processor's input choice counts as left";
    // Each device has two stored selections, one for a single amp and one under the "(STEREO)" key
    // for two amps.
    EXPECT_EQ (settings.getValue ("inputOf Eight In (STEREO)"), "1/2");
    // The saved device state writes the enabled inputs as binary digits, so eight ones mean that
    // all of them were stored.
    EXPECT_TRUE (settings.getValue ("audioSetup").contains ("11111111")) << settings.getValue ("audioSetup");
    EXPECT_EQ (holder->getPickerChannels(), 2);

    play();
    // A single input feeds both processor channels, so both get input 1's level of 0.1.
    EXPECT_FLOAT_EQ (probe().last[0].load(), 0.1f);
    EXPECT_FLOAT_EQ (probe().last[1].load(), 0.1f);
}

// Input 3 of the eight, chosen by a click, is what the processor gets on both its inputs; the
// choice comes back on the next start.
TEST_F (HolderFixture, ClickedInputThreeFeedsTheProcessorAndIsRemembered)
{
    settings.setValue ("shouldMuteInput", false);
    start();
    auto* picker = new Picker (*holder);
    // Clicks count inputs from 0 and the stored text from 1, so index 2 is saved as "3".
    picker->clicked (2, {});
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "3");
    EXPECT_EQ (picker->getApplied().first, 2);
    play();
    EXPECT_NEAR (probe().last[0].load(), 0.3f, 1e-6f);
    EXPECT_NEAR (probe().last[1].load(), 0.3f, 1e-6f);

    picker->clicked (6, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "3+7");
    play();
    // Two inputs are averaged rather than added up: (0.3 + 0.7) / 2 = 0.5.
    EXPECT_NEAR (probe().last[0].load(), 0.5f * (0.3f + 0.7f), 1e-6f);

    // Valid indices run from 0 to 7, so 8 is the first one past the end.
    picker->clicked (8, {});
    picker->clicked (-1, {});
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "3+7") << "clicks outside the device's inputs do nothing";

    // A plain click replaces the pair with input 3 alone, so the restarted holder is expected to
    // play 0.3 and not the 0.5 of the pair.
    picker->clicked (2, {});
    // The picker goes before the holder, and the old holder before start() makes the next one.
    delete picker;
    holder = nullptr;
    start();
    EXPECT_EQ (device().activeIns.countNumberOfSetBits(), 8) << "the enabled inputs came back from the saved device state";
    picker = new Picker (*holder);
    play();
    EXPECT_NEAR (probe().last[0].load(), 0.3f, 1e-6f);
}

TEST_F (HolderFixture, StoredInputsThatAreDisabledFallBackWithoutRewritingTheSetting)
{
    settings.setValue ("shouldMuteInput", false);
    // The stored selection alone makes the device a known one. No device state is saved with it,
    // so just the first two inputs are open and input 6 is not among them.
    settings.setValue ("inputOf Eight In", "6");
    start();
    auto* picker = new Picker (*holder);
    EXPECT_EQ (picker->getActiveMask(), 0x3u) << "a known device keeps its enabled inputs";
    EXPECT_EQ (picker->getApplied().first, 0);
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "6");
    play();
    EXPECT_NEAR (probe().last[0].load(), 0.1f, 1e-6f);
}

TEST_F (HolderFixture, MutedInputsGiveTheProcessorSilence)
{
    start();  // the mute switch is on by default
    new Picker (*holder);
    play();
    EXPECT_EQ (probe().last[0].load(), 0.0f);
}

TEST_F (HolderFixture, MetersHoldTheInputPeaksAndDecay)
{
    settings.setValue ("shouldMuteInput", false);
    start();
    auto* picker = new Picker (*holder);
    device().pump (256);
    // The first tick takes the peaks of the block just played. No block follows before the second
    // tick, so the held level falls by the factor 0.85, from 0.5 to 0.425.
    picker->tick();
    EXPECT_NEAR (dunmere::standaloneInputs::heldLevel (4), 0.5f, 1e-6f);
    EXPECT_NEAR (dunmere::standaloneInputs::heldLevel (7), 0.8f, 1e-6f);
    picker->tick();
    EXPECT_NEAR (dunmere::standaloneInputs::heldLevel (4), 0.5f * 0.85f, 1e-6f) << "the peak was taken by the first look";
    // Meter indices end at 63; one past the end reads as silence.
    EXPECT_EQ (dunmere::standaloneInputs::heldLevel (64), 0.0f);
}

// The picker's block work on the audio thread: no allocation, no lock.
TEST_F (HolderFixture, RoutingIsRealtimeSafe)
{
    settings.setValue ("shouldMuteInput", false);
    start();
    auto* picker = new Picker (*holder);
    picker->clicked (2, {});
    // All buffers and pointer lists are allocated before the guarded call, so that only the
    // picker's own work is measured.
    std::vector<std::vector<float>> ins (8, std::vector<float> (256, 0.25f)), outs (2, std::vector<float> (256));
    std::vector<const float*> in;
    for (auto& v : ins)
        in.push_back (v.data());
    float* out[2] = { outs[0].data(), outs[1].data() };
    QV_EXPECT_REALTIME_SAFE (for (int b = 0; b < 16; ++b) picker->process (in.data(), 8, out, 2, 256));
    // The last sample of the last block, 4096 samples in, is past any glide from the earlier
    // route.
    EXPECT_FLOAT_EQ (outs[0][255], 0.25f);
}

TEST_F (HolderFixture, MenuGetsTheListAndItsHint)
{
    settings.setValue ("shouldMuteInput", false);
    start();
    auto* picker = new Picker (*holder);
    juce::PopupMenu menu;
    picker->addTo (menu);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, Picker::listItemId);
    ASSERT_NE (it.getItem().customComponent, nullptr);
    int w = 0, h = 0;
    it.getItem().customComponent->getIdealSize (w, h);
    EXPECT_EQ (w, 176);
    EXPECT_EQ (h, 8 * 28 + 48);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, Picker::hintItemId);
    EXPECT_FALSE (it.getItem().isEnabled);
    EXPECT_TRUE (it.getItem().text.startsWith ("Shift-click adds a second input"));
}

TEST (InputPickerWithoutHolder, ReportsNoInputs)
{
    // Relies on the fixture's teardown having destroyed each earlier holder.
    ASSERT_EQ (StandalonePluginHolder::getInstance(), nullptr);
    EXPECT_EQ (dunmere::standaloneInputs::ensureInputPicker(), nullptr);
}

// With the amp processor: its input choice "both" gives a new device 1+2 for one amp and 1/2
// for two; its "Stereo" mode plays the two-amp selection.
TEST_F (HolderFixture, AmpProcessorChoosesOneOrTwoAmpSelections)
{
    settings.setValue ("shouldMuteInput", false);
    StandalonePluginHolder::Setup setup;
    setup.settings = &settings;  // the plug-in's own factory makes the amp processor
    setup.configureDevices = [this] (juce::AudioDeviceManager& dm) {
        auto t = std::make_unique<satest::PumpedType>();
        type = t.get();
        dm.addAudioDeviceType (std::move (t));
    };
    holder = std::make_unique<StandalonePluginHolder> (std::move (setup));
    auto* amp = dynamic_cast<dunmere::AmpProcessor*> (holder->processor.get());
    ASSERT_NE (amp, nullptr);
    EXPECT_EQ (amp->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    auto* stereo = amp->findParameter ("stereo_mode");
    ASSERT_NE (stereo, nullptr);
    // Set before the picker is made, so that it starts with the one-amp selection. The host call
    // takes a value from 0 to 1, hence the conversion.
    stereo->setValueNotifyingHost (stereo->convertTo0to1 (0.0f));

    auto* picker = new Picker (*holder);
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "1+2");
    EXPECT_EQ (settings.getValue ("inputOf Eight In (STEREO)"), "1/2");
    EXPECT_EQ (picker->getActiveMask(), 0xffu);
    EXPECT_FALSE (picker->usesTwoAmps());
    EXPECT_EQ (dunmere::standaloneInputs::selectionText (picker->getApplied()), "IN 1 + 2");

    stereo->setValueNotifyingHost (stereo->convertTo0to1 (1.0f));
    // Makes the picker read the changed mode and switch to the selection under the "(STEREO)" key.
    picker->rebuild();
    ASSERT_TRUE (picker->usesTwoAmps());
    EXPECT_EQ (dunmere::standaloneInputs::selectionText (picker->getApplied()), "IN 1, 2");
    picker->clicked (3, {});
    EXPECT_EQ (settings.getValue ("inputOf Eight In (STEREO)"), "4/2");
    picker->clicked (5, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (settings.getValue ("inputOf Eight In (STEREO)"), "4/6");
    EXPECT_EQ (settings.getValue ("inputOf Eight In"), "1+2") << "the one-amp selection is kept";
    // The selection 4/6 packed from 0-based inputs: mode 2, then 3 for the left amp and 5 for the
    // right one.
    EXPECT_EQ (picker->getRouter().getRouteWord(), 0x020305);

    juce::PopupMenu menu;
    picker->addTo (menu);
    juce::PopupMenu::MenuItemIterator it (menu);
    // The second next() moves on from the list to the hint, whose text depends on the two-amp
    // state.
    ASSERT_TRUE (it.next() && it.next());
    EXPECT_EQ (it.getItem().text, "Click: the left amp's input, Shift-click: the right one's");
}
