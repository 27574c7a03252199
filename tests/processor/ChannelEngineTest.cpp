/*
 * Drives a whole AmpProcessor to check that each amplifier channel keeps its own knobs and
 * cabinet, and that cabinets are synthesised, loaded, refused or restored as asked. A test changes
 * a parameter or calls the channel model, lets qvtest::settle finish the pending work, then
 * compares parameters, the live state's cab_ir_ properties, the cabinet source id and the playing
 * rig. An unchanged getCabIrSequence shows that no cabinet was installed in between. Channel 0 is
 * Clean and channel 1, the default, is Dirty. Tests that play the shipped rigs create a
 * FactoryContent before the processor.
 */
#include "AudioThreadGuard.h"
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include "processor/CabRequests.h"
#include "processor/ChannelEngine.h"
#include "processor/DataFolders.h"
#include "processor/FactoryIrs.h"
#include "processor/PresetFiles.h"
#include "processor/StateFormat.h"

#include "cabir/CabText.h"
#include "cabir/FactoryCabinets.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunmere;

namespace
{
// An unknown id gives NaN, which equals nothing and lies within no tolerance, so a mistyped id
// fails the comparison instead of passing as zero.
float plainOf (AmpProcessor& p, const char* id)
{
    auto* param = p.findParameter (id);
    return param == nullptr ? std::nanf ("") : param->convertFrom0to1 (param->getValue());
}

// Goes through the normalised 0..1 value and notifies listeners as a host change would. The ASSERT
// leaves only this helper on an unknown id; the calling test carries on with a recorded failure.
void setPlain (AmpProcessor& p, const char* id, float plain)
{
    auto* param = p.findParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Only for processors whose engine is the channel engine: the cast result is dereferenced
// unchecked. The reference is good for as long as the processor keeps that engine.
channels::Engine& engineOf (AmpProcessor& p) { return *dynamic_cast<channels::Engine*> (p.getEngine()); }

// The host moves the channel switch; the processor's timer reconciles it.
void hostSelectsChannel (AmpProcessor& p, int channel)
{
    // Only the parameter moves here. Calling sync() by hand does the reconciling at once, without
    // waiting for a timer tick, and settling then lets the channel's rig and cabinet arrive before
    // the caller looks.
    setPlain (p, "kestrine_channel", (float) channel);
    p.getEngine()->sync();
    qvtest::settle (p);
}

// A property that is not set reads as an empty string, so tests check for presence with
// isNotEmpty().
juce::String liveProperty (AmpProcessor& p, const char* name) { return p.getParameterTree().state[name].toString(); }

// The shipped factory folder, so that the channels play their rigs.
struct FactoryContent
{
    // The override is global, so this object must exist before the processor that reads the
    // factory folder. The second root names a folder that is not there, which leaves the build's
    // own folder as the one source. Declared first in a test, it is also destroyed last.
    FactoryContent() { overrideFactoryRoots (juce::File (QV_FACTORY_BUILD_DIR), juce::File ("/nonexistent")); }
    ~FactoryContent() { overrideFactoryRoots ({}, {}); }
};

// Empty when no pack is loaded, which is how a channel without its rig is recognised.
juce::String rigPlaying (AmpProcessor& p)
{
    const auto pack = p.getCapturedBlock().currentPack();
    return pack != nullptr ? pack->rigId : juce::String();
}

// The index is not checked, so n must lie within the guitar list. Different indices are used
// within a test so that one result can be told from another.
cabir::Cab guitarCab (int n) { return cabir::factoryCabinets (cabir::guitarKind)[(size_t) n].cab; }

// The tone knobs are the rig's: Bass (a knob of ten steps) first, Bright (an Off/On switch) last.
struct ChannelValues
{
    // Plain parameter values, not normalised by the host range. Bass runs from 0 to 1 in tenths,
    // so 0.8 is step 8; Bright is 0 or 1.
    float gain, bass, bright, reverbMix;
    int slot;
};

// Writes to whichever channel is playing, so select the channel first. Settling at the end lets
// the slot's cabinet land before the caller switches away.
void setChannelValues (AmpProcessor& p, const ChannelValues& v)
{
    setPlain (p, "preamp_gain", v.gain);
    setPlain (p, "preamp_meas1", v.bass);
    setPlain (p, "preamp_meas6", v.bright);
    setPlain (p, "reverb_mix", v.reverbMix);
    engineOf (p).channels().selectSlot (v.slot);
    qvtest::settle (p);
}

// Compares the same values at several levels: the parameters, the rig player's tone choices, the
// slot, the live state and the cabinet source. A switch that restored the knobs but not the sound
// would fail here.
void expectChannelValues (AmpProcessor& p, const ChannelValues& v, const char* rig)
{
    auto& model = engineOf (p).channels();
    EXPECT_NEAR (plainOf (p, "preamp_gain"), v.gain, 0.01f);
    EXPECT_NEAR (plainOf (p, "preamp_meas1"), v.bass, 0.001f);
    EXPECT_NEAR (plainOf (p, "preamp_meas6"), v.bright, 0.001f);
    // The rig plays them too, not only the knobs.
    const auto& tones = p.getRigPlayer().currentToneChoices();
    // The rig names its steps as whole numbers: 0.8 times 10 rounds to "8" and 0.2 to "2".
    // Rounding rather than truncating matters, as a float product just under 8 would otherwise
    // read "7". A missing control gives "", which matches no step.
    EXPECT_EQ (tones.count ("Bass") ? tones.at ("Bass") : "", std::to_string (std::lround (v.bass * 10.0f)));
    EXPECT_EQ (tones.count ("Bright") ? tones.at ("Bright") : "", v.bright > 0.5f ? "On" : "Off");
    EXPECT_NEAR (plainOf (p, "reverb_mix"), v.reverbMix, 0.01f);
    EXPECT_EQ (model.currentSlot(), v.slot);
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), model.slotName (v.slot)) << "the channel's cabinet plays";
    // The state holds the content key and the processor reports what is loaded. Matching them
    // proves that the recorded cabinet is the one in use.
    EXPECT_EQ (p.getCabIrSourceId(), "user:" + liveProperty (p, "cab_ir_user"));
    EXPECT_EQ (rigPlaying (p), rig);
}
} // namespace

