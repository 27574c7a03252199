/*
 * Drives a whole amp processor through the calls a host makes: bus layout, preparation,
 * processing, saving and restoring state, and creating an editor. Parameters are changed through
 * the host-facing setter and mostly read back as display text, while stages, limiter latency and
 * analyzer snapshots are read through accessors. Most tests build a fresh processor, since
 * parameter values, layout and restored state persist in it. Product variants show which rules
 * depend on the product rather than on the parameters.
 */
#include "AudioThreadGuard.h"
#include "ProcessorTestKit.h"

#include "processor/EditorHook.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunmere;

namespace
{
// An unknown id yields text that matches no expected value, so a renamed parameter fails the
// comparison instead of dereferencing null.
juce::String textOf (AmpProcessor& processor, const char* id)
{
    auto* p = processor.findParameter (id);
    return p == nullptr ? juce::String ("<missing>") : p->getCurrentValueAsText();
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that the
// host-facing setter expects. The assertion returns from this helper alone: with an unknown id the
// test is marked as failed but carries on with the parameter unchanged.
void setPlain (AmpProcessor& processor, const char* id, float plain)
{
    auto* p = processor.findParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// Looks for NaN and infinity in all channels; it sets no limit on level, so a loud but finite
// buffer passes.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Makes processors built during its lifetime see the given wrapper type. JUCE reads the type in
// the AudioProcessor constructor, so the processor must be created inside the scope. The
// destructor goes back to Undefined, not to the previous value, so an inner scope would end the
// outer one's effect too.
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }
};
} // namespace

// Input and output must be the same set, and that set must be mono or stereo. Matching alone is
// not enough, as 5.1 on both sides shows.
TEST (AmpProcessor, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    auto processor = qvtest::makeAmpProcessor();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    };
    for (const auto& c : { Case { mono, mono, true }, Case { stereo, stereo, true }, Case { mono, stereo, false },
                           Case { stereo, mono, false }, Case { juce::AudioChannelSet::disabled(), stereo, false },
                           Case { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // Here the input list has no bus at all, unlike the row above where a bus exists but is
    // disabled. Both must be refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (stereo);
    EXPECT_FALSE (processor->checkBusesLayoutSupported (noInput));
}

TEST (AmpProcessor, StereoModeDefaultFollowsWhereItRuns)
{
    // The temporary processor lives until the end of the full expression, long enough for its text
    // to be read.
    EXPECT_EQ (textOf (*qvtest::makeAmpProcessor(), "stereo_mode"), "Stereo") << "stereo input in a plug-in host";
    {
        // The inner block ends the standalone type before the bass processor is built, so the Mono
        // expected there comes from the product and not from the wrapper.
        ScopedWrapperType standalone (juce::AudioProcessor::wrapperType_Standalone);
        EXPECT_EQ (textOf (*qvtest::makeAmpProcessor(), "stereo_mode"), "Stereo Space");
    }
    const auto bass = qvtest::variantOf ("QvTestBass", bassKind, false, false, false, false);
    AmpProcessor bassProcessor (bass);
    EXPECT_EQ (textOf (bassProcessor, "stereo_mode"), "Mono");
}

// The mode follows the layout while nobody has set it. Three processors get the same change to
// mono: one untouched, one with a value set by hand, and one that has loaded a state.
TEST (AmpProcessor, LayoutChangeMovesAnUntouchedStereoModeUntilAStateArrives)
{
    const auto mono = juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (mono);
    monoLayout.outputBuses.add (mono);

    auto untouched = qvtest::makeAmpProcessor();
    ASSERT_TRUE (untouched->setBusesLayout (monoLayout));
    EXPECT_EQ (textOf (*untouched, "stereo_mode"), "Mono");

    auto chosen = qvtest::makeAmpProcessor();
    // Index 2 is Stereo Space, which is neither the stereo default nor the mono one, so the result
    // below cannot come from a recomputed default.
    setPlain (*chosen, "stereo_mode", 2.0f);
    ASSERT_TRUE (chosen->setBusesLayout (monoLayout));
    EXPECT_EQ (textOf (*chosen, "stereo_mode"), "Stereo Space") << "the user's choice stays";

    auto restored = qvtest::makeAmpProcessor();
    juce::MemoryBlock state;
    // The state is the processor's own, so loading it changes no value. What keeps the mode at
    // Stereo after the layout change is the fact that a state was loaded.
    restored->getStateInformation (state);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (restored->setBusesLayout (monoLayout));
    EXPECT_EQ (textOf (*restored, "stereo_mode"), "Stereo") << "a restored state is left alone";
}

// The reported tail is the sum of the delay, reverb and cabinet tails plus a fixed 0.1 s, held
// between 8 and 30. The three parts of the test check the floor, the plain sum and the ceiling.
TEST (AmpProcessor, TailIsClampedBetweenEightAndThirtySeconds)
{
    auto processor = qvtest::makeAmpProcessor();
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 8.0);

    auto& delay = processor->getDelayStage();
    auto& reverb = processor->getReverbStage();
    delay.setTimeMs (1000.0f);
    delay.setFeedback (0.5f);
    const auto ir = qvtest::wavBytes (qvtest::decayingIr (2.0));
    ASSERT_TRUE (processor->getCabStage().loadFromMemory (ir.getData(), ir.getSize()).wasOk());
    const double irSeconds = processor->getCabStage().getIrSeconds();
    // The loaded length is read back from the stage and used in the sum, so the test does not
    // depend on it being exactly the 2.0 asked for.
    ASSERT_GT (irSeconds, 1.0);
    const double sum = delay.getTailSeconds() + 0.1 + reverb.getTailSeconds() + irSeconds;
    // Both bounds are asserted first, because outside them the clamp would decide the result and
    // the sum would go untested.
    ASSERT_GT (sum, 8.0);
    ASSERT_LT (sum, 30.0);
    EXPECT_NEAR (processor->getTailLengthSeconds(), sum, 1e-6);

    // Full feedback lifts the sum past 30, so the ceiling is what gets reported.
    delay.setFeedback (1.0f);
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 30.0);
}

