/*
 * Runs whole AmpProcessor objects through their public calls and checks the samples, the reported
 * latency, the readings and the log lines that come back. A typical test puts captures on a
 * DeviceShelf, sets parameters in their own units, calls prepare, waits with captureLands for the
 * model, then sends blocks through processBlock. The order matters: a model's delay and the
 * channel layout depend on the prepared rate and on what has landed. Work of the message side,
 * such as applying MIDI commands, happens in timerCallback, which the tests call by hand.
 * StageRamp and crossfade are also tested alone, without a processor.
 */
#include "AudioThreadGuard.h"
#include "DeviceShelf.h"
#include "ProcessorTestKit.h"

#include "neural/LSTM.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

using namespace dunmere;

namespace
{
// Takes the value in the parameter's own units, such as dB, Hz or the index of a choice, and
// normalises it for the host call. A failed ASSERT leaves only this helper, so the calling test
// goes on with the failure recorded; ask findParameter first where a product may lack the
// parameter.
void setPlain (AmpProcessor& processor, const char* id, float plain)
{
    auto* p = processor.findParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void setBypass (AmpProcessor& processor, bool on)
{
    processor.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Stands in for the host: the rate and block size are stored in the processor first, so that they
// are already in place when prepareToPlay runs.
void prepare (AmpProcessor& processor, double rate, int block)
{
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

// One seeded generator fills the channels one after the other, so the same seed and shape give the
// same samples in each run, while the two channels differ from each other. Values lie from -0.5 up
// to, but not including, 0.5.
void fillNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    juce::Random random (seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
}

// Every effect that can colour an impulse is switched off, so that the impulse comes out whole.
void switchColourOff (AmpProcessor& processor)
{
    for (const char* id : { "delay_on", "reverb_on", "phaser_on", "gate_on", "comp_on", "cab_on" })
        setPlain (processor, id, 0.0f);
}

// Plays a mono signal on both inputs and returns one output channel, sample for sample as long as
// the input. The processor's delay is not taken out, so output index i carries input i minus the
// latency, and the last samples of the input stay inside the processor. State carries over to the
// next call, which is why tests can settle the chain with one call and measure with the next.
std::vector<float> runThrough (AmpProcessor& processor, const std::vector<float>& input, int block, int channel = 0)
{
    std::vector<float> output;
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        // The last block is cut to what is left: 4800 samples in blocks of 256 go through as 18
        // full blocks and one of 192.
        const int m = (int) std::min<size_t> ((size_t) block, input.size() - start);
        juce::AudioBuffer<float> buffer (2, m);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
                buffer.setSample (c, i, input[start + (size_t) i]);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < m; ++i)
            output.push_back (buffer.getSample (channel, i));
    }
    return output;
}

// The comparison is strict, so of several equally high samples the earliest wins. An empty signal
// gives 0.
int peakIndex (const std::vector<float>& signal)
{
    int best = 0;
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::fabs (signal[i]) > std::fabs (signal[(size_t) best]))
            best = (int) i;
    return best;
}

// A playable model without a file: the weight count comes from the LSTM code itself, so the vector
// fits the configuration, and the fixed seed keeps the weights, all within 0.1 of zero, the same
// in each run. The declared 48000 Hz is what forces resampling when a test prepares another rate.
nlohmann::json smallLstm()
{
    constexpr int hidden = 16;
    std::vector<float> weights ((size_t) neural::lstm::expected_weight_count (1, 1, hidden, 1));
    juce::Random random (5);
    for (auto& w : weights)
        w = (random.nextFloat() - 0.5f) * 0.2f;
    return { { "version", "0.5.4" }, { "architecture", "LSTM" },
             { "config", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", hidden } } },
             { "weights", weights }, { "sample_rate", 48000 } };
}

// Catches the log while it lives, also when a failed check leaves the test early.
struct CapturingLogger final : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override
    {
        // Only takes itself out. If another logger was set in the meantime, that one stays in
        // place.
        if (juce::Logger::getCurrentLogger() == this)
            juce::Logger::setCurrentLogger (nullptr);
    }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

// ---- Block entry ----

TEST (BlockEntry, UnpreparedBlocksLeaveSilentWithoutTouchingTheChain)
{
    auto processor = qvtest::makeAmpProcessor();
    juce::MidiBuffer midi;
    // No prepare call comes before these blocks. Noise goes in, because a silent input could not
    // show whether the output had been cleared; with 0 channels only the call itself is checked.
    for (int channels : { 0, 1, 2 })
    {
        juce::AudioBuffer<float> buffer (channels, 4096);
        fillNoise (buffer, 1);
        QV_EXPECT_REALTIME_SAFE (processor->processBlock (buffer, midi));
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (buffer.getMagnitude (c, 0, 4096), 0.0f);
    }
}

// Both processors get the same noise from the same fresh state, and the comparison is exact, so
// splitting inside processBlock must fall on the same sample positions as the caller's pieces.
// 1024 divides evenly into 256, while 3000 ends in a piece of 184.
TEST (BlockEntry, ALongBlockSoundsLikeTheSameSignalInPreparedPieces)
{
    // 1000 samples prepared for 256 go through as 256, 256, 256 and 232.
    for (int total : { 1000, 1024, 3000 })
    {
        auto whole = qvtest::makeAmpProcessor();
        auto pieces = qvtest::makeAmpProcessor();
        prepare (*whole, 48000.0, 256);
        prepare (*pieces, 48000.0, 256);
        juce::AudioBuffer<float> input (2, total);
        fillNoise (input, 7);

        juce::AudioBuffer<float> a (input);
        juce::MidiBuffer midi;
        QV_EXPECT_REALTIME_SAFE (whole->processBlock (a, midi));

        // Processed in place piece by piece: each piece is copied out at its exact length, run,
        // and written back over the samples it came from.
        juce::AudioBuffer<float> b (input);
        for (int s = 0; s < total; s += 256)
        {
            const int m = std::min (256, total - s);
            juce::AudioBuffer<float> piece (2, m);
            for (int c = 0; c < 2; ++c)
                piece.copyFrom (c, 0, b, c, s, m);
            pieces->processBlock (piece, midi);
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, s, piece, c, 0, m);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "total " << total << " channel " << c << " at " << i;
    }
}

TEST (BlockEntry, AMonoHostBufferFeedsBothChainChannels)
{
    auto mono = qvtest::makeAmpProcessor();
    auto stereo = qvtest::makeAmpProcessor();
    for (auto* p : { mono.get(), stereo.get() })
    {
        setPlain (*p, "stereo_mode", 1.0f);  // both channels processed throughout
        prepare (*p, 48000.0, 128);
    }
    ASSERT_EQ (mono->getNeededChannels(), 2);
    juce::MidiBuffer midi;
    // 100 samples fit the prepared 128; 300 do not and are split, so the mono input has to be
    // spread to both channels in each part. Both processors see the same sequence of blocks and
    // therefore keep equal state.
    for (int block : { 100, 300 })
    {
        juce::AudioBuffer<float> one (1, block), two (2, block);
        fillNoise (one, block);
        two.copyFrom (0, 0, one, 0, 0, block);
        two.copyFrom (1, 0, one, 0, 0, block);
        QV_EXPECT_REALTIME_SAFE (mono->processBlock (one, midi));
        stereo->processBlock (two, midi);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (one.getSample (0, i), two.getSample (0, i)) << i;
    }

    juce::AudioBuffer<float> none (0, 512);
    QV_EXPECT_REALTIME_SAFE (mono->processBlock (none, midi));
}

// The low half of each status byte is the MIDI channel, and the four messages use different ones,
// so recording must not depend on it. 0xC5 0x12 is program 18, 0xB3 0x07 0x64 sets controller 7 to
// 100. A slot whose controller has not arrived reads -1.
TEST (BlockEntry, MidiProgramAndControllersAreRecorded)
{
    auto processor = qvtest::makeAmpProcessor();
    prepare (*processor, 48000.0, 64);
    juce::MidiBuffer midi;
    const juce::uint8 program[] = { 0xC5, 0x12 };
    const juce::uint8 volume[] = { 0xB3, 0x07, 0x64 };
    const juce::uint8 later[] = { 0xB0, 0x07, 0x10 };
    const juce::uint8 note[] = { 0x90, 0x07, 0x64 };
    midi.addEvent (program, 2, 0);
    midi.addEvent (volume, 3, 1);
    midi.addEvent (note, 3, 2);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->programSlot().load(), 18);
    EXPECT_EQ (processor->controllerSlot (7).load(), 100);
    EXPECT_EQ (processor->controllerSlot (0x10).load(), -1) << "a note-on changes nothing";
    EXPECT_EQ (midi.getNumEvents(), 3) << "the MIDI buffer is left as it came";

    juce::MidiBuffer next;
    next.addEvent (later, 3, 0);
    // A block of no samples still has to have its MIDI read, so processBlock may not return early
    // before that.
    juce::AudioBuffer<float> empty (2, 0);
    QV_EXPECT_REALTIME_SAFE (processor->processBlock (empty, next));
    EXPECT_EQ (processor->controllerSlot (7).load(), 16) << "a later value overwrites";
}

namespace
{
// Sends the messages one sample apart in a single silent block, so their order is also the order
// of their positions.
void playMidi (AmpProcessor& processor, std::initializer_list<juce::MidiMessage> messages, int block = 64)
{
    juce::MidiBuffer midi;
    int at = 0;
    for (const auto& m : messages)
        midi.addEvent (m, at++);
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    processor.processBlock (buffer, midi);
}

// The way back from setPlain: normalised value to the parameter's own units. The id must name an
// existing parameter, as the pointer is used without a check.
float plainOf (AmpProcessor& processor, const char* id)
{
    auto* p = processor.findParameter (id);
    return p->convertFrom0to1 (p->getValue());
}
} // namespace

// Follows a command over both sides: processBlock puts the controller value in a RemoteCommands
// slot, and the next timerCallback takes it and moves the parameter. The parameters start away
// from their expected values, so a command that was lost would show.
TEST (BlockEntry, AFootControllerIsServedByTheTimerWhileNoConsolePolls)
{
    auto processor = qvtest::makeAmpProcessor();
    prepare (*processor, 48000.0, 64);
    auto* engine = processor->getEngine();
    ASSERT_NE (engine, nullptr);
    setPlain (*processor, "preamp_gain", 5.0f);
    setPlain (*processor, "cab_hpf_on", 0.0f);
    processor->timerCallback();
    // Whichever channel is current, the other one is asked for; a program change to the current
    // channel would prove nothing.
    const int other = engine->currentChannel() == 0 ? 1 : 0;

    // Expression pedal to the bottom, the high-pass switch on, and the other channel.
    playMidi (*processor, { juce::MidiMessage::controllerEvent (3, 11, 0), juce::MidiMessage::controllerEvent (1, 80, 127),
                            juce::MidiMessage::programChange (2, other) });
    // 0 is a real command here, the pedal at its bottom, and differs from the -1 of an empty slot.
    // peek leaves the slot filled, so the timer still finds it.
    EXPECT_EQ (processor->getRemoteCommands().peek (RemoteCommands::gain), 0);
    processor->timerCallback();
    EXPECT_FLOAT_EQ (plainOf (*processor, "preamp_gain"), 0.0f);
    EXPECT_FLOAT_EQ (plainOf (*processor, "cab_hpf_on"), 1.0f);
    EXPECT_EQ (engine->currentChannel(), other);
    for (int slot = 0; slot < RemoteCommands::slotCount; ++slot)
        EXPECT_EQ (processor->getRemoteCommands().peek (slot), -1) << "taken once: " << slot;

    // The same press again is a command again, though the table already held its value.
    setPlain (*processor, "cab_hpf_on", 0.0f);
    // The switch was set back by hand above, so only a fresh command can turn it on again. A slot
    // that compared the new 127 with the last one and dropped it would fail here.
    playMidi (*processor, { juce::MidiMessage::controllerEvent (1, 80, 127) });
    processor->timerCallback();
    EXPECT_FLOAT_EQ (plainOf (*processor, "cab_hpf_on"), 1.0f);

    // While a console polls, the timer leaves the slots to it.
    processor->getRemoteCommands().pollerOpened();
    playMidi (*processor, { juce::MidiMessage::controllerEvent (1, 11, 127) });
    processor->timerCallback();
    // The pedal went to 127, yet the gain stays at the 0 from the first command, because the open
    // poller now owns the slots. take then hands over the raw controller value.
    EXPECT_FLOAT_EQ (plainOf (*processor, "preamp_gain"), 0.0f);
    EXPECT_EQ (processor->getRemoteCommands().take (RemoteCommands::gain), 127);
    processor->getRemoteCommands().pollerClosed();
}

// The take calls empty what they read: a negative result means nothing new since the last take.
// The test therefore reads each value twice, and an extra take in between would change the
// outcome.
TEST (BlockEntry, TheReadingsComeFromTheBlocks)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& readings = processor->getLiveReadings();
    EXPECT_FALSE (readings.isRunning()) << "nothing ran yet";
    EXPECT_LT (readings.takePeak(), 0.0f);
    prepare (*processor, 48000.0, 256);
    setPlain (*processor, "tuner_on", 1.0f);
    setPlain (*processor, "tuner_mute", 0.0f);