TEST (ChannelEngine, SwitchingChannelsRestoresEachChannelsValuesAndCabinet)
{
    const FactoryContent factory;
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    ASSERT_EQ (p.getEngine()->currentChannel(), 1) << "Dirty is the default channel";
    auto& model = engineOf (p).channels();
    EXPECT_TRUE (p.getEngine()->usesCabinetSlots());
    EXPECT_EQ (model.slotCount(), 12);
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), model.slotName (0)) << "the default slot is synthesised at start";

    // The two sets differ in every field, so a value left over from the other channel is caught
    // whichever knob it sits on. Neither uses slot 0, the slot a new channel starts with.
    const ChannelValues dirty { 7.0f, 0.8f, 1.0f, 40.0f, 4 };
    const ChannelValues clean { 2.0f, 0.2f, 0.0f, 10.0f, 7 };
    setChannelValues (p, dirty);

    hostSelectsChannel (p, 0);
    ASSERT_EQ (p.getEngine()->currentChannel(), 0);
    // Clean has not been visited yet, so nothing set on Dirty may show: the mix is 15 and not
    // Dirty's 40, and the slot is 0 and not 4.
    EXPECT_NEAR (plainOf (p, "reverb_mix"), 15.0f, 0.01f) << "a channel never played takes its row's defaults";
    EXPECT_NEAR (plainOf (p, "preamp_meas1"), 0.5f, 0.001f) << "and its rig's: Bass at its middle";
    EXPECT_NEAR (plainOf (p, "preamp_meas6"), 0.0f, 0.001f) << "Bright off";
    EXPECT_EQ (model.currentSlot(), 0);
    EXPECT_EQ (rigPlaying (p), "quorvela-clean");
    setChannelValues (p, clean);

    hostSelectsChannel (p, 1);
    expectChannelValues (p, dirty, "quorvela-dirty");
    hostSelectsChannel (p, 0);
    expectChannelValues (p, clean, "quorvela-clean");

    // The editor's switch keeps the parameter in step, and the current channel is a no-op.
    const auto sequence = p.getCabIrSequence();
    // Clean is already playing. The call still returns true, but the unchanged sequence shows that
    // its cabinet was not installed a second time.
    EXPECT_TRUE (engineOf (p).selectChannel (0));
    qvtest::settle (p);
    EXPECT_EQ (p.getCabIrSequence(), sequence);
    // There are two channels, so index 5 becomes 1. The parameter has to follow the clamped index,
    // not the requested one, or the next sync would see a difference between switch and engine.
    EXPECT_TRUE (engineOf (p).selectChannel (5)) << "clamped to the last channel";
    EXPECT_EQ (p.findParameter ("kestrine_channel")->getCurrentValueAsText(), "Dirty");
    qvtest::settle (p);
    expectChannelValues (p, dirty, "quorvela-dirty");
}