// A stage runs when the product has it and both its present and on parameters are on, and a
// parameter that does not exist counts as on. The input and output stages are enabled from the
// start.
TEST (AmpProcessor, StageEnableRule)
{
    auto processor = qvtest::makeAmpProcessor();
    EXPECT_TRUE (processor->isStageEnabled (stageIn));
    EXPECT_TRUE (processor->isStageEnabled (stageOut));
    EXPECT_TRUE (processor->isStageEnabled (stageComp)) << "comp_present and comp_on are on";
    EXPECT_FALSE (processor->isStageEnabled (stageOctave)) << "this product has no octave";
    EXPECT_FALSE (processor->isStageEnabled (stagePhaser)) << "phaser_on is off";
    setPlain (*processor, "phaser_on", 1.0f);
    EXPECT_TRUE (processor->isStageEnabled (stagePhaser));
    // comp_on is still on here; clearing the present parameter alone is enough to disable the
    // stage.
    setPlain (*processor, "comp_present", 0.0f);
    EXPECT_FALSE (processor->isStageEnabled (stageComp));
    setPlain (*processor, "tuner_on", 0.0f);
    EXPECT_FALSE (processor->isStageEnabled (stageTuner));
    EXPECT_TRUE (processor->isStageEnabled (stageDelay)) << "delay_present is not in the layout: counts as on";

    const auto bassProduct = qvtest::variantOf ("QvTestBassStages", bassKind, false, false, false, true);
    AmpProcessor bass (bassProduct);
    // The parameter is switched on first, so the false below must come from the kind of product
    // and not from the switch.
    setPlain (bass, "phaser_on", 1.0f);
    EXPECT_FALSE (bass.isStageEnabled (stagePhaser)) << "a bass product has no phaser";

    const auto noSwitchProduct = qvtest::variantOf ("QvTestNoTunerSwitch", guitarKind, true, false, false, true, 0);
    AmpProcessor noSwitch (noSwitchProduct);
    // The reverse of the tuner check above: the same parameter is turned off, but in a product
    // without the switch it has no say.
    setPlain (noSwitch, "tuner_on", 0.0f);
    EXPECT_TRUE (noSwitch.isStageEnabled (stageTuner)) << "tuner_on is ignored without the tuner switch";
}