    // At 0.05 radians a sample, 256 samples cover about two cycles, so each block really reaches
    // the given amplitude. The phase starts again at zero with each call.
    const auto play = [&processor] (float amplitude) {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, amplitude * std::sin (0.05f * (float) i));
        juce::MidiBuffer midi;
        QV_EXPECT_REALTIME_SAFE (processor->processBlock (buffer, midi));
    };
    play (0.25f);
    play (0.05f);
    // The largest input peak since the last take, then nothing new.
    const float peak = readings.takePeak();
    // The loud block came first and the quiet one second. A reading that kept only the latest
    // block would give about 0.05 and fall below the lower bound.
    EXPECT_GT (peak, 0.1f);
    EXPECT_LT (peak, 0.3f);
    EXPECT_LT (readings.takePeak(), 0.0f);
    EXPECT_GE (readings.takeSqueeze(), 1.0f);
    EXPECT_LT (readings.takeSqueeze(), 0.0f);
    EXPECT_TRUE (readings.isRunning());
    EXPECT_EQ (readings.runningFlag().load(), 1);
    EXPECT_FALSE (readings.tunerMuted());
    EXPECT_LT (readings.quietSeconds(), 0.1f);

    // The tuner's mute as the chain applies it.
    setPlain (*processor, "tuner_mute", 1.0f);
    play (0.25f);
    EXPECT_TRUE (readings.tunerMuted());
    setPlain (*processor, "tuner_on", 0.0f);
    play (0.25f);
    EXPECT_FALSE (readings.tunerMuted()) << "without the tuner nothing mutes";

    // Silence counts as quiet time; a released processor runs no more.
    for (int i = 0; i < 10; ++i)
        play (0.0f);
    // Ten silent blocks of 256 are 2560 samples, about 53 ms at 48 kHz. The loud block before them
    // has set the count back, so nothing earlier is included.
    EXPECT_NEAR (readings.quietSeconds(), 2560.0f / 48000.0f, 1e-4f);
    processor->releaseResources();
    EXPECT_FALSE (readings.isRunning());
}