TEST (ChannelEngine, EachChannelsKnobsAreItsRigsToneControls)
{
    const FactoryContent factory;
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    auto& model = engineOf (p).channels();
    const juce::StringArray names { "Bass", "Middle", "Treble", "Presence", "Depth", "Bright" };
    for (int channel = 0; channel < model.rows(); ++channel)
    {
        SCOPED_TRACE (channel);
        // The order matters as well as the names: knob k maps to the parameter preamp_meas(k + 1),
        // so Bass is preamp_meas1 and Bright preamp_meas6.
        EXPECT_EQ (model.knobNames (channel), names);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (model.measurementId (channel, k), "preamp_meas" + juce::String (k + 1));
        // Index 6 is one past the six knobs and yields an empty id rather than a parameter that
        // does not belong to the rig.
        EXPECT_EQ (model.measurementId (channel, 6), "");
        // Knob defaults: the rig's fitted middle for the knobs, the switch at its default "Off".
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ (model.channelDefault (channel, "preamp_meas" + juce::String (k + 1)), 0.5f);
        EXPECT_FLOAT_EQ (model.channelDefault (channel, "preamp_meas6"), 0.0f);
    }
    // Each channel keeps its own knobs; the amp EQ is one for both.
    for (int k = 1; k <= 6; ++k)
        EXPECT_TRUE (model.storedIds().contains ("preamp_meas" + juce::String (k)));
    // An id in storedIds is remembered per channel and changes with the switch. The EQ must stay
    // out of that list, or switching channels would move a control that both share.
    EXPECT_FALSE (model.storedIds().contains ("preamp_eq_lo_db"));
}

TEST (ChannelEngine, AChannelStartsAtItsRigsSwitchesAndAMissingRigPlaysNoOtherDevice)
{
    // The Clean channel's rig starts its switch at "Off", the second choice; the Dirty
    // channel's rig is not installed, another device is.
    qvtest::DeviceShelf shelf;
    // Alpha is the bait: an installed device that a careless fall-back could pick when the Dirty
    // rig is not found.
    shelf.addCapture ("Alpha", qvtest::identityCapture());
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::pair<juce::String, std::string>> contents;
    // One capture for each Drive setting, so both choices of the switch have a file to play. The
    // loop order gives the files "driveOn.neural" and "driveOff.neural".
    for (const char* drive : { "On", "Off" })
    {
        const std::string file = std::string ("drive") + drive + ".neural";
        files.push_back ({ { "file", file }, { "settings", { { "Drive", drive } } } });
        contents.emplace_back (file, qvtest::identityCapture());
    }
    auto rig = qvtest::rigOf ("Clean", files,
                              nlohmann::json::array ({ { { "name", "Drive" }, { "role", "boost" }, { "values", { "On", "Off" } } } }));
    // The channel looks its rig up by this id, so the id the helper gave is replaced by the one
    // Clean asks for.
    rig["rig_id"] = "quorvela-clean";
    shelf.addRig ("clean", rig, contents);

    auto p = qvtest::makeAmpProcessor();
    p->prepareToPlay (48000.0, 256);
    hostSelectsChannel (*p, 0);
    EXPECT_EQ (rigPlaying (*p), "quorvela-clean");
    // The choices are listed as "On", "Off", so the plain value is an index: 0 is On and 1 is Off.
    // A value of 1 therefore means that the switch is off.
    EXPECT_EQ (plainOf (*p, "preamp_sel1"), 1.0f) << "a channel never played starts at its rig's default";

    hostSelectsChannel (*p, 1);
    // With its rig missing the channel loads no pack, reports the wanted rig id as the missing
    // device and mutes. Playing Alpha instead would give the user a different amplifier without
    // saying so.
    EXPECT_EQ (rigPlaying (*p), "") << "not Alpha";
    EXPECT_EQ (p->getCapturedBlock().missingDeviceName(), "quorvela-dirty");
    EXPECT_TRUE (p->getCapturedBlock().isMuted());

    // The mute belongs to the missing rig, not to the processor: returning to a channel whose rig
    // is installed must lift it.
    hostSelectsChannel (*p, 0);
    EXPECT_EQ (rigPlaying (*p), "quorvela-clean");
    EXPECT_FALSE (p->getCapturedBlock().isMuted());
}