// Covers the values that a reset goes back to, which need not be the ones a new processor starts
// with: stereo_mode resets to Mono, although it starts as Stereo on a stereo layout.
TEST (AmpProcessor, ResetDefaults)
{
    auto processor = qvtest::makeAmpProcessor();
    // defaultFor gives a normalised value, which the parameter itself turns into text. The
    // expected strings therefore include its formatting, such as "30.0" against "-50".
    auto defaultText = [&] (const char* id) {
        auto* p = processor->findParameter (id);
        return p->getText (processor->defaultFor (*p), 64);
    };
    EXPECT_EQ (defaultText ("reverb_mix"), "30.0") << "not the channel's 15";
    EXPECT_EQ (defaultText ("delay_mix"), "0.0");
    EXPECT_EQ (defaultText ("stereo_mode"), "Mono");
    EXPECT_EQ (defaultText ("reverb_type"), "Plate");
    EXPECT_EQ (defaultText ("preamp_device"), "0") << "no devices here: the first place";
    EXPECT_EQ (defaultText ("gate_threshold"), "-50");

    const auto& overrides = processor->getDefaultOverrides();
    // Bypass is the one parameter without an entry, hence the minus one. A new tree parameter
    // needs an entry, or the sizes stop agreeing.
    EXPECT_EQ ((int) overrides.size(), processor->getParameters().size() - 1) << "every tree parameter, not bypass";
    int flagged = 0;
    for (const auto& o : overrides)
        flagged += o.productFlag ? 1 : 0;
    EXPECT_EQ (flagged, 3) << "comp, comp_threshold and comp_ratio exist in this product";
}

TEST (AmpProcessor, MissingFileText)
{
    auto processor = qvtest::makeAmpProcessor();
    EXPECT_TRUE (processor->missingFileText().isEmpty());
    processor->setMissingCaptureName ("Plexi 1968");
    // The escapes are the UTF-8 bytes of the curly quotes. A hex escape takes in all hex digits
    // that follow it, so this works because P is not one; a capture name starting with a letter
    // from A to F would need the literal split after the escape.
    EXPECT_EQ (processor->missingFileText(),
               juce::String (juce::CharPointer_UTF8 ("This project uses \xe2\x80\x9cPlexi 1968\xe2\x80\x9d, which is not on this "
                                                     "computer. Ask whoever sent the project for it, or choose another channel.")));
}

TEST (AmpProcessor, EditorComesFromTheInstalledMakerWithItsBanner)
{
    // Static, so that the lambdas can count without capturing anything.
    static int made = 0, laid = 0;
    // The maker is shared by the whole process, so the current one is kept and put back after the
    // editor is created.
    const auto before = editorMaker();
    setEditorMaker ({ [] (AmpProcessor& p) -> juce::AudioProcessorEditor* {
                         ++made;
                         return new juce::GenericAudioProcessorEditor (p);
                     },
                      [] (juce::AudioProcessorEditor&, std::function<juce::String()> source) {
                          ++laid;
                          EXPECT_TRUE (source().isEmpty());
                      } });
    auto processor = qvtest::makeAmpProcessor();
    // Declared after the processor and so destroyed before it, as JUCE requires of an editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    // Restored before the assertions, since a failing ASSERT returns at once and would leave the
    // test's maker installed for later tests.
    setEditorMaker (before);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (made, 1);
    EXPECT_EQ (laid, 1);
}