// ---- Ramps ----

TEST (StageRamp, SwitchingOffFadesOverFifteenMillisecondsInChunks)
{
    // Expected lengths are 15 ms of the rate, rounded to a whole sample: 48000 gives 720, 44100
    // gives 661.5 and so 662, 96000 gives 1440. A rate of 0 still fades over one sample, so the
    // ramp can end.
    struct Case
    {
        double rate;
        int chunk;
        int fadeSamples;
    };
    for (const Case c : { Case { 48000.0, 256, 720 }, Case { 44100.0, 64, 662 }, Case { 96000.0, 1000, 1440 },
                          Case { 0.0, 64, 1 } })
    {
        render::StageRamp ramp;
        ramp.prepare (c.rate, true);
        int faded = 0, calls = 0;
        for (;;)
        {
            // advance is called as the chain would call it, once a chunk, until it returns an
            // inactive span. For 720 samples in chunks of 256 the spans are 256, 256 and 208 long.
            const auto span = render::advance (ramp, c.chunk, false);
            if (! span.active)
                break;
            EXPECT_LE (span.length, c.chunk);
            EXPECT_LT (span.to, span.from);
            faded += span.length;
            // Ends the test if the ramp never reports itself finished; the loop has no other
            // limit.
            ASSERT_LT (++calls, 100);
        }
        EXPECT_EQ (faded, c.fadeSamples) << "rate " << c.rate;
        // Compared exactly: after the last chunk no rounding remainder may be left, or a stage
        // that is switched off would still leak a little.
        EXPECT_EQ (ramp.gain, 0.0f);
    }
}

// With wet at 1 and dry at 0 the output is the gain itself. Going from 0 to 1 over 4 samples,
// sample i gets i/4, so the full value is first reached on sample 4, just after the ramp, and is
// held for the rest of the buffer.
TEST (StageRamp, CrossfadeMovesFromDryToWetAndHoldsTheEnd)
{
    float wet[8] = { 1, 1, 1, 1, 1, 1, 1, 1 }, dry[8] = {};
    float* w[1] = { wet };
    const float* d[1] = { dry };
    render::crossfade (w, d, 1, 8, { 0.0f, 1.0f, true, 4 });
    const float expected[8] = { 0.0f, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1 };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (wet[i], expected[i]) << i;
}

// ---- The chain ----

TEST (RenderChain, EveryStageOnAllocatesNothingAndLeavesOnlyFiniteSamples)
{
    // The shipped product, one that carries every optional stage of the guitar path, and a bass.
    const auto shipped = quorvelaProduct();
    const auto everything = qvtest::variantOf ("QuorvelaAmp", 0, true, true, true, true);
    const auto bass = qvtest::variantOf ("QuorvelaAmp", 1, true, true, false, false);
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", smallLstm().dump());
    for (const Product* product : { &shipped, &everything, &bass })
    {
        AmpProcessor processor (*product);
        // The products do not all carry the same parameters, and setPlain fails on an unknown id,
        // so each is looked up first.
        for (const char* id : { "gate_on", "comp_on", "phaser_on", "delay_on", "reverb_on", "tuner_on", "limiter_on",
                                "cab_on", "preamp_on", "octave_on", "drive_on" })
            if (processor.findParameter (id) != nullptr)
                setPlain (processor, id, 1.0f);
        setPlain (processor, "comp", 0.6f);
        if (processor.findParameter ("octave") != nullptr)
            setPlain (processor, "octave", 0.8f);
        setPlain (processor, "phaser_stages", 1.0f);
        setPlain (processor, "stereo_mode", 2.0f);
        setPlain (processor, "preamp_eq_hpf_on", 1.0f);
        // The LSTM is declared at 48 kHz, so preparing 44.1 kHz brings the resampler into the path
        // as well; the latency check below makes sure of it.
        prepare (processor, 44100.0, 256);
        const auto ir = qvtest::wavBytes (qvtest::decayingIr (1.0));
        ASSERT_TRUE (processor.getCabStage().loadFromMemory (ir.getData(), ir.getSize()).wasOk());
        ASSERT_TRUE (qvtest::captureLands (processor));
        ASSERT_GT (processor.getRigPlayer().latencySamples(), 0) << "the capture is resampled";

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 256);
        const char* toggles[] = { "phaser_on", "cab_on", "preamp_on", "limiter_on", "comp_on", "delay_on", "stereo_mode",
                                  "gate_pos" };
        for (int block = 0; block < 400; ++block)
        {
            fillNoise (buffer, block);
            // One bad sample goes into the left channel and, a block later, one into the right.
            // The output of that very block must be finite, and so must the remaining blocks,
            // which would show a filter or delay line that had kept the bad value.
            if (block == 200)
                buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
            if (block == 201)
                buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
            if (block % 40 == 39)
            {
                // Flip a switch between blocks, so ramps, crossfades and both widths run too.
                auto* p = processor.findParameter (toggles[(block / 40) % 8]);
                // Works on normalised values: anything above a quarter goes to 0, the rest to 0.5.
                // The flips come at blocks 39, 79 and so on to 399, ten in all, so each entry is
                // flipped once and the first two, phaser and cabinet, are flipped back.
                p->setValueNotifyingHost (p->getValue() > 0.25f ? 0.0f : 0.5f);
            }
            QV_EXPECT_REALTIME_SAFE (processor.processBlock (buffer, midi));
            ASSERT_TRUE (allFinite (buffer)) << "kind " << product->kind << ", drive " << product->hasDrive << ", block "
                                             << block;
        }
        EXPECT_GT (processor.getLoadFigures().stageLoadPeak[0], 0.0f);
        EXPECT_GT (processor.getTunerSamplesWritten(), 0u);
    }
}