TEST (ChannelEngine, AStateWithoutChannelDataGetsTheTreeAndOnlyTheStandingDefaults)
{
    auto source = qvtest::makeAmpProcessor();
    qvtest::settle (*source);
    // All three are moved away from the values a fresh start would give, so that after loading it
    // is plain which were reset and which came from the state.
    setPlain (*source, "reverb_on", 0.0f);
    setPlain (*source, "tuner_on", 0.0f);
    setPlain (*source, "cab_hpf_hz", 200.0f);
    auto live = source->copyLiveState (false);
    // Removing the engine's own child leaves a state with parameters but no channel memory, which
    // is the case under test.
    live.removeChild (live.getChildWithName ("QuorvelaAmp"), nullptr);
    const auto block = state::writeContainer (live);

    auto target = qvtest::makeAmpProcessor();
    qvtest::settle (*target);
    target->setStateInformation (block.getData(), (int) block.getSize());
    qvtest::settle (*target);
    target->getEngine()->sync();
    EXPECT_TRUE (target->getParameterTree().state.getChildWithName ("QuorvelaAmp").isValid());
    // The saved 0 for the reverb and 200 for the high-pass are replaced by 1 and 80, while the
    // tuner's saved 0 survives. Resetting every parameter would pass the first two checks and fail
    // the third.
    EXPECT_EQ (plainOf (*target, "reverb_on"), 1.0f) << "switched on again";
    EXPECT_EQ (plainOf (*target, "cab_hpf_hz"), 80.0f);
    EXPECT_EQ (plainOf (*target, "tuner_on"), 0.0f) << "only a fresh start switches the tuner on";
}

TEST (CabinetRequests, DefinitionsThatDoNotParseChangeNothing)
{
    auto processor = qvtest::makeAmpProcessor();
    qvtest::settle (*processor);
    auto& model = engineOf (*processor).channels();
    const auto from = liveProperty (*processor, "cab_ir_from");
    const auto key = liveProperty (*processor, "cab_ir_user");
    const auto sequence = processor->getCabIrSequence();
    ASSERT_TRUE (key.isNotEmpty());
    // From nothing at all to nearly right: empty text, plain words, a header without a cabinet,
    // and a definition whose blend of 7 is refused. The last shows that one bad value rejects the
    // whole text rather than being clamped.
    for (const char* text : { "", "not a cabinet", "cabir = 1\n", "cabir = 1\nbox = \"4x12\"\nblend = 7\n" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (model.setCabinetText (text));
        qvtest::settle (*processor);
        EXPECT_EQ (liveProperty (*processor, "cab_ir_from"), from);
        EXPECT_EQ (liveProperty (*processor, "cab_ir_user"), key);
        EXPECT_EQ (processor->getCabIrSequence(), sequence);
    }
    // False therefore means that no synthesis was requested, which covers a repeat of the current
    // cabinet as well as text that does not parse.
    EXPECT_FALSE (model.setCabinetText (model.slotText (model.currentSlot()))) << "the cabinet in play is not asked again";
}

TEST (CabinetRequests, OnlyTheNewestCurrentRequestIsApplied)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);

    // Two in a row: the first is skipped or dropped, only the second lands.
    struct Counter final : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            // Counts changes to the cabinet's origin alone. Cabinets 2 and 5 have different texts,
            // so if both results were applied the count would be 2.
            changes += id == juce::Identifier ("cab_ir_from") ? 1 : 0;
        }
        int changes = 0;
    } counter;
    p.getParameterTree().state.addListener (&counter);
    p.requestCabSynth (guitarCab (2), false);
    p.requestCabSynth (guitarCab (5), false);
    qvtest::settle (p);
    // Removed before the later steps, which also change the origin, and before the counter goes
    // out of scope.
    p.getParameterTree().state.removeListener (&counter);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (liveProperty (p, "cab_ir_from"), cabText (guitarCab (5)));
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), cabNameOf (guitarCab (5)));

    // A user IR chosen while a synthesis runs wins over its result.
    const auto file = juce::File::createTempFile (".wav");
    const auto bytes = qvtest::wavBytes (qvtest::decayingIr (0.2));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    // There must be no settling between this request and the file choice. The synthesis is still
    // pending when the file is taken, so its result arrives late and has to be discarded.
    p.requestCabSynth (guitarCab (8), false);
    ASSERT_TRUE (p.useUserIrFile (file).wasOk());
    qvtest::settle (p);
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), file.getFileNameWithoutExtension());
    EXPECT_EQ (p.getCabIrSourceId(), "user:" + liveProperty (p, "cab_ir_user"));
    EXPECT_EQ (engineOf (p).channels().userIrName(), file.getFileNameWithoutExtension());

    // A live result plays at once and leaves the recorded choice alone.
    p.requestCabSynth (guitarCab (1), true);
    qvtest::settle (p);
    const auto liveId = p.getCabIrSourceId();
    EXPECT_TRUE (liveId.startsWith ("live:"));
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), file.getFileNameWithoutExtension()) << "live results leave the state";
    file.deleteFile();

    // A completion posted after the processor went is dropped.
    p.requestCabSynth (guitarCab (3), false);
    // The request is still pending when the processor is destroyed; p must not be used from here
    // on. Draining the message queue afterwards gives a late completion its chance to run, and the
    // test passes if it touches nothing of the dead processor.
    processor.reset();
    for (int i = 0; i < 100; ++i)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}