TEST (AmpProcessor, ProcessesEveryRateAndBlockSizeWithoutAllocatingOrLocking)
{
    auto processor = qvtest::makeAmpProcessor();
    // The fixed seed makes the noise the same on every run, so a failing rate and block can be
    // reproduced.
    juce::Random random (3);
    juce::MidiBuffer midi;
    // Space is reserved up front, outside the measured call.
    midi.ensureSize (256);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        constexpr int prepared = 2048;
        // prepareToPlay does not store the rate and block size in the JUCE base class, so they are
        // set separately, as a host wrapper does.
        processor->setRateAndBufferSizeDetails (rate, prepared);
        processor->prepareToPlay (rate, prepared);
        // The last length is 3048, well above the prepared 2048: a host may exceed its own
        // promise, and even then the call must neither allocate nor lock.
        for (int block : { 1, 2, 3, 7, 16, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, prepared + 1000 })
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            QV_EXPECT_REALTIME_SAFE (processor->processBlock (buffer, midi));
            EXPECT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block;
        }
        processor->releaseResources();
    }
}

// The limiter's look-ahead plus its oversampling filter, or nothing when it cannot be prepared:
// a rate it refuses leaves no latency of the rate before.
TEST (AmpProcessor, TheLimiterIsPreparedForTheRateOrNotAtAll)
{
    auto processor = qvtest::makeAmpProcessor();
    juce::MidiBuffer midi;
    // The look-ahead is one millisecond in whole samples: 48 at 48000, 44 at 44100 (from 44.1) and
    // 96 at 96000, each plus 15 for the filter. Zero, NaN and 4 MHz are refused and report 0. The
    // last row goes back to 48000 and must give 63 again, so a refusal does not stick.
    const struct
    {
        double rate;
        int latency;
    } cases[] = { { 48000.0, 48 + 15 }, { 44100.0, 44 + 15 }, { 96000.0, 96 + 15 }, { 0.0, 0 },
                  { std::nan (""), 0 }, { 4.0e6, 0 }, { 48000.0, 63 } };
    // One processor goes through all rows in order, which is what lets a leftover latency show up.
    for (const auto& c : cases)
    {
        processor->prepareToPlay (c.rate, 256);
        EXPECT_EQ (processor->getLimiterLatency(), c.latency) << c.rate;
        juce::AudioBuffer<float> buffer (2, 256);
        // The sine peaks at four times full scale, so a prepared limiter has work to do. With a
        // refused rate the output must still be finite.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 4.0f * (float) std::sin (0.05 * i));
        processor->processBlock (buffer, midi);
        EXPECT_TRUE (allFinite (buffer)) << c.rate;
    }
}

TEST (AmpProcessor, StateRoundTripsAndBadBlocksChangeNothing)
{
    auto first = qvtest::makeAmpProcessor();
    auto second = qvtest::makeAmpProcessor();
    juce::Random random (11);
    // Random values move the parameters away from their defaults, so a state that was not applied
    // would show up as a difference. Bypass is left out here and in the comparison below.
    for (auto* p : first->getParameters())
        if (p != first->getBypassParameter())
            p->setValueNotifyingHost (random.nextFloat());

    juce::MemoryBlock state;
    first->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Workspace"));
    EXPECT_EQ (xml->getStringAttribute ("product"), "QuorvelaAmp");
    EXPECT_EQ (xml->getStringAttribute ("chain"), "guitar");
    ASSERT_NE (xml->getChildByName ("Live"), nullptr);
    EXPECT_NE (xml->getChildByName ("Live")->getChildByName ("state"), nullptr);

    second->setStateInformation (state.getData(), (int) state.getSize());
    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    // Both processors are the same product, so equal indexes mean the same parameter. Comparing
    // text ignores differences too small to be displayed.
    for (int i = 0; i < a.size(); ++i)
    {
        if (a[i] != first->getBypassParameter())
        {
            EXPECT_EQ (a[i]->getCurrentValueAsText(), b[i]->getCurrentValueAsText()) << a[i]->getName (64);
        }
    }

    // Garbage, a cut block and a foreign document leave the parameters as they are.
    const auto before = textOf (*second, "in_trim");
    const char garbage[] = "not a state block at all";
    second->setStateInformation (garbage, (int) sizeof (garbage));
    // JUCE's binary form opens with eight bytes of marker and length, so this block ends before
    // its XML begins.
    second->setStateInformation (state.getData(), 8);
    juce::MemoryBlock foreign;
    // This block is well formed and decodes to XML; its root tag is what makes it foreign.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), foreign);
    second->setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (textOf (*second, "in_trim"), before);

    // A plain parameter tree is taken as it is.
    auto third = qvtest::makeAmpProcessor();
    // This is the bare parameter tree, without the Workspace element and its Live child that
    // getStateInformation writes around it.
    auto plain = first->getParameterTree().copyState().createXml();
    juce::MemoryBlock plainBlock;
    juce::AudioProcessor::copyXmlToBinary (*plain, plainBlock);
    third->setStateInformation (plainBlock.getData(), (int) plainBlock.getSize());
    EXPECT_EQ (textOf (*third, "in_trim"), textOf (*first, "in_trim"));
}