// The octave's scope history is prepared with the chain: on a bass product always, decimated
// to about 48 kHz and holding a quarter of a second of silence. (This product's layout has no
// octave parameters, so its octave, and with it the scope's feed, never runs.)
TEST (RenderChain, TheBassChainPreparesTheOctaveScope)
{
    const auto bass = qvtest::variantOf ("QuorvelaAmp", 1, true, true, false, false);
    // The hold is a quarter of the decimated rate: 44100 / 1 / 4 is 11025, 96000 / 2 / 4 and
    // 192000 / 4 / 4 are both 12000.
    const struct
    {
        double rate;
        int decimation, hold;
    } cases[] = { { 44100.0, 1, 11025 }, { 96000.0, 2, 12000 }, { 192000.0, 4, 12000 } };
    for (const auto& c : cases)
    {
        AmpProcessor processor (bass);
        prepare (processor, c.rate, 512);
        EXPECT_EQ (processor.getScopeHistory().getDecimation(), c.decimation) << c.rate;
        EXPECT_EQ (processor.getScopeHistory().getHoldEntries(), c.hold) << c.rate;
    }
}

TEST (RenderChain, NonFiniteParameterValuesAreReplacedByTheirDefaults)
{
    auto processor = qvtest::makeAmpProcessor();
    prepare (*processor, 48000.0, 64);
    // These are the atomics behind the parameter tree. Storing into them directly skips the range
    // and normalising steps of the parameter objects, which is how a NaN can get as far as the
    // chain.
    auto* trim = processor->getParameterTree().getRawParameterValue ("in_trim");
    auto* comp = processor->getParameterTree().getRawParameterValue ("comp");
    setPlain (*processor, "comp", 0.42f);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // Gives the chain one block with good values before the bad ones are stored. The trim has not
    // been moved, so its last good value and its default are the same 0; only comp, at 0.42, tells
    // the two apart.
    processor->processBlock (buffer, midi);

    trim->store (std::numeric_limits<float>::quiet_NaN());
    comp->store (std::numeric_limits<float>::infinity());
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (trim->load(), 0.0f, 1e-5f) << "the default";
    EXPECT_NEAR (comp->load(), 0.42f, 1e-3f) << "the last good value";
    EXPECT_TRUE (allFinite (buffer));
}