TEST (CabinetRequests, ARestoredDrawnCabinetWithoutItsBytesIsSynthesisedAgain)
{
    auto source = qvtest::makeAmpProcessor();
    qvtest::settle (*source);
    engineOf (*source).channels().selectSlot (3);
    qvtest::settle (*source);
    auto live = source->copyLiveState (false);
    const auto text = live["cab_ir_from"].toString();
    // The origin text is all that the target will have to work from, so it must be a cabinet
    // definition that can be drawn again, not a file name.
    ASSERT_TRUE (parseCabState (text).has_value());
    live.removeProperty ("cab_ir_user", nullptr); // as a state from a machine that did not embed it
    const auto block = state::writeContainer (live);

    auto target = qvtest::makeAmpProcessor();
    qvtest::settle (*target);
    target->setStateInformation (block.getData(), (int) block.getSize());
    qvtest::settle (*target);
    EXPECT_EQ (liveProperty (*target, "cab_ir_from"), text);
    EXPECT_EQ (liveProperty (*target, "cab_ir_name"), engineOf (*target).channels().slotName (3));
    // A new key shows that the bytes were made again on loading; the source id check then shows
    // that they are also what plays.
    ASSERT_TRUE (liveProperty (*target, "cab_ir_user").isNotEmpty());
    EXPECT_EQ (target->getCabIrSourceId(), "user:" + liveProperty (*target, "cab_ir_user"));
}

TEST (CabinetRequests, UserIrFilesThatCannotPlayAreRefusedAndTheCabinetKept)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    const auto key = liveProperty (p, "cab_ir_user");
    const auto sequence = p.getCabIrSequence();

    const auto folder = juce::File::createTempFile ("irs");
    folder.createDirectory();
    const auto write = [&folder] (const char* name, const juce::MemoryBlock& bytes) {
        auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    };
    // One byte over the limit, and all zeros, so not a WAV either. Expecting the size message
    // shows that the size is tested before the content is decoded.
    juce::MemoryBlock tooLarge (cabir::IrContentCache::maxIrBytes + 1, true);
    const struct
    {
        juce::File file;
        const char* reason;
    } refused[] = {
        { folder.getChildFile ("absent.wav"), "could not be found" },
        { write ("huge.wav", tooLarge), "over 8 MB" },
        { write ("noise.wav", juce::MemoryBlock ("RIFF....WAVEjunk", 16)), "not an impulse response" },
        { write ("long.wav", qvtest::wavBytes (qvtest::decayingIr (5.5))), "not an impulse response" },
    };
    // The key and sequence were taken once before the loop, so each refusal is compared with the
    // original cabinet and a change by an earlier file would show too.
    for (const auto& [file, reason] : refused)
    {
        SCOPED_TRACE (file.getFileName());
        const auto result = p.useUserIrFile (file);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (file.getFileName())) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (reason)) << result.getErrorMessage();
        EXPECT_EQ (liveProperty (p, "cab_ir_user"), key);
        EXPECT_EQ (p.getCabIrSequence(), sequence);
    }

    const auto good = write ("good.wav", qvtest::wavBytes (qvtest::decayingIr (0.5)));
    ASSERT_TRUE (p.useUserIrFile (good).wasOk());
    // Exactly one more than before the refusals: the good file is installed once, and none of the
    // refused ones counted.
    EXPECT_EQ (p.getCabIrSequence(), sequence + 1);
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), "good");
    EXPECT_NE (liveProperty (p, "cab_ir_user"), key);
    folder.deleteRecursively();
}

