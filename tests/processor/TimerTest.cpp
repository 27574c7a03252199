/*
 * Runs an AmpProcessor without a host by calling processBlock and timerCallback by hand, so time
 * passes in counted ticks. The tuner tests feed it a sine and a clock of their own, and the
 * restore tests carry a saved state from one processor to another while a DeviceShelf decides
 * which devices exist. The undo test watches a workspace's history as edits settle. Order matters
 * throughout: whether a tick falls before or after a parameter change decides what the processor
 * records about it.
 */
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include "appkit/SettingsStore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using dunmere::AmpProcessor;
using dunmere::TunerReadout;

// setValueNotifyingHost takes a value from 0 to 1, so the plain value is converted first; plainOf
// goes the other way. A failed ASSERT in a helper leaves only the helper, and the calling test
// carries on.
void setPlain (AmpProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.findParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

float plainOf (AmpProcessor& p, const juce::String& id)
{
    auto* param = p.findParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

// Drives the processor in 30 ms steps of audio, each followed by one timer tick.
class TimerDrive
{
public:
    // The clock callback holds a pointer to this object, so the drive must stay where it is and
    // outlive any tick that reads the clock.
    explicit TimerDrive (AmpProcessor& processor) : p (processor)
    {
        p.prepareToPlay (rate, block);
        p.setTunerClock ([this] { return now; });
    }

    void run (int ticks, float hz, float amplitude)
    {
        juce::MidiBuffer midi;
        for (int t = 0; t < ticks; ++t)
        {
            // 1440 / 480 gives three blocks, 30 ms of audio at 48 kHz, the same amount the clock
            // moves on per tick.
            for (int b = 0; b < tickSamples / block; ++b)
            {
                juce::AudioBuffer<float> buffer (2, block);
                // sample keeps counting across blocks and across calls to run, so the sine has no
                // phase jump at a block edge that could disturb the pitch reading.
                for (int i = 0; i < block; ++i, ++sample)
                {
                    const float x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * sample / rate);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }
                p.processBlock (buffer, midi);
            }
            // The clock moves before the tick, so the timer sees the time at which the audio just
            // processed ended.
            now += 30;
            p.timerCallback();
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 480, tickSamples = 1440;

private:
    AmpProcessor& p;
    std::uint32_t now = 1000;
    std::int64_t sample = 0;
};

// The tuner display mode is a per-product preference kept in memory; tests put it back.
struct DisplayMode
{
    explicit DisplayMode (int mode) : value (corvanel::appkit::tunerDisplayRef (dunmere::kitFacts (dunmere::quorvelaProduct())))
    {
        // value is a reference to the preference itself, so the old mode has to be read before the
        // new one is written.
        saved = value;
        value = mode;
    }
    ~DisplayMode() { value = saved; }
    int& value;
    int saved;
};

// A device whose first knob has two positions and whose second has three.
void addDevice (qvtest::DeviceShelf& shelf, const juce::String& name)
{
    // json::array is spelled out because nlohmann may take nested braces alone for an object.
    const nlohmann::json files = nlohmann::json::array ({ { { "file", "a.neural" } } });
    const nlohmann::json tones = nlohmann::json::array ({ qvtest::steppedTone ("one", { "Off", "On" }),
                                                         qvtest::steppedTone ("voice", { "Lo", "Mid", "Hi" }) });
    shelf.addRig (name, qvtest::rigOf (name.toStdString(), files, {}, tones), { { "a.neural", qvtest::identityCapture() } });
}

// Saves a state with the given device at index 1, behind Alpha. The shelf and the source processor
// end with the function and only the bytes are returned, so each test sets up its own list of
// devices to restore against.
juce::MemoryBlock savedStateWithDevice (const juce::String& device)
{
    qvtest::DeviceShelf shelf;
    addDevice (shelf, "Alpha");
    addDevice (shelf, device);
    auto source = qvtest::makeAmpProcessor();
    // This tick has to come before the edits: a device chosen before any tick is saved without its
    // name, and the restore tests need the name.
    source->timerCallback();
    setPlain (*source, "preamp_device", 1.0f);
    // The knob has two positions, so 0.7 lies nearest to the second, On. The 1.0 below is the last
    // of three positions, Hi.
    setPlain (*source, "preamp_meas1", 0.7f);
    setPlain (*source, "preamp_meas2", 1.0f);
    source->timerCallback();
    EXPECT_EQ (source->getParameterTree().state.getProperty ("preamp_device_dev").toString(), device);
    EXPECT_EQ (source->getParameterTree().state.getProperty ("preamp_meas2_pos").toString(), "Hi");
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}
} // namespace

TEST (ProcessorTimer, ShowsASteady110HzToneAsAHeldA2AndLetsItGoInSilence)
{
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        // Declared before the processor, so the mode is set when the processor is built and put
        // back after it is gone.
        DisplayMode display (mode);
        auto p = qvtest::makeAmpProcessor();
        setPlain (*p, "tuner_on", 1.0f);
        // The tuner takes readings only while an editor exists, so one is created although nothing
        // is drawn.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TimerDrive drive (*p);

        // 100 ticks are 3 seconds of tone. 110 Hz lies two octaves below 440, so the note is 69 -
        // 24 = 45.
        drive.run (100, 110.0f, 0.3f);
        const auto& readout = p->getTunerReadout();
        EXPECT_NEAR (readout.shownFrequency(), 110.0f, 0.2f);
        EXPECT_NEAR (readout.shownCents(), 0.0f, 3.0f);
        EXPECT_EQ (readout.state(), TunerReadout::held);
        EXPECT_EQ (readout.note(), 45);
        EXPECT_EQ (p->isStrobeActive(), mode == 1);
        EXPECT_EQ (p->isAnalysisShown(), mode == 2);
        if (mode == 1)
        {
            const auto& strobe = p->getTunerAnalysis().strobeFor (TimerDrive::rate);
            EXPECT_EQ (strobe.note(), 45);
            // The target is the note's exact frequency, 440 / 4, not the measured one, which is
            // why the tolerance can be so tight.
            EXPECT_NEAR (strobe.targetHz(), 110.0, 1.0e-6);
            EXPECT_GT (strobe.samplesConsumed(), 0);
        }

        // 300 ms of silence ends the hold; the next 900 ms also clear the frequency and the note.
        drive.run (10, 110.0f, 0.0f);
        EXPECT_EQ (readout.state(), TunerReadout::idle);
        drive.run (30, 110.0f, 0.0f);
        EXPECT_EQ (readout.shownFrequency(), 0.0f);
        EXPECT_EQ (readout.note(), 0);
        // JUCE expects the processor to be told before the editor is destroyed, so that it drops
        // its pointer to it.
        p->editorBeingDeleted (editor.get());
        editor.reset();
    }
}

TEST (ProcessorTimer, WithTheEditorClosedTheTunerReadsNothing)
{
    DisplayMode display (1);
    auto p = qvtest::makeAmpProcessor();
    setPlain (*p, "tuner_on", 1.0f);
    TimerDrive drive (*p);
    drive.run (40, 110.0f, 0.3f);
    EXPECT_EQ (p->getTunerReadout().readingCount(), 0);
    EXPECT_EQ (p->getTunerReadout().shownFrequency(), 0.0f);
    // The strobe flag is on even without an editor; only the readings stay away.
    EXPECT_TRUE (p->isStrobeActive());
}

TEST (TunerReadout, KeepsTwentyReadingsAndRestartsAfterAGap)
{
    TunerReadout r;
    std::uint32_t t = 0;
    // The readings run from 100 to 120. Only 20 fit, so 100 drops out and reading 0 is 101;
    // element 10 of the sorted list is 111.
    for (int i = 0; i < 21; ++i, t += 30)
        r.update (t, 100.0f + (float) i, -1.0f, 440.0f);
    ASSERT_EQ (r.readingCount(), 20);
    EXPECT_EQ (r.reading (0), 101.0f);
    EXPECT_EQ (r.reading (19), 120.0f);
    EXPECT_EQ (r.shownFrequency(), 111.0f); // the median: element count/2 of the sorted list

    // The last reading was at 600 and t is now 630, so the gap is 230 ms. The old readings are
    // dropped, and 220 shows at once instead of being lost in a median.
    r.update (t + 200, 220.0f, -1.0f, 440.0f); // more than 100 ms since the last reading
    EXPECT_EQ (r.readingCount(), 1);
    EXPECT_EQ (r.shownFrequency(), 220.0f);

    r.update (t + 500, 0.0f, -1.0f, 440.0f);
    EXPECT_EQ (r.shownFrequency(), 220.0f); // a short silence keeps it
    // A frequency of zero means no pitch. At t + 500 the last reading is 300 ms old and still
    // shown; here it is 701 ms old and is cleared.
    r.update (t + 901, 0.0f, -1.0f, 440.0f);
    EXPECT_EQ (r.readingCount(), 0);
    EXPECT_EQ (r.shownFrequency(), 0.0f);
}

TEST (ProcessorTimer, TuningSettingsAreClampedAndAZeroReferenceIs440)
{
    auto p = qvtest::makeAmpProcessor();
    // A reference into a setting that outlives this processor, hence the saved copy that is
    // written back at the end.
    auto& reference = corvanel::appkit::tunerReferenceHzRef (dunmere::kitFacts (p->getProduct()));
    const int saved = reference;
    for (const int setting : { 0, 432, 442 })
    {
        reference = setting;
        // A changed setting reaches the processor on its next tick, not at the assignment.
        p->timerCallback();
        EXPECT_EQ (p->getTunerReference(), setting > 0 ? setting : 440) << setting;
        EXPECT_GE (p->getTunerStringCount(), 1);
        EXPECT_LE (p->getTunerStringCount(), 6);
    }
    reference = saved;
}

TEST (DeviceRestore, ALateDeviceIsSelectedWithinTheWindowWithItsKnobs)
{
    const auto state = savedStateWithDevice ("Late Amp");
    qvtest::DeviceShelf shelf;
    addDevice (shelf, "Alpha");
    auto p = qvtest::makeAmpProcessor();
    auto& block = p->getCapturedBlock();
    p->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_GT (p->getRestoreTicksLeft(), 0);

    // The window is 150 ticks long, so after 100 the search is still on, and the stored name must
    // not have been replaced by Alpha, the only device present.
    for (int i = 0; i < 100; ++i)
        p->timerCallback();
    EXPECT_GT (p->getRestoreTicksLeft(), 0);
    EXPECT_EQ (p->getParameterTree().state.getProperty ("preamp_device_dev").toString(), "Late Amp");

    EXPECT_EQ (block.missingDeviceName(), "Late Amp");
    EXPECT_TRUE (block.isMuted()) << "nothing plays under the missing device's name";

    // Late Amp was saved at index 1, but with Beta ahead of it the list now has it at 2. Expecting
    // 2 shows that the name decides and not the saved index.
    addDevice (shelf, "Beta");
    addDevice (shelf, "Late Amp");
    // A single tick finds the device, selects it, restores its knobs and closes the window.
    p->timerCallback();
    EXPECT_EQ (p->getRestoreTicksLeft(), 0);
    EXPECT_EQ (plainOf (*p, "preamp_device"), 2.0f);
    EXPECT_EQ (block.selectedDevice(), 2);
    EXPECT_EQ (plainOf (*p, "preamp_meas1"), 1.0f); // "On", the nearest to 0.7 when saved
    EXPECT_EQ (plainOf (*p, "preamp_meas2"), 1.0f);
    EXPECT_EQ (p->getParameterTree().state.getProperty ("preamp_device_dev").toString(), "Late Amp");
    EXPECT_EQ (block.currentDeviceName(), "Late Amp");
    EXPECT_EQ (block.missingDeviceName(), "");
}

// A state whose device and knobs were chosen before any tick holds no names. Restored, it saves
// as it came in: whether the new processor's timer ran before the restore or not, and however
// many ticks follow.
TEST (DeviceRestore, ARestoredStateSavesAsItCameInWhateverTheTimerDidFirst)
{
    qvtest::DeviceShelf shelf;
    addDevice (shelf, "Alpha");
    addDevice (shelf, "Beta");
    juce::MemoryBlock state;
    {
        auto source = qvtest::makeAmpProcessor();
        // Set before the first tick, unlike in savedStateWithDevice, so the state ends up without
        // a device name.
        setPlain (*source, "preamp_device", 1.0f);
        setPlain (*source, "preamp_meas1", 1.0f);
        for (int i = 0; i < 5; ++i)
            source->timerCallback();
        ASSERT_FALSE (source->getParameterTree().state.hasProperty ("preamp_device_dev"));
        source->getStateInformation (state);
    }
    for (const int ticksBefore : { 0, 1, 3 })
    {
        SCOPED_TRACE (ticksBefore);
        auto p = qvtest::makeAmpProcessor();
        for (int i = 0; i < ticksBefore; ++i)
            p->timerCallback();
        p->setStateInformation (state.getData(), (int) state.getSize());
        for (int i = 0; i < 20; ++i)
        {
            p->timerCallback();
            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            // The comparison covers all bytes and runs after each tick, so a name written even
            // once by the timer's bookkeeping fails here.
            ASSERT_EQ (saved, state) << "after tick " << i;
        }
        // Without a name in the state, index 1 alone picks the device.
        EXPECT_EQ (p->getCapturedBlock().currentDeviceName(), "Beta");

        // A choice made after the restore is named.
        setPlain (*p, "preamp_device", 0.0f);
        // One tick selects the device and a later one names it, so a single tick would not be
        // enough.
        for (int i = 0; i < 3; ++i)
            p->timerCallback();
        EXPECT_EQ (p->getParameterTree().state.getProperty ("preamp_device_dev").toString(), "Alpha");
    }
}

TEST (DeviceRestore, AnIndexPastTheListComesBackAsSavedWhenItPlaysTheNamedDevice)
{
    qvtest::DeviceShelf shelf;
    addDevice (shelf, "Alpha");
    addDevice (shelf, "Beta");
    juce::MemoryBlock state;
    {
        auto source = qvtest::makeAmpProcessor();
        source->timerCallback();
        setPlain (*source, "preamp_device", 100.0f); // past the list: the first device plays
        source->timerCallback();
        EXPECT_EQ (source->getParameterTree().state.getProperty ("preamp_device_dev").toString(), "Alpha");
        source->getStateInformation (state);
    }
    auto p = qvtest::makeAmpProcessor();
    p->setStateInformation (state.getData(), (int) state.getSize());
    // The count is bounded by the full window, so a restore that never finishes fails the next
    // check instead of looping forever.
    for (int i = 0; i < 150 && p->getRestoreTicksLeft() > 0; ++i)
        p->timerCallback();
    EXPECT_EQ (p->getRestoreTicksLeft(), 0);
    // The value stays at 100 although Alpha sits at index 0: the device it plays already has the
    // saved name, so the parameter is not rewritten.
    EXPECT_EQ (plainOf (*p, "preamp_device"), 100.0f);
    EXPECT_EQ (p->getCapturedBlock().currentDeviceName(), "Alpha");
}

TEST (DeviceRestore, AMissingDeviceKeepsItsNameAndTheUserMayOverrideIt)
{
    const auto state = savedStateWithDevice ("Gone Amp");
    for (const bool userMoves : { false, true })
    {
        SCOPED_TRACE (userMoves ? "user moves the device" : "device never appears");
        qvtest::DeviceShelf shelf;
        addDevice (shelf, "Alpha");
        auto p = qvtest::makeAmpProcessor();
        p->setStateInformation (state.getData(), (int) state.getSize());
        const auto& tree = p->getParameterTree().state;

        if (userMoves)
        {
            // The restored value is 1 and stays 1 while the device is missing, so moving to 0 is a
            // real change the next tick can tell from the restore.
            p->timerCallback();
            setPlain (*p, "preamp_device", 0.0f);
            p->timerCallback(); // selects it
            p->timerCallback(); // names it
            // The user's move ends the search early, and the missing name is dropped with it.
            EXPECT_EQ (p->getRestoreTicksLeft(), 0);
            EXPECT_EQ (tree.getProperty ("preamp_device_dev").toString(), "Alpha");
            EXPECT_EQ (p->getCapturedBlock().currentDeviceName(), "Alpha");
            EXPECT_EQ (p->getCapturedBlock().missingDeviceName(), "");
            continue;
        }
        // 149 of 150 ticks leave exactly one, which pins the length of the window.
        for (int i = 0; i < 149; ++i)
            p->timerCallback();
        EXPECT_EQ (p->getRestoreTicksLeft(), 1);
        p->timerCallback();
        EXPECT_EQ (p->getRestoreTicksLeft(), 0);
        // Ticks after the window has closed must not put Alpha's name in either; the state keeps
        // Gone Amp and index 1, although the list holds a single device.
        for (int i = 0; i < 20; ++i)
            p->timerCallback();
        EXPECT_EQ (tree.getProperty ("preamp_device_dev").toString(), "Gone Amp");
        EXPECT_EQ (plainOf (*p, "preamp_device"), 1.0f);
        EXPECT_EQ (p->getCapturedBlock().missingDeviceName(), "Gone Amp");
    }
}

TEST (ProcessorTimer, PlainEditsBecomeUndoStepsOnceTheySettle)
{
    auto p = qvtest::makeAmpProcessor();
    for (int i = 0; i < 20; ++i)
        p->timerCallback(); // the start's own bookkeeping (device names) is no edit
    auto& ws = p->getWorkspace();
    // A reference to the active slot's history, so the checks below see each undo and redo as it
    // happens.
    const auto& history = ws.history (ws.active());
    ASSERT_TRUE (history.undo.empty());
    const auto gainIn = [] (const juce::ValueTree& tree) {
        return (float) tree.getChildWithProperty ("id", "preamp_gain")["value"];
    };
    const float start = plainOf (*p, "preamp_gain");

    // A drag: a new value every tick records nothing until the knob rests.
    for (int i = 1; i <= 15; ++i)
    {
        setPlain (*p, "preamp_gain", start + 0.1f * (float) i);
        p->timerCallback();
    }
    EXPECT_TRUE (history.undo.empty());
    // The count starts once the value rests. All 15 steps of the drag then become one entry, and
    // that entry holds the tree from before the drag, so its gain is start.
    for (int i = 0; i < dunmere::Workspace::settleTicks + 1; ++i)
        p->timerCallback();
    ASSERT_EQ (history.undo.size(), 1u);
    EXPECT_NEAR (gainIn (history.undo.back().tree), start, 0.01f);
    EXPECT_EQ (history.undo.back().kind, dunmere::Workspace::plainEdit);

    setPlain (*p, "reverb_mix", 42.0f);
    for (int i = 0; i < dunmere::Workspace::settleTicks + 2; ++i)
        p->timerCallback();
    ASSERT_EQ (history.undo.size(), 2u);

    // Undo follows the steps back, redo forward again.
    ASSERT_TRUE (ws.undo());
    // The first undo takes back only the reverb change; the gain keeps the end of the drag, 15
    // steps of 0.1 above start.
    EXPECT_NE (plainOf (*p, "reverb_mix"), 42.0f);
    EXPECT_NEAR (plainOf (*p, "preamp_gain"), start + 1.5f, 0.01f);
    ASSERT_TRUE (ws.undo());
    EXPECT_NEAR (plainOf (*p, "preamp_gain"), start, 0.01f);
    EXPECT_FALSE (ws.undo());
    // Undo moves parameters too, so the test waits out the settle time again to show that those
    // moves are not recorded. A new entry would show up in the undo list here.
    for (int i = 0; i < dunmere::Workspace::settleTicks + 2; ++i)
        p->timerCallback();
    EXPECT_TRUE (history.undo.empty()) << "an undo is no new edit";
    // Two redos bring back both steps, and the third has nothing left and returns false.
    ASSERT_TRUE (ws.redo());
    ASSERT_TRUE (ws.redo());
    EXPECT_EQ (plainOf (*p, "reverb_mix"), 42.0f);
    EXPECT_FALSE (ws.redo());
}