// Percent becomes a fraction (40 to 0.40), depth passes unchanged, and the index of a choice
// becomes a 0 to 1 amount. The feedback is not set here, so its check rests on the parameter's
// initial value.
TEST (RenderChain, PhaserControlsReachTheStageInItsOwnUnits)
{
    auto processor = qvtest::makeAmpProcessor();
    setPlain (*processor, "phaser_on", 1.0f);
    setPlain (*processor, "phaser_mix", 40.0f);
    setPlain (*processor, "phaser_depth", 0.25f);
    setPlain (*processor, "phaser_stages", 1.0f);
    prepare (*processor, 48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 100 blocks of 512 are a little over a second, enough for smoothed values to come within the
    // tolerance of 1e-6.
    for (int i = 0; i < 100; ++i)
    {
        fillNoise (buffer, i);
        processor->processBlock (buffer, midi);
    }
    const auto& now = processor->getPhaser().current();
    EXPECT_NEAR (now.mix, 0.40, 1e-6);
    EXPECT_NEAR (now.depth, 0.25, 1e-6);
    EXPECT_NEAR (now.sixStages, 1.0, 1e-6) << "the second choice is six stages";
    EXPECT_NEAR (now.feedback, 0.3, 1e-6);
}

// ---- Latency ----

TEST (Latency, ReportedLatencyIsWhatAnImpulseMeetsAndBypassStaysAligned)
{
    // The three roads a signal can take. The host compensates one reported figure, so each road
    // has to delay the impulse by the same amount, though only the first one runs the model.
    enum Mode
    {
        processed,
        ampOff,
        hostBypass
    };
    // The shelf is set up before the processors and outlives them, so the capture is there
    // whenever one of them asks for it.
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (Mode mode : { processed, ampOff, hostBypass })
        {
            constexpr int block = 32;
            auto processor = qvtest::makeAmpProcessor();
            switchColourOff (*processor);
            prepare (*processor, rate, block);
            // Models made at 48 kHz: the other rates resample them.
            ASSERT_TRUE (qvtest::captureLands (*processor));
            const int modelDelay = processor->getRigPlayer().latencySamples();
            const int latency = processor->getLatencySamples();
            EXPECT_GT (processor->getLimiterLatency(), 0) << "the limiter's look-ahead and oversampling filter";
            EXPECT_EQ (modelDelay, NeuralStage::resampleInfo (rate, 48000.0).latency);
            EXPECT_EQ (modelDelay > 0, rate != 48000.0) << "resampling adds its own delay";
            // The reported figure is the sum of the two parts and is read before the mode is
            // changed; the same figure is then expected with the amplifier off and with the host's
            // bypass on.
            EXPECT_EQ (latency, modelDelay + processor->getLimiterLatency());

            if (mode == ampOff)
                setPlain (*processor, "preamp_on", 0.0f);
            if (mode == hostBypass)
                setBypass (*processor, true);
            // Past the 15 ms fades and the wire's growth.
            runThrough (*processor, std::vector<float> ((size_t) rate / 10, 0.0f), block);
            EXPECT_EQ (processor->getBypassWireCapacity(), std::max (block, modelDelay));

            // The 2048 extra samples leave room for the impulse to come out whole, since
            // runThrough returns no more samples than it is given.
            std::vector<float> impulse ((size_t) latency + 2048, 0.0f);
            impulse[0] = 0.5f;
            const auto out = runThrough (*processor, impulse, block);
            EXPECT_EQ (peakIndex (out), latency) << "rate " << rate << " mode " << (int) mode;
            // The limiter's oversampling filter takes a little off a full-band impulse's height, and
            // band-limiting it to the model's rate takes more.
            const float height = std::fabs (out[(size_t) latency]);
            if (rate == 48000.0 || mode == hostBypass)
                EXPECT_NEAR (height, 0.45f, 0.06f) << "rate " << rate << " mode " << (int) mode;
            else
                EXPECT_GT (height, 0.1f) << "rate " << rate << " mode " << (int) mode;
        }
}

// 61 is the resampling delay from 48 to 44.1 kHz. The 63 belongs to the drive and is added for
// kind 0 only: the last case has a drive too, but as a bass product (kind 1) it reports nothing
// extra.
TEST (Latency, SumOfModelLimiterAndDriveTerms)
{
    struct Case
    {
        int kind;
        bool drive;
        int extra;
    };
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    for (const Case c : { Case { 0, true, 63 }, Case { 0, false, 0 }, Case { 1, true, 0 } })
    {
        const auto product = qvtest::variantOf ("QuorvelaAmp", c.kind, true, false, c.drive, true);
        AmpProcessor processor (product);
        prepare (processor, 44100.0, 256);
        // The played capture is resampled from 48 kHz.
        ASSERT_TRUE (qvtest::captureLands (processor));
        EXPECT_EQ (processor.getLatencySamples(), 61 + processor.getLimiterLatency() + c.extra) << "kind " << c.kind;
    }
}

TEST (Latency, AModelLoadedInTheBackgroundIsReportedWhenItLandsNotAtTheNextTick)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    auto processor = qvtest::makeAmpProcessor();
    processor->getCapturedBlock().setFirstLoadAtOnce (false); // the pool's road
    prepare (*processor, 44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    processor->processBlock (buffer, midi); // the audio side asks for the load
    processor->timerCallback();             // which goes to the pool
    auto& block = processor->getCapturedBlock();
    // Waits for the pool for at least 20 seconds in steps of a millisecond. Queued messages are
    // dispatched by hand, because no message loop runs in the test and a landing that needs one
    // would otherwise not be finished.
    for (int round = 0; round < 20000 && block.loadedName (0).empty(); ++round)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
    ASSERT_FALSE (block.loadedName (0).empty());
    EXPECT_EQ (processor->getRigPlayer().latencySamples(), 61) << "resampled from 48 kHz";
    // Read before the explicit report below. If that report changed the figure, the landing had
    // left the host with an old latency until the next tick.
    const int reported = processor->getLatencySamples();
    EXPECT_GE (reported, 61 + processor->getLimiterLatency());
    processor->reportLatency();
    EXPECT_EQ (reported, processor->getLatencySamples()) << "nothing was left for a later report";
}

// The wire carries the delayed bypass signal and is sized by prepare for the block, here 64. Only
// reportLatency makes it longer, so a model that lands between two reports can ask for more than
// it holds; this test brings that about twice.
TEST (Latency, WireGrowsToItsLimitAndAShortfallIsLoggedOnce)
{
    CapturingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    {
        qvtest::DeviceShelf shelf;
        shelf.addCapture ("Test Amp", qvtest::identityCapture());
        shelf.addCapture ("Other Amp", qvtest::identityCapture());
        auto processor = qvtest::makeAmpProcessor();
        switchColourOff (*processor);
        // Loads take the audio side's road, so that a model can land between two reports.
        processor->getCapturedBlock().setFirstLoadAtOnce (false);
        prepare (*processor, 192000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;

        // The model lands; the chain meets it before the report has grown the wire.
        ASSERT_TRUE (qvtest::landsBeforeAnyReport (*processor, false));
        const int delay = processor->getRigPlayer().latencySamples();
        ASSERT_EQ (delay, 160) << "resampling from 48 kHz";
        processor->processBlock (buffer, midi);
        // The block before this asked a wire of 64 for a delay of 160. The second pair of calls
        // shows that the grown wire is enough and that no further line is logged.
        processor->reportLatency();
        processor->processBlock (buffer, midi);
        processor->reportLatency();
        EXPECT_EQ (processor->getBypassWireCapacity(), delay);
        ASSERT_EQ (logger.lines.size(), 1);
        EXPECT_TRUE (logger.lines[0].startsWith ("Dunmere: bypass wire 0 was asked for more delay than it carried, at 192000 Hz. It was asked for 160 and now carries")) << logger.lines[0];

        // Short again: the wire starts afresh and the next device's model lands.
        setPlain (*processor, "preamp_device", 1.0f);
        processor->timerCallback();
        // The newly chosen device has no model yet, so there is no delay. That lets the next
        // prepare bring the wire back to 64, which is the precondition for a second shortfall.
        ASSERT_EQ (processor->getRigPlayer().latencySamples(), 0);
        prepare (*processor, 192000.0, 64);
        ASSERT_EQ (processor->getBypassWireCapacity(), 64);
        ASSERT_TRUE (qvtest::landsBeforeAnyReport (*processor, false));
        for (int i = 0; i < 3; ++i)
        {
            processor->processBlock (buffer, midi);
            processor->reportLatency();
        }
        EXPECT_EQ (processor->getBypassWireCapacity(), delay);
        // The second shortfall is repaired like the first, but it adds no line: the note about
        // having logged survives a new prepare.
        EXPECT_EQ (logger.lines.size(), 1) << "written once per processor";
    }
    juce::Logger::setCurrentLogger (nullptr);

    // A model delay beyond the wire's limit is reported in full; the wire stops at the limit.
    EXPECT_EQ (AmpProcessor::bypassWireNeed (300000), 262144);
    EXPECT_EQ (AmpProcessor::bypassWireNeed (1000), 1000);
    // The need is clamped at both ends: 300000 becomes 262144, which is 2 to the power of 18, 1000
    // passes unchanged, and a negative delay counts as none.
    EXPECT_EQ (AmpProcessor::bypassWireNeed (-3), 0);
}

TEST (RenderChain, StereoModeDecidesWhereTheChannelsSplit)
{
    struct Case
    {
        float mode;
        bool outputsEqual;
    };
    // With the capture passing its input and no stereo effect, only "Stereo" keeps the two inputs apart.
    for (const Case c : { Case { 0.0f, true }, Case { 1.0f, false }, Case { 2.0f, true } })
    {
        qvtest::DeviceShelf shelf;
        shelf.addCapture ("Test Amp", qvtest::identityCapture());
        auto processor = qvtest::makeAmpProcessor();
        switchColourOff (*processor);
        setPlain (*processor, "stereo_mode", c.mode);
        prepare (*processor, 48000.0, 256);
        ASSERT_TRUE (qvtest::captureLands (*processor));
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Stays true only while all samples of all blocks agree. One block would not do, as the
        // first samples out may still be the silence of the latency, equal on both sides in each
        // mode.
        bool equal = true;
        for (int block = 0; block < 8; ++block)
        {
            fillNoise (buffer, block);
            // The right input is independent noise at half level and turned over, so equal outputs
            // can only come from folding the two inputs together.
            buffer.applyGain (1, 0, 256, -0.5f);
            processor->processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                equal = equal && buffer.getSample (0, i) == buffer.getSample (1, i);
        }
        EXPECT_EQ (equal, c.outputsEqual) << "mode " << c.mode;
    }
}

TEST (RenderChain, LoadHistoryAdvancesEveryThirtiethOfASecond)
{
    auto processor = qvtest::makeAmpProcessor();
    prepare (*processor, 48000.0, 400);
    juce::AudioBuffer<float> buffer (2, 400);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int block = 0; block < 12; ++block)  // 4800 samples: three steps of 1600
        processor->processBlock (buffer, midi);
    // A step is 48000 / 30 = 1600 samples, or four blocks of 400. The twelfth block ends exactly
    // on a step, so no samples are left over.
    EXPECT_EQ (processor->getLoadFigures().historyIndex, 3);
    EXPECT_EQ (processor->getLoadFigures().historySamples, 0);
}

TEST (RenderChain, StageLoadFiguresOnlyForStagesSwitchedOn)
{
    auto processor = qvtest::makeAmpProcessor();
    setPlain (*processor, "delay_on", 0.0f);
    setPlain (*processor, "reverb_on", 1.0f);
    setPlain (*processor, "comp_on", 1.0f);
    // The compressor is on but its amount is zero, which must count as switched off: its load slot
    // stays at 0 like that of the delay.
    setPlain (*processor, "comp", 0.0f);
    prepare (*processor, 48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto run = [&] {
        for (int block = 0; block < 20; ++block)
        {
            fillNoise (buffer, block);
            processor->processBlock (buffer, midi);
        }
    };
    run();
    // Held as a reference on purpose: the checks after the second run read the new figures through
    // it.
    const auto& load = processor->getLoadFigures();
    const auto slotOf = [] (int stage) { return (size_t) stageTable[(size_t) stage].loadSlot; };
    EXPECT_EQ (load.stageLoad[slotOf (stageDelay)], 0.0f);
    EXPECT_EQ (load.stageLoadPeak[slotOf (stageDelay)], 0.0f);
    EXPECT_EQ (load.stageLoad[slotOf (stageComp)], 0.0f) << "a compressor at zero amount";
    EXPECT_GT (load.stageLoad[slotOf (stageReverb)], 0.0f);

    // Switched on after preparation: the figures come back from the next tick on.
    setPlain (*processor, "delay_on", 1.0f);
    setPlain (*processor, "comp", 0.5f);
    // Needed before the second run: the parameters alone do not bring the figures back, the tick
    // does.
    processor->timerCallback();
    run();
    EXPECT_GT (load.stageLoad[slotOf (stageDelay)], 0.0f);
    EXPECT_GT (load.stageLoad[slotOf (stageComp)], 0.0f);
}

// ---- Stages reached through their parameters ----

namespace
{
// One parameter and its value in the parameter's own units, ready for setPlain. Tables of cases
// hold lists of these.
struct Setting
{
    const char* id;
    float plain;
};

// Output over input level, in dB, of a steady tone once the stages have settled.
float toneGainDb (AmpProcessor& processor, float hz, float levelDb)
{
    // The processor must have been prepared, since the rate comes from it and sets the length of
    // the tone to one second.
    const double rate = processor.getPreparedSampleRate();
    const int total = (int) rate;
    std::vector<float> tone ((size_t) total);
    const float amplitude = std::pow (10.0f, levelDb / 20.0f);
    for (int i = 0; i < total; ++i)
        tone[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    const auto out = runThrough (processor, tone, 256);
    double in2 = 0.0, out2 = 0.0;
    // Only the last quarter counts, at 48 kHz samples 36000 to 47999; what comes before lets
    // filters, gates and ramps settle. Both sums cover the same indices, and the latency only
    // shifts a steady tone, so it does not disturb the ratio of the powers.
    for (int i = total * 3 / 4; i < total; ++i)
    {
        in2 += (double) tone[(size_t) i] * tone[(size_t) i];
        out2 += (double) out[(size_t) i] * out[(size_t) i];
    }
    // The sums are powers, hence 10 and not 20 before the logarithm. The floor of 1e-30 keeps a
    // wholly silent output from giving minus infinity.
    return (float) (10.0 * std::log10 (std::max (out2, 1e-30) / in2));
}
} // namespace

TEST (RenderChain, StagesShapeTheSignalAsTheirParametersSay)
{
    // lowDb and highDb are inclusive limits for the gain from input to output, not for the output
    // level. The low-pass row follows from the slope: one octave up, a second-order filter passes
    // 1 / (1 + 16) of the power, about -12.3 dB.
    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
        float hz, levelDb, lowDb, highDb;
    };
    const Case cases[] = {
        { "flat", {}, 1000.0f, -20.0f, -0.1f, 0.1f },
        // 20 Hz is about 16 dB down at the input's 50 Hz high-pass.
        { "input high-pass", {}, 20.0f, -20.0f, -17.5f, -14.5f },
        { "EQ band 1", { { "preamp_eq_b1_db", 12.0f } }, 400.0f, -20.0f, 11.5f, 12.5f },
        // A second-order low-pass one octave below the tone.
        { "EQ low-pass", { { "preamp_eq_lpf_on", 1.0f }, { "preamp_eq_lpf_hz", 2000.0f } }, 4000.0f, -20.0f, -12.8f,
          -11.8f },
        { "gate open", { { "gate_on", 1.0f }, { "gate_threshold", -50.0f } }, 1000.0f, -20.0f, -0.1f, 0.1f },
        { "gate closed", { { "gate_on", 1.0f }, { "gate_threshold", -50.0f } }, 1000.0f, -70.0f, -200.0f, -60.0f },
        { "gate closed after the amplifier",
          { { "gate_on", 1.0f }, { "gate_threshold", -50.0f }, { "gate_pos", 0.0f } }, 1000.0f, -70.0f, -200.0f, -60.0f },
    };
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    for (const auto& c : cases)
    {
        auto processor = qvtest::makeAmpProcessor();
        switchColourOff (*processor);
        // In mode 0 the inputs are summed at half. runThrough puts the same tone on both, so the
        // sum has the level of the input and the gains can be read directly.
        setPlain (*processor, "stereo_mode", 0.0f);
        // Must come after switchColourOff, which turns the gate off; the gate rows turn it on
        // again here.
        for (const auto& s : c.settings)
            setPlain (*processor, s.id, s.plain);
        prepare (*processor, 48000.0, 256);
        ASSERT_TRUE (qvtest::captureLands (*processor));
        const float gain = toneGainDb (*processor, c.hz, c.levelDb);
        EXPECT_GE (gain, c.lowDb) << c.what;
        EXPECT_LE (gain, c.highDb) << c.what;
    }
}

// A rig of identity captures whose second switch is named "Boost".
void addBoostSwitchedAmp (qvtest::DeviceShelf& shelf, const juce::String& name)
{
    // Writes one file for each pair of settings: AOff, AOn, BOff and BOn. The names and values
    // under "settings" are the same as those in the controls list below. All four pass their input
    // unchanged, so any gain measured later comes from the chain and not from the rig.
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::pair<juce::String, std::string>> contents;
    for (const char* voice : { "A", "B" })
        for (const char* boost : { "Off", "On" })
        {
            const std::string file = std::string (voice) + boost + ".neural";
            files.push_back ({ { "file", file }, { "settings", { { "voice", voice }, { "Boost", boost } } } });
            contents.emplace_back (file, qvtest::identityCapture());
        }
    const nlohmann::json controls = nlohmann::json::array ({ { { "name", "voice" }, { "values", { "A", "B" } } },
                                                            { { "name", "Boost" }, { "values", { "Off", "On" } } } });
    shelf.addRig (name, qvtest::rigOf (name.toStdString(), files, controls), contents);
}

TEST (RenderChain, TheBoostIsHeardThroughTheRigsBoostSwitchOrTheAmpBoost)
{
    // boostSlot counts the rig's switches from 0, so 1 is the second switch, and -1 means that
    // none is named "Boost".
    struct Case
    {
        const char* what;
        bool boostSwitched; // the rig names its second switch "Boost"
        std::vector<Setting> settings;
        int boostSlot;
        float gainDb;
    };
    // The level of out_boost is added only while a boost is on. With the amp's own Boost that
    // makes 6 + 3 = 9 dB; with the rig's switch it is 3 dB alone; with only the first switch set,
    // or the amp's Boost beside a rig switch that is off, nothing is added.
    const Case cases[] = {
        { "plain capture", false, { { "out_boost", 0.0f } }, -1, 0.0f },
        // Without a gain axis the Boost adds 6 dB after the capture, and the output boost its level.
        { "amp boost", false, { { "preamp_boost", 1.0f }, { "out_boost", 0.0f } }, -1, 6.0f },
        { "amp boost and its level", false, { { "preamp_boost", 1.0f }, { "out_boost", 3.0f } }, -1, 9.0f },
        { "boost switch on", true, { { "preamp_sel2", 1.0f }, { "out_boost", 3.0f } }, 1, 3.0f },
        { "first switch is not the boost", true, { { "preamp_sel1", 1.0f }, { "out_boost", 3.0f } }, 1, 0.0f },
        // The rig's own switch boosts; the amp's Boost adds nothing to it.
        { "amp boost beside a boost switch", true, { { "preamp_boost", 1.0f }, { "out_boost", 3.0f } }, 1, 0.0f },
    };
    for (const auto& c : cases)
    {
        qvtest::DeviceShelf shelf;
        if (c.boostSwitched)
            addBoostSwitchedAmp (shelf, "Test Amp");
        else
            shelf.addCapture ("Test Amp", qvtest::identityCapture());
        auto processor = qvtest::makeAmpProcessor();
        switchColourOff (*processor);
        setPlain (*processor, "stereo_mode", 0.0f);
        for (const auto& s : c.settings)
            setPlain (*processor, s.id, s.plain);
        prepare (*processor, 48000.0, 256);
        ASSERT_TRUE (qvtest::captureLands (*processor)) << c.what;
        EXPECT_EQ (processor->getBoostSlot(), c.boostSlot) << c.what;
        // The tone goes in at -30 dB, so even the row with 9 dB of gain comes out at about -21 dB,
        // far below full scale.
        EXPECT_NEAR (toneGainDb (*processor, 1000.0f, -30.0f), c.gainDb, 0.1f) << c.what;
    }
}

TEST (RenderChain, TheAmplifiersOutputReachesTheTimerAsSnapshotsOnlyWhileItRuns)
{
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    for (const bool ampOn : { true, false })
    {
        SCOPED_TRACE (ampOn ? "amplifier on" : "amplifier off");
        auto processor = qvtest::makeAmpProcessor();
        switchColourOff (*processor);
        setPlain (*processor, "preamp_on", ampOn ? 1.0f : 0.0f);
        prepare (*processor, 48000.0, 256);
        ASSERT_TRUE (qvtest::captureLands (*processor));
        // captureLands may already have led to snapshots, so only the difference from this count
        // is checked.
        const int before = processor->getAmpSnapshotsTaken();
        // A tenth of a second of a 1 kHz tone at 0.25, a timer tick after every 1600 samples.
        std::vector<float> tone (1600);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0);
        for (int round = 0; round < 3; ++round)
        {
            runThrough (*processor, tone, 256);
            processor->timerCallback();
        }
        const auto& snapshot = processor->getAmpSnapshot();
        // The signed maximum is enough for a sine: its positive peaks reach the full amplitude.
        const float peak = juce::FloatVectorOperations::findMaximum (snapshot.data(), (int) snapshot.size());
        if (ampOn)
        {
            EXPECT_EQ (processor->getAmpSnapshotsTaken(), before + 3) << "one a tick, each a thirtieth of a second on";
            EXPECT_NEAR (peak, 0.25f, 0.01f) << "the amplifier's output";
        }
        else
        {
            // The ticks come here as well, and the tone passes through the chain, but without the
            // amplifier running there is nothing to take.
            EXPECT_EQ (processor->getAmpSnapshotsTaken(), before);
        }
    }
}

TEST (RenderChain, AMonoChainTakesBothInputsSummedAtHalf)
{
    struct Case
    {
        float mode;
        float left, right;  // output peaks for a left-only input of peak 1
    };
    // "Mono" and "Stereo Space" fold the two inputs into one; "Stereo" keeps them apart.
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    for (const Case c : { Case { 0.0f, 0.5f, 0.5f }, Case { 1.0f, 1.0f, 0.0f }, Case { 2.0f, 0.5f, 0.5f } })
    {
        auto processor = qvtest::makeAmpProcessor();
        switchColourOff (*processor);
        // The input peaks at full scale, where a limiter could lower the very peaks that are
        // measured.
        setPlain (*processor, "limiter_on", 0.0f);
        setPlain (*processor, "stereo_mode", c.mode);
        prepare (*processor, 48000.0, 480);
        ASSERT_TRUE (qvtest::captureLands (*processor));
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        float left = 0.0f, right = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            // A cycle is 48 samples, so a block holds exactly ten. The phase therefore runs on
            // across blocks though i starts again at 0, and the peak of 1 falls on a sample.
            for (int i = 0; i < 480; ++i)
                buffer.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 48.0));
            // processBlock writes its result into the same buffer, so the right input has to be
            // silenced again for each block.
            buffer.clear (1, 0, 480);
            processor->processBlock (buffer, midi);
            // Overwritten by each block; the values that count are those of the last one, after
            // about 200 ms.
            left = buffer.getMagnitude (0, 0, 480);
            right = buffer.getMagnitude (1, 0, 480);
        }
        EXPECT_NEAR (left, c.left, 0.01f) << "mode " << c.mode;
        EXPECT_NEAR (right, c.right, 0.01f) << "mode " << c.mode;
    }
}