TEST (CabinetRequests, ANewCabinetFadesInWithoutAClickAndAudioStaysRealTimeSafe)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    // No device is installed here, so the amplifier (which would play nothing) is off.
    for (const char* id : { "delay_on", "reverb_on", "phaser_on", "gate_on", "comp_on", "limiter_on", "preamp_on" })
        setPlain (p, id, 0.0f);
    constexpr int block = 256;
    p.setRateAndBufferSizeDetails (48000.0, block);
    p.prepareToPlay (48000.0, block);
    qvtest::settle (p);
    ASSERT_TRUE (p.getCabIrSourceId().startsWith ("user:")) << "the first cabinet plays";

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float previous = 0.0f, warmUp = 0.0f, before = 0.0f, during = 0.0f, after = 0.0f;
    // The phase and the previous sample live outside the lambda, so the tone runs on without a
    // break and a jump at a block boundary is measured like one inside a block. The input itself
    // moves by at most about 0.25 * 2 * pi * 220 / 48000, or 0.0072, per sample.
    const auto run = [&] (float& largestStep) {
        for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.25f * (float) std::sin (phase));
        QV_EXPECT_REALTIME_SAFE (p.processBlock (buffer, midi));
        for (int i = 0; i < block; ++i)
        {
            largestStep = std::max (largestStep, std::abs (buffer.getSample (0, i) - previous));
            previous = buffer.getSample (0, i);
        }
    };
    // The first 20 blocks, 5120 samples or about 107 ms, go to warmUp, which is not compared. The
    // onset from silence would otherwise raise the limit that the crossfade is held to.
    for (int b = 0; b < 200; ++b)
        run (b < 20 ? warmUp : before); // the first blocks fill the convolver

    const auto sequence = p.getCabIrSequence();
    engineOf (p).channels().selectSlot (9);
    // Audio keeps running while the cabinet is synthesised, so the swap falls in the middle of a
    // sounding tone. Messages are dispatched in the same loop because the result is delivered
    // through the queue. The bound of 20000 rounds ends the wait if it never comes.
    for (int b = 0; b < 20000 && p.getCabIrSequence() == sequence; ++b)
    {
        run (during);
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
    ASSERT_NE (p.getCabIrSequence(), sequence) << "the synthesised cabinet was installed";
    // Sixty blocks are 15360 samples, or 0.32 s, and still count as during, so that the end of the
    // fade is measured as well as its start.
    for (int b = 0; b < 60; ++b)
        run (during); // the crossfade
    for (int b = 0; b < 200; ++b)
        run (after);
    // Each side must have sounded by itself; a silent cabinet would let the other side alone set
    // the limit.
    ASSERT_GT (before, 0.0f);
    ASSERT_GT (after, 0.0f);
    // A click is a step far beyond what a 220 Hz tone takes through either cabinet.
    EXPECT_LT (during, 1.5f * std::max (before, after)) << before << " " << after;
}

TEST (ChannelEngine, AUserCabinetFileStaysWithItsChannelBesideTheSlots)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    auto& model = engineOf (p).channels();
    const auto file = p.userIrFolder().getChildFile ("My Cab.wav");
    const auto bytes = qvtest::wavBytes (qvtest::decayingIr (0.3));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    // The library lists what its last scan found, so a file written afterwards has no index until
    // it is rescanned.
    model.irLibrary().rescan();
    const int index = model.irLibrary().files().indexOf (file);
    // User files come after the factory ones in the list, so an index below factoryCount would
    // mean that a factory file was matched.
    ASSERT_GE (index, model.irLibrary().factoryCount());

    // Both ends of the range: -1, which is also what indexOf gives for a file not found, and the
    // size, one past the last file.
    EXPECT_TRUE (model.chooseFile (-1).failed());
    EXPECT_TRUE (model.chooseFile (model.irLibrary().files().size()).failed());
    ASSERT_TRUE (model.chooseFile (index).wasOk());
    EXPECT_EQ (model.userIrName(), "My Cab");
    EXPECT_EQ (liveProperty (p, "cab_ir_from"), "My Cab.wav");

    hostSelectsChannel (p, 0);
    EXPECT_EQ (model.userIrName(), "") << "the other channel plays its slot";
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), model.slotName (model.currentSlot()));

    hostSelectsChannel (p, 1);
    EXPECT_EQ (model.userIrName(), "My Cab");
    EXPECT_EQ (p.getCabIrSourceId(), "user:" + liveProperty (p, "cab_ir_user"));
    file.deleteFile();
}