// prepareToPlay is not called here, so the stages must have received their values during
// construction.
TEST (AmpProcessor, DelayAndReverbHoldTheirParametersBeforeAnyPreparation)
{
    auto processor = qvtest::makeAmpProcessor();
    // Converts back to the parameter's own units. Mix and repeats are percentages there, while the
    // stages work with fractions, so a reverb_mix of 30 must read 0.3 in the stage.
    const auto plain = [&] (const char* id) {
        auto* p = processor->findParameter (id);
        return p->convertFrom0to1 (p->getValue());
    };
    EXPECT_FLOAT_EQ (processor->getDelayStage().getMix(), plain ("delay_mix") * 0.01f);
    EXPECT_FLOAT_EQ (processor->getDelayStage().getFeedback(), plain ("delay_repeats") * 0.01f);
    EXPECT_EQ (processor->getReverbStage().getType(), (int) std::lround (plain ("reverb_type")));
    EXPECT_FLOAT_EQ (processor->getReverbStage().getMix(), plain ("reverb_mix") * 0.01f);
}

TEST (AmpProcessor, AnalyzerSnapshotsAreSpacedByAThirtiethOfASecond)
{
    auto processor = qvtest::makeAmpProcessor();
    processor->prepareToPlay (48000.0, 512);
    auto& snapshot = processor->getAnalyzerSnapshot();
    // Each sample equals its own index, so the first and last values of a snapshot tell which
    // samples it holds.
    std::vector<float> ramp (4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    // The return value is the spacing in samples: 48000 / 30 = 1600.
    EXPECT_DOUBLE_EQ (processor->feedAnalyzer (ramp.data(), 2047), 1600.0);
    EXPECT_FALSE (snapshot.pending.load()) << "fewer than 2048 samples so far";
    // The 2048th sample fills the window. The first snapshot waits for a full window even though
    // the spacing of 1600 has already passed.
    processor->feedAnalyzer (ramp.data() + 2047, 1);
    ASSERT_TRUE (snapshot.pending.load());
    EXPECT_EQ (snapshot.tap, 11);
    EXPECT_EQ (snapshot.samples.front(), 0.0f);
    EXPECT_EQ (snapshot.samples.back(), 2047.0f);

    // Clearing the flag plays the part of the reader that has taken the snapshot; without it, the
    // next check could not tell a new snapshot from the old one.
    snapshot.pending = false;
    processor->feedAnalyzer (ramp.data(), 1599);
    EXPECT_FALSE (snapshot.pending.load()) << "too soon after the last one";
    // 1599 + 1 reaches the spacing exactly. The count carries over between calls, so the size of
    // the host's blocks does not matter.
    processor->feedAnalyzer (ramp.data() + 1599, 1);
    ASSERT_TRUE (snapshot.pending.load());
    EXPECT_EQ (snapshot.samplesSincePrevious, 1600);
    EXPECT_EQ (snapshot.samples.back(), 1599.0f);
}

TEST (AmpProcessor, MidiSlotsStartEmpty)
{
    auto processor = qvtest::makeAmpProcessor();
    EXPECT_EQ (processor->programSlot().load(), 11);
    // Samples both ends of the controller range and two numbers between; -1 marks a controller
    // with nothing assigned.
    for (int cc : { 0, 1, 64, 127 })
        EXPECT_EQ (processor->controllerSlot (cc).load(), -1);
    EXPECT_NE (processor->getEngine(), nullptr);
    EXPECT_EQ (processor->getEngine()->currentParameterChannel(), 1);
}