TEST (RenderChain, HostBypassReturnsBothInputsAsTheyCameWhereTheChainFoldsThem)
{
    // A left-only tone: "Mono" and "Stereo Space" fold the inputs into one for the chain, but
    // the bypassed output is the input itself, right channel silent.
    qvtest::DeviceShelf shelf;
    shelf.addCapture ("Test Amp", qvtest::identityCapture());
    for (const float mode : { 0.0f, 1.0f, 2.0f })
    {
        auto processor = qvtest::makeAmpProcessor();
        setPlain (*processor, "stereo_mode", mode);
        setBypass (*processor, true);
        prepare (*processor, 48000.0, 480);
        ASSERT_TRUE (qvtest::captureLands (*processor));
        const int latency = processor->getLatencySamples();
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        std::vector<float> in, left, right;
        for (int block = 0; block < 20; ++block)
        {
            // The phase counts over all blocks, since the delayed output is later compared with
            // the input sample by sample.
            for (int i = 0; i < 480; ++i)
                buffer.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * (block * 480 + i) / 48.0));
            buffer.clear (1, 0, 480);
            // Copied before the call, which overwrites the buffer with the output.
            in.insert (in.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
            processor->processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 480);
        }
        float leftError = 0.0f, rightPeak = 0.0f;
        // Starts 4800 samples, or 100 ms, after the latency, past any fade at the start. Output i
        // belongs to input i minus latency, and starting this late also keeps that index from
        // going negative.
        for (size_t i = (size_t) latency + 4800; i < left.size(); ++i)
        {
            leftError = std::max (leftError, std::fabs (left[i] - in[i - (size_t) latency]));
            rightPeak = std::max (rightPeak, std::fabs (right[i]));
        }
        EXPECT_LT (leftError, 1.0e-6f) << "mode " << mode;
        EXPECT_EQ (rightPeak, 0.0f) << "mode " << mode;
    }
}