// A state saved when a factory IR file had its older name: the playing cabinet and a channel's
// cabinet name it as it was, and both find the file under its name now.
TEST (ChannelEngine, AStateNamingAFactoryIrFileByItsOldNameFindsTheRenamedFile)
{
    const FactoryContent factory;
    const auto& rename = factoryIrRenames()[2];
    const juce::String oldPath = juce::String ("IRs/") + rename.from, newPath = juce::String ("IRs/") + rename.to;
    // Gives the bare file name, so "IRs/x/a.wav" becomes "a". The state holds this form as the
    // cabinet's name, beside the path.
    const auto stemOf = [] (const juce::String& path) {
        return path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
    };
    const auto renamed = factoryFolder (quorvelaProduct().id).getChildFile (newPath);
    ASSERT_TRUE (renamed.existsAsFile()) << renamed.getFullPathName();

    juce::String saved;
    {
        auto processor = qvtest::makeAmpProcessor();
        auto& p = *processor;
        qvtest::settle (p);
        auto& model = engineOf (p).channels();
        const int index = model.irLibrary().files().indexOf (renamed);
        ASSERT_GE (index, 0);
        ASSERT_LT (index, model.irLibrary().factoryCount());
        // Dirty keeps the file as its channel's cabinet; Clean plays it.
        ASSERT_TRUE (model.chooseFile (index).wasOk());
        hostSelectsChannel (p, 0);
        ASSERT_TRUE (model.chooseFile (index).wasOk());
        qvtest::settle (p);
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        saved = xml->toString();
    }
    ASSERT_TRUE (saved.contains (newPath));
    // As the earlier release wrote it.
    saved = saved.replace (newPath, oldPath).replace (stemOf (newPath), stemOf (oldPath));
    ASSERT_FALSE (saved.contains (stemOf (newPath)));
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (saved), old);

    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    p.setStateInformation (old.getData(), (int) old.getSize());
    qvtest::settle (p);
    // The timer's work is run by hand, so that the restored state is reconciled without waiting
    // for a real tick.
    p.timerCallback();
    qvtest::settle (p);
    auto& model = engineOf (p).channels();
    ASSERT_EQ (p.getEngine()->currentChannel(), 0);
    EXPECT_EQ (liveProperty (p, "cab_ir_name"), stemOf (newPath));
    EXPECT_TRUE (liveProperty (p, "cab_ir_from").endsWith (newPath)) << liveProperty (p, "cab_ir_from");
    EXPECT_EQ (model.irLibrary().currentIndex(), model.irLibrary().files().indexOf (renamed));
    EXPECT_EQ (p.getCabIrSourceId(), "user:" + liveProperty (p, "cab_ir_user"));

    // Clean's file was found on loading as the playing cabinet. Dirty's is known only from its
    // channel memory, so this switch tests the second way to the renamed file.
    hostSelectsChannel (p, 1);
    EXPECT_EQ (model.userIrName(), stemOf (newPath)) << "the channel's cabinet found under its new name";
    EXPECT_TRUE (liveProperty (p, "cab_ir_from").endsWith (newPath));
    EXPECT_EQ (p.getCabIrSourceId(), "user:" + liveProperty (p, "cab_ir_user"));
}

TEST (ChannelEngine, AChannelPlayingAUserFileKeepsItsOwnSlot)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    auto& model = engineOf (p).channels();
    // Dirty gets slot 4 and Clean slot 7, neither of them the default 0, so a slot taken from the
    // wrong channel or reset shows at once.
    model.selectSlot (4);
    qvtest::settle (p);
    hostSelectsChannel (p, 0);
    model.selectSlot (7);
    qvtest::settle (p);
    hostSelectsChannel (p, 1);
    ASSERT_EQ (model.currentSlot(), 4);

    const auto file = p.userIrFolder().getChildFile ("Own Cab.wav");
    const auto bytes = qvtest::wavBytes (qvtest::decayingIr (0.3));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    model.irLibrary().rescan();
    ASSERT_TRUE (model.chooseFile (model.irLibrary().files().indexOf (file)).wasOk());

    hostSelectsChannel (p, 0);
    EXPECT_EQ (model.currentSlot(), 7);
    hostSelectsChannel (p, 1);
    EXPECT_EQ (model.userIrName(), "Own Cab");
    EXPECT_EQ (model.currentSlot(), 4) << "the slot shown is this channel's";
    hostSelectsChannel (p, 0);
    // Read while Clean plays, so the node holds what was stored on leaving Dirty. The file's name
    // and slot 4 stand side by side: choosing a file does not erase the slot, nor does Clean's 7
    // leak into it.
    const auto dirtyNode = model.tree().getChildWithProperty ("i", 1);
    EXPECT_EQ ((int) dirtyNode["cabinet_slot"], 4) << "and it is the one stored again";
    EXPECT_EQ (dirtyNode["cabinet"].toString(), "Own Cab");
    EXPECT_EQ (model.currentSlot(), 7);
    file.deleteFile();
}