TEST (RenderChain, CompressorAndGateMetersFollowTheirStages)
{
    auto processor = qvtest::makeAmpProcessor();
    switchColourOff (*processor);
    setPlain (*processor, "comp_on", 1.0f);
    setPlain (*processor, "comp", 1.0f);
    setPlain (*processor, "comp_threshold", -30.0f);
    setPlain (*processor, "comp_ratio", 8.0f);
    prepare (*processor, 48000.0, 256);
    // Called only to play a second of tone; the gain it returns is not used. -6 dB is 24 dB above
    // the threshold of -30, and a ratio of 8 would at full effect take off 21 dB, so asking for
    // more than 6 leaves a wide margin.
    toneGainDb (*processor, 500.0f, -6.0f);
    EXPECT_LT (processor->getMeters().compGainReduction.load(), -6.0f) << "24 dB over the threshold";
    EXPECT_EQ (processor->getCompressorMeter().written(), 0) << "nobody shows the meter";
    processor->setCompressorMeterShown (true);
    toneGainDb (*processor, 500.0f, -6.0f);
    // One second at an entry each 5 ms makes 200. The lower limit of 190 leaves room at the edges.
    // The same tone wrote nothing before the meter was shown.
    EXPECT_GE (processor->getCompressorMeter().written(), 190) << "one entry per 5 ms";
    EXPECT_EQ (processor->getMeters().gateLevelDb.load(), 0.0f) << "the gate is off";

    setPlain (*processor, "comp_on", 0.0f);
    setPlain (*processor, "gate_on", 1.0f);
    toneGainDb (*processor, 500.0f, -75.0f);
    EXPECT_LT (processor->getMeters().gateLevelDb.load(), -80.0f) << "closed";
    EXPECT_EQ (processor->getMeters().gateWarning.load(), 0) << "the input is under the threshold";
}