// This build's channels over a cabinet library instead of cabinet slots.
std::unique_ptr<ProductEngine> libraryEngine (AmpProcessor& p)
{
    // Built once, on first use, from a copy, so the shared channelSpec() stays as it is. Being
    // static, it outlives each engine created from it.
    static const ChannelSpec spec = [] {
        auto s = channelSpec();
        s.usesCabinetSlots = false;
        s.cabs.clear();
        return s;
    }();
    return channels::createEngine (p, spec);
}

TEST (ChannelEngine, AChannelWhoseCabinetFileIsGoneTakesTheDefaultCabinet)
{
    auto product = qvtest::variantOf ("QuorvelaAmp", 0, true, false, true, true);
    product.createEngine = libraryEngine;
    AmpProcessor p (product);
    qvtest::settle (p);
    auto& model = engineOf (p).channels();
    ASSERT_FALSE (p.getEngine()->usesCabinetSlots());
    const auto bytes = qvtest::wavBytes (qvtest::decayingIr (0.3));
    const auto first = p.userIrFolder().getChildFile ("A First.wav"), mine = p.userIrFolder().getChildFile ("B Mine.wav");
    for (const auto& file : { first, mine })
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    model.irLibrary().rescan();
    const auto defaultName = channels::UserIrLibrary::baseName (model.irLibrary().files()[model.irLibrary().defaultIndex()]);
    // If the default were this very file, the final check could not tell a fall-back from the file
    // still being in place.
    ASSERT_NE (defaultName, "B Mine");

    ASSERT_TRUE (model.chooseFile (model.irLibrary().files().indexOf (mine)).wasOk());
    hostSelectsChannel (p, 0);
    EXPECT_EQ (model.userIrName(), defaultName) << "a channel never played starts at the default";
    hostSelectsChannel (p, 1);
    EXPECT_EQ (model.userIrName(), "B Mine") << "a channel's own file comes back";

    hostSelectsChannel (p, 0);
    // Deleted while Clean plays, so Dirty meets the loss only when it is selected again. The
    // rescan takes the file off the list first.
    mine.deleteFile();
    model.irLibrary().rescan();
    hostSelectsChannel (p, 1);
    EXPECT_EQ (model.userIrName(), defaultName) << "its file is gone";
    first.deleteFile();
}

TEST (ChannelEngine, ChannelSwitchesAloneLeaveAnUnchangedPresetUnchanged)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& p = *processor;
    qvtest::settle (p);
    auto& model = engineOf (p).channels();
    channels::Presets presets (model.presetSetup());
    setPlain (p, "preamp_gain", 6.0f);
    setPlain (p, "reverb_mix", 25.0f);
    ASSERT_TRUE (presets.save ("Stage").wasOk());
    ASSERT_TRUE (presets.isUnchanged());

    hostSelectsChannel (p, 0); // a channel never played before
    EXPECT_TRUE (presets.isUnchanged()) << "first visit";
    hostSelectsChannel (p, 1);
    EXPECT_TRUE (presets.isUnchanged()) << "back";
    hostSelectsChannel (p, 0);
    EXPECT_TRUE (presets.isUnchanged()) << "second visit";
    // The input trim is not part of what a preset compares, so moving it does not mark the preset
    // as changed.
    setPlain (p, "in_trim", 4.0f);
    EXPECT_TRUE (presets.isUnchanged()) << "input trim";

    // Clean is playing here. After the switch below, its gain of 3 exists only in the channel
    // memory, and the preset must still count it as a change.
    setPlain (p, "preamp_gain", 3.0f);
    EXPECT_FALSE (presets.isUnchanged()) << "the playing channel's gain";
    hostSelectsChannel (p, 1);
    EXPECT_FALSE (presets.isUnchanged()) << "the other channel's memory";
    setPlain (p, "preamp_gain", 6.0f);
    hostSelectsChannel (p, 0);
    // Clean had never been played when the preset was saved, so its default is the value that
    // counts as unchanged. Dirty is back at its saved 6 already, and only both together restore
    // the match.
    setPlain (p, "preamp_gain", model.channelDefault (0, "preamp_gain"));
    EXPECT_TRUE (presets.isUnchanged()) << "every value as saved again";

    // Loading it back onto another channel plays it unchanged.
    engineOf (p).channels().selectSlot (9);
    qvtest::settle (p);
    EXPECT_FALSE (presets.isUnchanged()) << "another cabinet";
    // The preset was saved on Dirty, and Clean is playing with slot 9. Loading has to bring back
    // the channel as well as the values and the cabinet before the comparison can hold.
    ASSERT_TRUE (presets.load ("Stage").wasOk());
    qvtest::settle (p);
    p.timerCallback();
    EXPECT_TRUE (presets.isUnchanged());
    presets.presetFile ("Stage").deleteFile();
}