// 1e-39 is below the smallest normal float, about 1.18e-38. The sign changes with each sample, so
// the input's high-pass does not simply remove it as it would a constant. Exact zeros in the
// output are fine.
TEST (RenderChain, DenormalInputLeavesNoDenormals)
{
    auto processor = qvtest::makeAmpProcessor();
    prepare (*processor, 48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-39f);
        processor->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_NE (std::fpclassify (buffer.getSample (c, i)), FP_SUBNORMAL) << "block " << block << " at " << i;
    }
}

TEST (RenderChain, TunerReadsTheInputOnlyWhileItIsOn)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto processor = qvtest::makeAmpProcessor();
        setPlain (*processor, "tuner_on", 1.0f);
        prepare (*processor, rate, 512);
        std::vector<float> tone ((size_t) rate);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) i / rate);
        runThrough (*processor, tone, 512);
        // One entry per input sample, neither one per channel nor fewer at the higher rate.
        EXPECT_EQ (processor->getTunerSamplesWritten(), tone.size());
        const auto reading = processor->getTunerAnalysis().estimatePitch (processor->getTunerFifo(), rate, 40.0, -60.0);
        EXPECT_NEAR (reading.frequency, 110.0f, 0.1f) << rate;

        setPlain (*processor, "tuner_on", 0.0f);
        runThrough (*processor, tone, 512);
        // A second run of the same length would have doubled the count.
        EXPECT_EQ (processor->getTunerSamplesWritten(), tone.size()) << "nothing is fed while the tuner is off";
    }
}

TEST (Latency, TheDriveDelayIsReportedAndMet)
{
    const auto product = qvtest::variantOf ("QuorvelaAmp", 0, true, false, true, true);
    for (double rate : { 44100.0, 96000.0 })
    {
        AmpProcessor processor (product);
        switchColourOff (processor);
        setPlain (processor, "preamp_on", 0.0f); // no device: the amplifier would play nothing
        prepare (processor, rate, 64);
        const int latency = processor.getLatencySamples();
        // With the amplifier off no model adds its delay, so only the limiter and the drive are
        // left in the sum.
        ASSERT_EQ (latency, processor.getLimiterLatency() + DriveStage::delaySamples);
        runThrough (processor, std::vector<float> ((size_t) rate / 10, 0.0f), 64);

        // The drive's tone filters smear the response by a sample or two, so arrival is taken where
        // it first reaches a quarter of its peak, and may trail the latency by up to two samples
        // once the limiter's oversampling filter has spread it further.
        std::vector<float> impulse ((size_t) latency + 2048, 0.0f);
        impulse[0] = 0.01f;
        const auto out = runThrough (processor, impulse, 64);
        const float peak = std::fabs (out[(size_t) peakIndex (out)]);
        // With a peak of zero the search below would stop at index 0 and look like an early
        // arrival; this makes the real cause visible. With a positive peak the search ends at the
        // peak sample at the latest.
        ASSERT_GT (peak, 0.0f);
        int arrival = 0;
        while (std::fabs (out[(size_t) arrival]) < 0.25f * peak)
            ++arrival;
        EXPECT_GE (arrival, latency) << rate;
        EXPECT_LE (arrival, latency + 2) << rate;

        // Host bypass is delayed by the same total.
        setBypass (processor, true);
        // A tenth of a second of silence takes the chain past the switch to bypass and carries off
        // the rest of the first impulse. The peak is then expected exactly at the latency, without
        // the two samples of room, as the bypassed signal does not pass the drive's tone filters.
        runThrough (processor, std::vector<float> ((size_t) rate / 10, 0.0f), 64);
        EXPECT_EQ (peakIndex (runThrough (processor, impulse, 64)), latency) << rate;
    }
}
