/*
 * Runs the amp's signal chain on the audio thread and measures what it costs. processBlock takes
 * in tempo and MIDI, then cuts the host's buffer into chunks no longer than the prepared size and
 * hands them to render, which works in place through numbered steps. The run methods are those
 * steps; they share the member scratch buffers, so they must run one after another. Most
 * switchable stages fade through a ramp and a delayed or plain dry copy. Stage times gather in
 * slots, which render zeroes at its start and publishLoad turns into percentages at its end.
 */
#include "processor/AmpProcessor.h"

#include <chrono>
#include <cmath>

namespace dunmere
{
namespace
{
using Clock = std::chrono::steady_clock;

// The steady clock isn't moved by changes to the system time, so a difference can't come out
// negative.
double nanosSince (Clock::time_point start) noexcept
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
}

// A null pointer stands for a parameter that isn't there; the fallback then keeps the stage on a
// usable setting. The load is relaxed, so a set of values read one by one may mix old and new
// settings.
float plainOf (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// For these ids guardParameters puts back the last finite value; other parameters return to their
// default.
bool isKeptLast (const juce::String& id)
{
    return id == "octave" || id == "filter" || id == "chorus" || id == "comp" || id == "comp_threshold"
           || id == "comp_ratio";
}

// With zero channels the result is 0, which the callers turn into a level like any other peak.
float peakOver (float* const* ch, int channels, int n) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = std::max (peak, render::peakOf (ch[c], n));
    return peak;
}
} // namespace

// ---- Block entry ----

void AmpProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Stays 0 when there is no play head, no position or no positive tempo, and that 0 is stored
    // too, so a tempo from an earlier block doesn't linger.
    double bpm = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto b = position->getBpm(); b.hasValue() && *b > 0.0)
                bpm = *b;
    lastHostBpm.store (bpm, std::memory_order_relaxed);

    bool programArrived = false, anyArrived = false;
    std::array<bool, 128> arrived {};
    for (const auto event : midi)
    {
        // Masking with 0xF0 drops the MIDI channel, so 0xC0 and 0xC5 both count as a program
        // change. When a block holds several messages of one kind, the last one wins, as each
        // store overwrites the one before.
        const auto* data = event.data;
        if (event.numBytes == 2 && (data[0] & 0xF0) == 0xC0)
        {
            midiProgram.store (data[1] & 0x7F, std::memory_order_relaxed);
            programArrived = anyArrived = true;
        }
        else if (event.numBytes == 3 && (data[0] & 0xF0) == 0xB0)
        {
            midiControllers[(size_t) (data[1] & 0x7F)].store (data[2] & 0x7F, std::memory_order_relaxed);
            // Marked even if the value is the same as before; the table alone couldn't tell a
            // repeated press from no press.
            arrived[(size_t) (data[1] & 0x7F)] = anyArrived = true;
        }
    }
    // The tables as this block left them, for the foot controller's commands.
    if (anyArrived)
        remote.fill (programArrived, midiProgram.load (std::memory_order_relaxed), arrived, midiControllers);

    // A host rendering faster than real time may be waited for: the bounce starts with what a
    // real-time playback would already play.
    if (isNonRealtime() && preparedBlockSize.load (std::memory_order_relaxed) > 0)
        waitForBackgroundLoads();

    demoLoops.playInto (buffer, sampleRate);

    const int n = buffer.getNumSamples();
    // The chunk size limit. The chain's buffers are prepared for this many samples, while a host
    // may send a longer block.
    const int c = preparedBlockSize.load (std::memory_order_relaxed);
    const int k = neededChannels;
    const int hostChannels = buffer.getNumChannels();

    // Never prepared: the chain's buffers do not exist yet, so the block leaves silent.
    if (c <= 0)
    {
        buffer.clear();
        return;
    }

    // The host gives fewer channels than the chain needs, so the chunks are rendered in
    // scratchBuffer. With one host channel and two needed, both scratch channels start as copies
    // of the host's one, and afterwards only scratch channel 0 is copied back.
    if (k > 0 && hostChannels < k)
    {
        if (hostChannels == 0)
        {
            // There is nothing to write to, but the guard and the bass stream still have to move
            // on by n samples.
            if (n > 0)
                renderSilentBlock (n);
            return;
        }
        for (int s = 0; s < n; s += c)
        {
            const int m = std::min (n - s, c);
            for (int i = 0; i < k; ++i)
            {
                // JUCE flags a buffer known to be all zeros. Such input needs no copy; the scratch
                // channel is zeroed instead, unless the scratch buffer carries the flag itself.
                if (! buffer.hasBeenCleared())
                {
                    juce::FloatVectorOperations::copy (scratchBuffer.getWritePointer (i),
                                                       buffer.getReadPointer (std::min (i, hostChannels - 1), s), m);
                }
                else if (! scratchBuffer.hasBeenCleared())
                {
                    juce::FloatVectorOperations::clear (scratchBuffer.getWritePointer (i), m);
                }
            }
            float* const* scratch = scratchBuffer.getArrayOfWritePointers();
            // The view borrows the scratch memory and limits it to m samples, so the last, shorter
            // chunk doesn't process stale samples behind it.
            juce::AudioBuffer<float> view (scratch, k, 0, m);
            render (view);
            for (int j = 0; j < hostChannels; ++j)
            {
                if (! scratchBuffer.hasBeenCleared())
                    juce::FloatVectorOperations::copy (buffer.getWritePointer (j, s), scratchBuffer.getReadPointer (j), m);
                else if (! buffer.hasBeenCleared())
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (j, s), m);
            }
        }
        return;
    }

    // A block that fits is rendered directly. A longer one is cut: 1000 samples with a limit of
    // 512 become chunks of 512 and 488.
    if (n <= c)
    {
        render (buffer);
        return;
    }
    float* const* channels = buffer.getArrayOfWritePointers();
    for (int s = 0; s < n; s += c)
    {
        // Refers to the host's own memory from sample s on, so render writes its result in place.
        juce::AudioBuffer<float> view (channels, hostChannels, s, std::min (n - s, c));
        render (view);
    }
}

void AmpProcessor::renderSilentBlock (int numSamples) noexcept
{
    // render isn't reached on this path, so the guard has to be called here.
    guardParameters();
    // The bass engine's workers take their silence here once they land; the rings keep time.
    const int chunk = std::max (1, std::min (scratchBuffer.getNumSamples(), preparedBlockSize.load()));
    for (int s = 0; s < numSamples; s += chunk)
        if (product->isBass())
            streams[tapPreReverb].pushSilence (std::min (chunk, numSamples - s));
}

// ---- Parameter guard ----

void AmpProcessor::buildParameterGuard()
{
    // Cleared first, so that building again doesn't list a parameter twice. The entries keep
    // pointers to the raw values, which must outlive the list.
    guards.clear();
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (auto* value = raw (ranged->getParameterID()))
            {
                // The default goes through convertFrom0to1, because the raw value holds plain
                // units such as dB or Hz. It also serves as the first lastGood, so a kept-last
                // parameter has something to return to before a finite value was seen.
                const float plainDefault = ranged->convertFrom0to1 (defaultFor (*ranged));
                guards.push_back ({ value, plainDefault, isKeptLast (ranged->getParameterID()), plainDefault });
            }
}

// Must run before a chunk's stages read their values. A NaN or infinity is overwritten in the
// parameter itself: if "comp_ratio" was last seen at 4 and turns NaN, 4 is stored back.
void AmpProcessor::guardParameters() noexcept
{
    for (auto& entry : guards)
    {
        const float v = entry.value->load (std::memory_order_relaxed);
        if (! std::isfinite (v))
            entry.value->store (entry.keepLast ? entry.lastGood : entry.defaultValue, std::memory_order_relaxed);
        else if (entry.keepLast)
            entry.lastGood = v;
    }
}

// ---- Stage settings ----

void AmpProcessor::pushDelayAndReverbSettings() noexcept
{
    // The fallbacks here are in plain units. The sync, division and tempo values go together to
    // timeMsFor, which works out one delay time from them and the session's tempo.
    DelayStage::TimeSettings time;
    time.sync = plainOf (delayValues[0], 1.0f);
    time.timeMs = plainOf (delayValues[1], 350.0f);
    time.division = plainOf (delayValues[2], 5.0f);
    time.bpm = plainOf (delayValues[3], 120.0f);
    time.hostTempo = plainOf (delayValues[4], 1.0f);
    delayStage.setTimeMs (DelayStage::timeMsFor (time, sessionBpm));
    // Percent to a factor: 35 becomes 0.35.
    delayStage.setFeedback (plainOf (delayValues[5], 35.0f) * 0.01f);
    // Dark turns the repeats' low-pass down from 12 kHz to 1 kHz.
    const float dark = juce::jlimit (0.0f, 1.0f, plainOf (delayValues[6], 45.0f) * 0.01f);
    // The sweep is geometric, so equal knob steps are equal musical intervals: at 50 percent the
    // cutoff is about 3464 Hz, not the 6500 Hz a straight line would give. The clamp above keeps
    // it between the two ends.
    delayStage.setDarkHz (12000.0f * std::pow (1000.0f / 12000.0f, dark));
    delayStage.setOffsetMs (plainOf (delayValues[7], 0.0f));
    // The delay's mix sits at index 0 of reverbValues; the reverb's own values start at index 1.
    delayStage.setMix (plainOf (reverbValues[0], 0.0f) * 0.01f);

    reverbStage.setType ((int) std::lround (plainOf (reverbValues[1], 3.0f)));
    reverbStage.setMix (plainOf (reverbValues[2], 15.0f) * 0.01f);
    reverbStage.setDecay (plainOf (reverbValues[3], 1.0f));
    reverbStage.setPredelayMs (plainOf (reverbValues[4], 0.0f));
    reverbStage.setHighPassHz (plainOf (reverbValues[5], 120.0f));
}

// The mix control is in percent and depth already 0..1; the stage choice is an index into "4", "6".
PhaserParameters AmpProcessor::phaserParameters() const noexcept
{
    PhaserParameters p;
    p.mix = plainOf (phaserValues[0], 50.0f) * 0.01f;
    p.rate = plainOf (phaserValues[1], 0.5f);
    p.depth = plainOf (phaserValues[2], 0.7f);
    p.feedback = plainOf (phaserValues[3], 0.3f);
    // Choice 0 gives four stages, and 1 or more gives six. Rounding comes first because a choice
    // parameter is stored as a float.
    p.stages = std::lround (plainOf (phaserValues[4], 0.0f)) >= 1 ? 6 : 4;
    return p;
}

// Switches above 0.5, slope choices through the slope list.
dsp::PreampEqSettings AmpProcessor::preampEqSettings() const noexcept
{
    // Reads by position, so the indices must match the order in which eqValues was filled.
    const auto v = [this] (int i, float fallback) { return plainOf (eqValues[(size_t) i], fallback); };
    const auto slope = [] (float index) {
        // Rounded, then held inside the list, so an index out of range picks the nearest end
        // instead of reading outside the array.
        return filterSlopes[(size_t) juce::jlimit (0, (int) filterSlopes.size() - 1, (int) std::lround (index))];
    };
    dsp::PreampEqSettings s;
    s.hpfOn = v (0, 0.0f) > 0.5f;
    s.hpfHz = v (1, 80.0f);
    s.hpfSlope = slope (v (2, 1.0f));
    s.lowShelfDb = v (3, 0.0f);
    s.lowShelfHz = v (4, 100.0f);
    s.highShelfDb = v (5, 0.0f);
    s.highShelfHz = v (6, 8000.0f);
    s.lpfOn = v (7, 0.0f) > 0.5f;
    s.lpfHz = v (8, 10000.0f);
    s.lpfSlope = slope (v (9, 1.0f));
    s.peak3On = v (11, 0.0f) > 0.5f;
    s.peak1Db = v (12, 0.0f);
    s.peak1Hz = v (13, 400.0f);
    s.peak1Q = v (14, 1.0f);
    s.peak2Db = v (15, 0.0f);
    s.peak2Hz = v (16, 2500.0f);
    s.peak2Q = v (17, 1.0f);
    s.peak3Db = v (18, 0.0f);
    s.peak3Hz = v (19, 3000.0f);
    s.peak3Q = v (20, 8.0f);
    return s;
}

// The input choice: left alone, right alone, or both summed at half each.
std::int32_t AmpProcessor::inputRouteWord() const noexcept
{
    switch (inputMode.load (std::memory_order_relaxed))
    {
        case 0: return InputRouter::makeRouteWord (InputRouter::single, 0, 0);
        case 1: return InputRouter::makeRouteWord (InputRouter::single, 1, 1);
        default: return InputRouter::makeRouteWord (InputRouter::summed, 0, 1);
    }
}

// A mono chain fed from two inputs takes them folded into channel 0.
void AmpProcessor::runInputRouter (float* const* ch, int channels, int n) noexcept
{
    // Folding takes two inputs and two buffer channels. A chunk longer than the scratch buffer is
    // left unfolded, so channel 0 then goes on as it came.
    if (channels < 2 || getTotalNumInputChannels() < 2 || n > monoScratchA.getNumSamples() || n <= 0)
        return;
    // Stereo mode 1 keeps both inputs apart through the amplifier; in the other modes, and for a
    // bass product, the front of the chain is mono.
    const bool monoChain = product->isBass() || std::lround (plainOf (stereoMode, 0.0f)) != 1;
    if (! monoChain)
        return;
    inputRouter.setRouteWord (inputRouteWord());
    const float* inputs[2] = { ch[0], ch[1] };
    // The router writes to scratch and the result is copied back, so its output doesn't overwrite
    // an input it may still read. Channel 1 keeps its old content until a later step replaces it.
    float* outputs[1] = { monoScratchA.getWritePointer (0) };
    inputRouter.process (inputs, 2, outputs, 1, n);
    juce::FloatVectorOperations::copy (ch[0], outputs[0], n);
}

void AmpProcessor::runOctave (float* const* ch, int w, int n) noexcept
{
    if (! octaveReady || w <= 0)
        return;
    const auto start = Clock::now();
    octaveRecord.maxLevel1 = 1.25f;
    octaveRecord.maxLevel2 = 0.0f;
    // The octave shares the gate's threshold while the gate is on, held to -90..-20 dB; with the
    // gate off it uses a fixed -50.
    octaveRecord.toneHz = plainOf (octaveValues[1], 120.0f);
    octaveRecord.highPassHz = 10.0f;
    octaveRecord.thresholdDb = isStageEnabled (stageGate)
                                   ? juce::jlimit (-90.0f, -20.0f, plainOf (gateValues[0], -50.0f))
                                   : -50.0f;
    // Switching the octave off sets its amount to zero instead of skipping the stage, so it goes
    // on processing and no crossfade is needed here.
    const float amount = isStageEnabled (stageOctave) ? plainOf (octaveValues[0], 0.0f) : 0.0f;
    const auto record = OctaveStage::octaveLevels (amount, octaveRecord);
    // Parameters are sent when they differ from the last ones sent. octaveSentValid forces the
    // first send, when octaveSent holds nothing to compare with.
    if (! octaveSentValid || ! (record == octaveSent))
    {
        octave.setParameters (record);
        octaveSent = record;
        octaveSentValid = true;
    }
    if (! scopeWanted.load (std::memory_order_relaxed))
    {
        octave.process (ch, std::min (w, 2), n);
    }
    else
    {
        // In runs the scope's copy holds: channel 0 before the stage, then what it made of it.
        const int run = (int) scopeDry.size();
        for (int pos = 0; pos < n; pos += run)
        {
            const int m = std::min (run, n - pos);
            // Processing is in place, so the input must be saved to scopeDry before the call; the
            // scope then gets both versions of the same m samples.
            float* part[2] = { ch[0] + pos, w > 1 ? ch[1] + pos : nullptr };
            std::copy_n (part[0], m, scopeDry.data());
            octave.process (part, std::min (w, 2), m);
            scopeHistory.push (scopeDry.data(), part[0], m);
        }
    }
    slots[4] += nanosSince (start);
}

void AmpProcessor::runCompressor (float* const* ch, int w, int n) noexcept
{
    const bool bass = product->isBass();
    // A bass product passes without hasComp. The null test covers the amount parameter, which
    // decides below whether the stage works at all.
    if ((! bass && ! product->hasComp) || compValues[0] == nullptr || w <= 0)
        return;
    // The bass chain is mono up to the widening step, so one compressor is enough.
    if (bass)
        w = 1;
    const auto start = Clock::now();
    const float amount = plainOf (compValues[0], 0.0f);
    // An amount of zero counts as off, so turning the knob down to zero fades the stage out just
    // as the switch does.
    const auto span = render::advance (ramps[stageComp], n, isStageEnabled (stageComp) && amount > 0.0f);
    // Goes on while a fade runs or the ramp is still open; once both have ended the compressors
    // cost nothing.
    if (span.active || ramps[stageComp].gain > 0.0f)
    {
        const int attack = juce::jlimit (0, 2, (int) std::lround (plainOf (compValues[1], 0.0f)));
        const int release = juce::jlimit (0, 2, (int) std::lround (plainOf (compValues[2], 0.0f)));
        const int character = juce::jlimit (0, 4, (int) std::lround (plainOf (compValues[3], 0.0f)));
        const double ratio = plainOf (compValues[4], 4.0f), threshold = plainOf (compValues[5], -18.0f);
        const dsp::BypassRamp ramp { span.from, span.to, span.active, span.length };
        compressor.meterEnabled = compMeterShown.load (std::memory_order_relaxed);
        compressor.process (ch[0], n, amount, ramp, attack, release, character, threshold, ratio);
        // The meter is fed from the first compressor, thus from channel 0, and just when it has a
        // fresh publication.
        if (compressor.publishedNow())
        {
            const auto& p = compressor.publication();
            compMeter.push (p.dry, p.compressed, p.wetNoMakeUp, p.reductionDb, p.numSamples, p.rmsMeter);
        }
        if (w > 1)
        {
            // Prepared with the first; a chunk after a mono one starts it afresh.
            if (! compWasStereo)
                compressorSecond.reset();
            compressorSecond.process (ch[1], n, amount, ramp, attack, release, character, threshold, ratio);
        }
    }
    // Remembered for the next chunk: going from mono to stereo must reset the second compressor,
    // whose state would stem from older audio.
    compWasStereo = w > 1;
    meters.compGainReduction.store (compressor.lastGainReductionDb(), std::memory_order_relaxed);
    slots[3] += nanosSince (start);
}

void AmpProcessor::runDrive (float* const* ch, int w, int n) noexcept
{
    // This stage has no ramp: when it is off, the signal passes untouched from the next chunk on.
    if (product->isBass() || ! product->hasDrive || w <= 0 || ! isStageEnabled (stageDrive))
        return;
    const auto start = Clock::now();
    const float gain = plainOf (driveGain, 5.0f), tone = plainOf (driveTone, 5.0f), volume = plainOf (driveVolume, 0.0f);
    // One drive with its own filter state per channel; a channel beyond the array, or one whose
    // drive isn't ready, passes through unchanged.
    for (int c = 0; c < std::min (w, (int) drives.size()); ++c)
    {
        if (! drives[(size_t) c].isReady())
            continue;
        drives[(size_t) c].setTargets (gain, tone, volume);
        drives[(size_t) c].processBlock (ch[c], n);
    }
    slots[6] += nanosSince (start);
}

// The bass chain's auto-wah on channel 0, keyed by the gated input kept in monoScratchB.
void AmpProcessor::runEnvelope (float* const* ch, int n) noexcept
{
    // The length test is the same one render uses before it fills the key, so the stage doesn't
    // run on a key left from another chunk.
    if (! product->isBass() || ! envelopeReady || n > monoScratchB.getNumSamples())
        return;
    const auto start = Clock::now();
    const auto v = [this] (int i, float fallback) { return plainOf (bassValues[(size_t) i], fallback); };
    dsp::EnvelopeBassSettings s;
    // Off means an amount of zero; the stage still runs and follows its key.
    s.amount = isStageEnabled (stageEnvelope) ? v (16, 0.0f) : 0.0f;
    s.mode = v (17, 0.0f);
    s.direction = v (18, 0.0f);
    s.resonance = v (19, 4.0f);
    s.range = v (20, 1.0f);
    s.keepLows = v (21, 1.0f);
    s.keepHz = v (22, 150.0f);
    s.releaseMs = v (23, 120.0f);
    auto& envelope = bassChain.envelope;
    // Builds the new record from the knobs and the parameters in force, and sets it when something
    // changed.
    if (const auto record = dsp::EnvelopeStage::fromBassSettings (s, envelope.getParameters());
        ! (record == envelope.getParameters()))
        envelope.setParameters (record);
    // A separate key is needed because the compressor and the octave have already altered ch by
    // now.
    const float* key[1] = { monoScratchB.getReadPointer (0) };
    envelope.process (ch, 1, n, key, 1);
    slots[5] += nanosSince (start);
}

// Callers check fitsDry first, as nothing here tests the size. The pointers refer to the one
// shared dryBuffer, so a copy holds until the next stage makes its own.
float* const* AmpProcessor::dryCopy (float* const* ch, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c), ch[c], n);
    return dryBuffer.getArrayOfWritePointers();
}

void AmpProcessor::runPhaser (float* const* ch, int channels, int n) noexcept
{
    if (! product->hasPhaser || product->isBass())
        return;
    const auto start = Clock::now();
    const bool enabled = isStageEnabled (stagePhaser);
    const auto span = render::advance (ramps[stagePhaser], n, enabled);
    // Fully off: the phaser is skipped and marked idle, and its load slot stays at the zero render
    // gave it.
    if (! enabled && ! span.active)
    {
        phaserIdle = true;
        return;
    }
    const auto raw = phaserParameters();
    // On return from idle the phaser is reset to the present settings, so audio from before the
    // pause isn't heard.
    if (phaserIdle)
        phaser.reset (raw);
    phaserIdle = false;
    const int width = std::min (channels, 2);
    // The dry copy is taken before the phaser overwrites ch. If the chunk doesn't fit in the dry
    // buffer, the fade is left out and the phaser's output is used directly.
    const bool dry = span.active && fitsDry (width, n);
    float* const* dryChannels = dry ? dryCopy (ch, width, n) : nullptr;
    phaser.process (ch, width, n, raw);
    if (dry)
        render::crossfade (ch, dryChannels, width, n, span);
    slots[10] += nanosSince (start);
}

void AmpProcessor::runDelay (float* const* ch, int channels, int n) noexcept
{
    const auto start = Clock::now();
    // The delay is called whether it is on or off and gets its switch as an argument, so it
    // handles the change itself. This and the width limit of two match the reverb.
    if (delayReady)
        delayStage.process (ch, std::min (channels, 2), n, isStageEnabled (stageDelay));
    else
        delayStage.reset();
    slots[11] += nanosSince (start);
}

void AmpProcessor::runReverb (float* const* ch, int channels, int n) noexcept
{
    const auto start = Clock::now();
    if (reverbReady)
    {
        const bool enabled = isStageEnabled (stageReverb);
        // Pushed before the reverb runs, since process overwrites ch. Silence goes in while the
        // stage is off, so the stream still moves on by n samples.
        if (enabled)
            streams[tapPreReverb].push (ch[0], n);
        else
            streams[tapPreReverb].pushSilence (n);
        reverbStage.process (ch, std::min (channels, 2), n, enabled);
        // Limited to the wet samples there really are, which may be fewer than n.
        streams[tapReverb].push (reverbStage.getWet (0), std::min (n, reverbStage.getWetCount()));
    }
    else
    {
        reverbStage.reset();
    }
    slots[12] += nanosSince (start);
}

void AmpProcessor::runAmp (float* const* ch, int w, int n) noexcept
{
    const auto start = Clock::now();
    const bool enabled = isStageEnabled (stageAmp);
    const auto span = render::advance (ramps[stageAmp], n, enabled);
    const bool run = enabled || span.active;
    // True while the switch is fading and the chunk fits in the dry buffer; without a dry copy the
    // change is made at once.
    const bool dry = span.active && fitsDry (w, n);

    // Adopt a grown wire (sized on the message thread) before it is used.
    if (const int grown = wirePending.load (std::memory_order_acquire); grown > 0)
    {
        // The acquire load above pairs with a release store by the thread that sized the spare, so
        // its contents are complete here. The swap exchanges the two wires, and the release store
        // of 0 comes last because it gives the spare back.
        std::swap (wireLive, wireSpare);
        wireCapacity.store (grown);
        wirePending.store (0, std::memory_order_release);
    }

    // The bypass wire carries the model delay, so switching the amplifier keeps the latency.
    int d = capturedBlock.rigPlayer().latencySamples();
    // A delay longer than the wire holds is cut to its capacity, and the flag tells others that
    // more is needed. With a latency of 300 and a capacity of 256, d becomes 256 for now.
    if (d > wireCapacity.load (std::memory_order_relaxed))
    {
        wireShortfall.store (true);
        d = wireCapacity.load (std::memory_order_relaxed);
    }
    const int wireChannels = std::min (w, 2);
    // Fed on every chunk, even with the amplifier on, so the wire already holds the right past
    // samples when a switch needs them. It must come before the captured block, which overwrites
    // ch.
    wireLive.process (ch, wireChannels, n, d);
    if (dry)
    {
        // The wire has two channels, so channels beyond the second take the second's output. With
        // no delay the input itself is the dry signal.
        for (int c = 0; c < w; ++c)
            juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c),
                                               d > 0 ? wireLive.output (std::min (c, 1)) : ch[c], n);
    }
    else if (! run && d > 0)
    {
        // Off and not fading: the delayed input replaces the signal. With d at 0 there is nothing
        // to delay and ch stays as it is.
        for (int c = 0; c < w; ++c)
            juce::FloatVectorOperations::copy (ch[c], wireLive.output (std::min (c, 1)), n);
    }

    if (run)
    {
        juce::AudioBuffer<float> view (ch, w, n); // refers to the channels; allocates nothing
        capturedBlock.process (view);
        // A trim of exactly 1 would change nothing, so the multiplication is skipped.
        if (const float trim = captureTrim.load (std::memory_order_relaxed); trim != 1.0f)
            for (int c = 0; c < w; ++c)
                juce::FloatVectorOperations::multiply (ch[c], trim, n);
        // The level the Boost adds beyond what the captures reach, moved over 20 ms.
        extraBoostGain.setTarget (render::trimGain (captureExtraBoostDb.load (std::memory_order_relaxed)));
        if (extraBoostGain.countdown > 0)
        {
            // One step of the ramp per sample, shared by the channels. Calling next once per
            // channel would move the ramp too fast and give the channels different gains.
            for (int i = 0; i < n; ++i)
            {
                const float g = extraBoostGain.next();
                for (int c = 0; c < w; ++c)
                    ch[c][i] *= g;
            }
        }
        else if (extraBoostGain.target != 1.0f)
        {
            for (int c = 0; c < w; ++c)
                juce::FloatVectorOperations::multiply (ch[c], extraBoostGain.target, n);
        }
        // Tapped between the captures and the equaliser, so this stream shows the amplifier before
        // the equaliser shapes it.
        streams[tapAmp].push (ch[0], n);
        const auto eqStart = Clock::now();
        preampEq.process (ch, w, n);
        slots[8] += nanosSince (eqStart);
    }
    // The fade comes after trim, boost and equaliser, so those too fade out along with the
    // amplifier.
    if (dry)
        render::crossfade (ch, dryBuffer.getArrayOfWritePointers(), w, n, span);
    // Off reads as -90 dB, not as the level of the signal passing by.
    meters.ampLevelDb.store (run ? render::levelDb (render::peakOf (ch[0], n)) : -90.0f, std::memory_order_relaxed);
    if (run)
        feedAnalyzer (ch[0], n);
    // The equaliser ran inside this span but has its own slot, so its time is taken off: 500 in
    // total with 80 for the equaliser leaves 420.
    slots[7] += nanosSince (start) - slots[8];
}

void AmpProcessor::runLimiter (float* const* ch, int channels, int n) noexcept
{
    const auto start = Clock::now();
    const bool enabled = isStageEnabled (stageLimit);
    const auto span = render::advance (ramps[stageLimit], n, enabled);
    const float ceiling = plainOf (limiterCeiling, -0.3f);
    // Set again when the ceiling moved, not on every chunk.
    if (limiterPrepared && ceiling != limiterLastCeiling)
    {
        // The threshold lies 1 dB under the ceiling: -0.3 gives -1.3. The clamp holds it to
        // -200..60.
        float threshold = ceiling - 1.0f;
        if (! std::isfinite (threshold))
            threshold = -1.0f;
        limiter.setThreshold (juce::jlimit (-200.0f, 60.0f, threshold));
        limiterLastCeiling = ceiling;
    }
    if (limiterPrepared)
    {
        // During a fade the dry copy goes through the plain delay, so both sides of the crossfade
        // have the same look-ahead delay. Mixing in the undelayed signal would cause comb
        // filtering.
        if (span.active && fitsDry (channels, n))
        {
            float* const* dry = dryCopy (ch, channels, n);
            limiter.delayOnly (dry, channels, n);
            limiter.process (ch, channels, n);
            render::crossfade (ch, dry, channels, n, span);
        }
        else if (enabled)
        {
            // The plain delay keeps its history, so that a later fade starts from the right samples.
            if (fitsDry (channels, n))
                limiter.feedDelay (ch, channels, n);
            limiter.process (ch, channels, n);
        }
        else
        {
            // Off, the limiter still listens and the signal keeps its look-ahead delay.
            if (fitsDry (channels, n))
                limiter.process (dryCopy (ch, channels, n), channels, n);
            // Switching the limiter off thus leaves the latency as it was; this runs on ch itself,
            // while the limiter worked on the copy.
            limiter.delayOnly (ch, channels, n);
        }
    }
    // Zero when off, although the limiter goes on listening, so render doesn't raise the
    // limiterActive flag for reduction nobody hears.
    meters.limiterGainReduction.store (limiterPrepared && enabled ? limiter.gainReduction() : 0.0f,
                                       std::memory_order_relaxed);
    slots[14] += nanosSince (start);
}

// ---- The chain ----

void AmpProcessor::clearAudioState() noexcept
{
    // Called from render before the chunk is touched, so no stage is halfway through its buffers
    // when its history goes. It empties histories and filter states; the parameters are left
    // alone.
    inputDelay.clear();
    wireLive.clear();
    gate.reset();
    for (auto* c : { &compressor, &compressorSecond })
        c->reset();
    octave.reset();
    for (auto& d : drives)
        d.reset();
    inputFilters.reset();
    preampEq.reset();
    phaser.reset (phaserParameters());
    phaserIdle = true;
    delayStage.reset();
    reverbStage.reset();
    cabStage.clearState();
    limiter.reset();
    capturedBlock.rigPlayer().clearHeard();
    // The target and the current value are set together, so the boost starts level and ramps up
    // again if it is on.
    boostGain.target = boostGain.current = 1.0f;
    gateGain = 1.0f;
    // The ramps take their state from the switches as they are now, so that clearing doesn't start
    // a fade. The bypass ramp works the other way round: it is open when the host bypass is off or
    // missing.
    for (int s = 0; s < numStages; ++s)
        ramps[(size_t) s].prepare (sessionRate, isStageEnabled (s));
    bypassRamp.prepare (sessionRate, bypass == nullptr || bypass->get() == false);
}

void AmpProcessor::render (juce::AudioBuffer<float>& buffer) noexcept
{
    // Decaying tails would otherwise reach denormal numbers, which can make the arithmetic much
    // slower.
    const juce::ScopedNoDenormals noDenormals;
    guardParameters();
    // The exchange consumes the request, so one request clears once. Doing it here keeps the
    // clearing on the thread that uses the state.
    if (clearRequested.exchange (false, std::memory_order_acq_rel))
        clearAudioState();

    // Two clocks start here: the ticks go to publishLoad for the smoothed load, the steady clock
    // times the whole chunk for slot 0.
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto start = Clock::now();
    // Stages add to their slots, and skipped ones don't write, so both depend on this zero.
    slots.fill (0.0);

    const int n = buffer.getNumSamples();
    const int viewChannels = buffer.getNumChannels();
    const bool bass = product->isBass();

    // 4: outputs beyond the inputs start silent.
    if (! buffer.hasBeenCleared())
        for (int c = getTotalNumInputChannels(); c < std::min (getTotalNumOutputChannels(), viewChannels); ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c), n);

    // 7: the host's input, delayed like the processed path, for the host bypass. Taken before the
    // input fold, so that bypass returns the input as it came.
    activeInputChannels = juce::jlimit (1, 2, std::min (getTotalNumInputChannels(), viewChannels));
    if (viewChannels > 0)
        inputDelay.process (buffer.getArrayOfReadPointers(), std::min (activeInputChannels, viewChannels), n,
                            inputDelaySamples.load (std::memory_order_relaxed));

    // 5
    runInputRouter (buffer.getArrayOfWritePointers(), viewChannels, n);

    // 6: loop injection, skipped for a chunk while the loop is being replaced.
    std::int32_t expected = 0;
    // A single attempt that doesn't wait: if another thread holds the lock, this chunk keeps the
    // live input. The loop replaces the input after the bypass delay was fed, so the host bypass
    // still gives the host's own signal.
    if (loopActive && loopLock.compare_exchange_strong (expected, 1))
    {
        const int length = loopBuffer.getNumSamples();
        if (length > 0 && loopBuffer.getNumChannels() > 0)
        {
            // Loop positions per output sample: a loop at 44100 in a 48000 session moves by
            // 0.91875.
            const double ratio = loopRate > 0.0 && sessionRate > 0.0 ? loopRate / sessionRate : 1.0;
            float* const* out = buffer.getArrayOfWritePointers();
            for (int i = 0; i < n; ++i)
            {
                // The position may lie past the end after a shorter loop took over; fmod brings it
                // back in range, so 5000 in a loop of 4000 reads sample 1000. The fraction is cut
                // off, with no interpolation.
                const int index = (int) std::fmod (std::trunc (loopPosition), (double) length);
                for (int c = 0; c < viewChannels; ++c)
                    out[c][i] = loopBuffer.getSample (std::min (c, loopBuffer.getNumChannels() - 1), index);
                loopPosition += ratio;
                // Subtracting the length keeps the fraction, so the loop doesn't drift at its seam
                // as it would when set to 0.
                if (loopPosition >= length)
                    loopPosition -= length;
            }
        }
        loopLock.exchange (0);
    }

    // 8: input trim.
    {
        // A switched-off stage aims at 1, and gainRamp moves there from the last chunk's gain, so
        // neither the knob nor the switch makes a step in the signal.
        const float gain = isStageEnabled (stageIn) ? render::trimGain (plainOf (inTrim, 0.0f)) : 1.0f;
        if (! buffer.hasBeenCleared())
            for (int c = 0; c < viewChannels; ++c)
                render::gainRamp (buffer.getWritePointer (c), n, lastInGain, gain);
        lastInGain = gain;
    }

    // 9: tuner feed.
    if (isStageEnabled (stageTuner) && viewChannels > 0)
    {
        // The tuner hears channel 0 after the trim but before the gate and effects, which would
        // disturb a decaying note.
        const auto tunerStart = Clock::now();
        tunerFifo.write (buffer.getReadPointer (0), n);
        slots[1] += nanosSince (tunerStart);
    }

    // 10: widths.
    if (! bass)
        if (const auto eq = preampEqSettings(); ! (eq == preampEq.applied()))
            preampEq.update (eq, false);
    const int sm = juce::jlimit (0, 2, (int) std::lround (plainOf (stereoMode, 0.0f)));
    // w is the width up to the amplifier, W the width after it. With two host channels, mode 0
    // gives 1 and 1, mode 1 gives 2 and 2, mode 2 gives 1 and 2. w isn't larger than W, and both
    // are 0 when there are no channels, hence the tests further down.
    int w = sm == 1 ? viewChannels : std::min (viewChannels, 1);
    int W = sm == 0 ? w : viewChannels;
    if (bass)
    {
        w = std::min (viewChannels, 1);
        // The bass chain ignores the stereo mode: one channel in front, then one or two as needed,
        // but no more than the view has.
        W = std::min ({ std::max (1, neededChannels), 2, viewChannels });
    }
    else
    {
        pushDelayAndReverbSettings();
    }
    packLevelCompOn = plainOf (packLevelComp, 1.0f) > 0.5f;
    float* const* ch = buffer.getArrayOfWritePointers();

    // 11: input level.
    const float inputPeak = peakOver (ch, w, n);
    inputLevelDb.store (render::levelDb (inputPeak), std::memory_order_relaxed);
    // Listens before the gate, so what it hears doesn't depend on the gate's own setting.
    if (gateListen.listening.load (std::memory_order_relaxed) && w > 0)
        gateListen.hear (inputPeak, n);
    if (inputPeak > 1.0f)
        meters.inputClip.store (1);

    // 12
    if (! bass)
        inputFilters.process (ch, w, n, InputFilters::Settings { true, 50.0, false, 4500.0 });

    // 13: gate detector, before the amplifier wherever its gain is applied.
    {
        const auto gateStart = Clock::now();
        const float decay = plainOf (gateValues[2], 0.0f);
        // The settings go to the gate when the decay choice changes. Choice 1 is the 35 ms
        // release, the others take 100 ms.
        if (! juce::approximatelyEqual (decay, lastGateDecay))
        {
            gateSettings.releaseMs = std::lround (decay) == 1 ? 35.0f : 100.0f;
            gate.setParameters (gateSettings);
            lastGateDecay = decay;
        }
        const float threshold = plainOf (gateValues[0], -50.0f);
        // Works out the gains for this chunk without applying them. They are applied once, either
        // just below or after the amplifier, so the detector hears the input and not the
        // amplifier's output.
        gate.computeGains (ch, w, n, isStageEnabled (stageGate), threshold);
        gateGain = gate.lastOutputGain();
        meters.gateLevelDb.store (render::levelDb (gateGain), std::memory_order_relaxed);
        // The warning flag goes up when the gate still holds the sound down although the input is
        // above the threshold.
        if (gateGain < 0.9f && inputLevelDb.load (std::memory_order_relaxed) > threshold)
            meters.gateWarning.store (1);
        if (std::lround (plainOf (gateValues[1], 1.0f)) == 0)
            gate.applyGains (ch, w, n);
        slots[2] += nanosSince (gateStart);
    }

    // The envelope filter's key: the input as the gate leaves it.
    if (bass && envelopeReady && w > 0 && n <= monoScratchB.getNumSamples())
    {
        float* key = monoScratchB.getWritePointer (0);
        juce::FloatVectorOperations::copy (key, ch[0], n);
        // A gate placed before the amplifier has already shaped ch, so the copy is gated too.
        // Applying the gains again would square them: 0.5 would act as 0.25.
        if (std::lround (plainOf (gateValues[1], 1.0f)) != 0)
        {
            float* keys[1] = { key };
            gate.applyGains (keys, 1, n);
        }
    }

    // 14 to 16: octave, compressor and drive; the bass chain runs compressor, octave and envelope.
    if (! bass)
    {
        runOctave (ch, w, n);
        runCompressor (ch, w, n);
        runDrive (ch, w, n);
    }
    else if (w > 0)
    {
        runCompressor (ch, w, n);
        runOctave (ch, 1, n);
        runEnvelope (ch, n);
    }

    // 17: the amplifier.
    if (w > 0)
        runAmp (ch, w, n);

    // 18: gate gain after the amplifier.
    if (std::lround (plainOf (gateValues[1], 1.0f)) != 0 && w > 0)
        gate.applyGains (ch, w, n);

    // 19: widening.
    if (! buffer.hasBeenCleared())
        for (int c = w; c < W; ++c)
            juce::FloatVectorOperations::copy (ch[c], ch[0], n);

    // 20: effects placed before the cabinet.
    const bool phaserPost = plainOf (phaserValues[5], 0.0f) > 0.5f;
    // The three placements are read once and kept for both sides of the cabinet. If they were read
    // again after it, a change in between could run an effect twice or not at all.
    const bool delayPost = plainOf (delayPlace, 0.0f) > 0.5f;
    const bool reverbPost = plainOf (reverbPlace, 0.0f) > 0.5f;
    if (! bass && W > 0)
    {
        // The order inside a group is fixed: phaser, delay, reverb. With just the delay placed
        // after, the path is phaser, reverb, cabinet, delay.
        if (! phaserPost)
            runPhaser (ch, W, n);
        if (! delayPost)
            runDelay (ch, W, n);
        if (! reverbPost)
            runReverb (ch, W, n);
    }

    // 21, 22: cabinet.
    if (W > 0)
    {
        const auto t = Clock::now();
        const bool enabled = isStageEnabled (stageCab);
        const auto span = render::advance (ramps[stageCab], n, enabled);
        const bool run = enabled || span.active;
        const bool dry = span.active && fitsDry (W, n);
        // The dry copy must be taken before the cabinet overwrites ch.
        float* const* dryChannels = dry ? dryCopy (ch, W, n) : nullptr;
        cabStage.process (ch, W, n, run);
        if (dry)
            render::crossfade (ch, dryChannels, W, n, span);
        if (run)
            streams[tapCab].push (ch[0], n);
        else
            cabStage.drainWhileOff (n);
        // Measured after the crossfade, so it reads the signal that goes on, even while the
        // cabinet is off.
        meters.postCabLevelDb.store (render::levelDb (render::peakOf (ch[0], n)), std::memory_order_relaxed);
        slots[13] += nanosSince (t);
    }

    // 23 to 25: effects placed after the cabinet.
    if (! bass && W > 0)
    {
        if (phaserPost)
            runPhaser (ch, W, n);
        if (delayPost)
            runDelay (ch, W, n);
        if (reverbPost)
            runReverb (ch, W, n);
    }

    // 26: output boost.
    if (! bass)
    {
        const int s = boostSlot.load (std::memory_order_relaxed); // the rig's "boost" switch, -1 when none
        // Boost needs the amplifier on. Slot 0 or 1 names the rig's own switch in selectValues;
        // any other slot falls back to the general preampBoost parameter.
        const bool on = isStageEnabled (stageAmp)
                        && (s == 0 || s == 1 ? std::lround (plainOf (selectValues[s], 0.0f)) > 0
                                             : plainOf (preampBoost, 0.0f) > 0.5f);
        const float boostDb = plainOf (outBoost, 0.0f);
        // Off aims at 1 instead of skipping the step, so switching off ramps down as well.
        boostGain.setTarget (on ? render::trimGain (boostDb) : 1.0f);
        if (boostGain.countdown > 0)
        {
            for (int i = 0; i < n; ++i)
            {
                const float g = boostGain.next();
                for (int c = 0; c < viewChannels; ++c)
                    ch[c][i] *= g;
            }
        }
        else if (boostGain.current != 1.0f || boostGain.target != 1.0f)
        {
            // The ramp has ended here, so a steady gain is applied in one go. At exactly 1 neither
            // branch does anything.
            for (int c = 0; c < viewChannels; ++c)
                juce::FloatVectorOperations::multiply (ch[c], boostGain.target, n);
        }
    }

    // 27: output trim.
    const auto outStart = Clock::now();
    {
        const float gain = isStageEnabled (stageOut) ? render::trimGain (plainOf (outTrim, 0.0f)) : 1.0f;
        // Covers the view's channels, also those beyond W, which are overwritten with channel 0
        // after the limiter.
        for (int c = 0; c < viewChannels; ++c)
            render::gainRamp (ch[c], n, lastOutGain, gain);
        lastOutGain = gain;
    }

    // 28: limiter.
    if (W > 0)
        runLimiter (ch, W, n);

    // 29
    for (int c = W; c < viewChannels; ++c)
        juce::FloatVectorOperations::copy (ch[c], ch[0], n);

    // 30: host bypass against the input delayed like the processed path.
    {
        const bool bypassed = bypass != nullptr && bypass->get();
        // The ramp is open while the host bypass is off. The chain has run in full by now even
        // when bypassed, so its tails and filters are current when bypass ends.
        const auto span = render::advance (bypassRamp, n, ! bypassed);
        const int outputs = std::min (viewChannels, 8);
        for (int c = 0; c < outputs; ++c)
        {
            // An output without an input of its own gets the first input: mono in and stereo out
            // gives the same signal on both sides.
            const float* delayed = inputDelay.output (c < activeInputChannels ? c : 0);
            if (span.active)
            {
                const float* dry[1] = { delayed };
                float* wet[1] = { ch[c] };
                render::crossfade (wet, dry, 1, n, span);
            }
            else if (bypassRamp.gain <= 0.0f)
            {
                // Fully bypassed: the delayed input replaces the processed signal. Otherwise, with
                // no fade running, ch stays as processed.
                juce::FloatVectorOperations::copy (ch[c], delayed, n);
            }
        }
    }

    // 31: tuner mute.
    {
        // Comes after the bypass step, so the mute also silences a bypassed signal. It takes both
        // the tuner stage and its mute switch.
        const float gain = isStageEnabled (stageTuner) && plainOf (tunerMute, 0.0f) > 0.5f ? 0.0f : 1.0f;
        for (int c = 0; c < viewChannels; ++c)
            render::gainRamp (ch[c], n, lastTunerMuteGain, gain);
        lastTunerMuteGain = gain;
    }

    // 32: nothing non-finite leaves.
    for (int c = 0; c < viewChannels; ++c)
        render::scrub (ch[c], n);

    // 33: output meters.
    if (meters.limiterGainReduction.load (std::memory_order_relaxed) < -0.01f)
        meters.limiterActive.store (1);
    // Measured after mute and bypass, so this is what leaves the plug-in.
    const float outputPeak = peakOver (ch, viewChannels, n);
    outputLevelDb.store (render::levelDb (outputPeak), std::memory_order_relaxed);
    if (outputPeak > 1.0f)
        meters.outputClip.store (1);
    // The gain reduction goes out as a power ratio: 3 dB gives about 2, and 10 dB gives 10. The
    // flag after it says whether the tuner mutes the output.
    readings.publish (inputPeak, std::pow (10.0f, 0.1f * std::abs (meters.compGainReduction.load (std::memory_order_relaxed))),
                      lastTunerMuteGain < 0.5f, n, sessionRate);

    // Spectrum steps after every chunk.
    for (auto& stream : streams)
        stream.takeSnapshot (11, analyserHop);

    // 34, 35
    slots[15] = std::max (0.0, nanosSince (outStart) - slots[14]);
    // Slot 0 spans the whole chunk, so it must be taken after the other slots are filled. Slot 15
    // above is the time since the output trim less the limiter's own, held at 0 or more.
    slots[0] = nanosSince (start);
    publishLoad (n, startTicks);
}

void AmpProcessor::refreshCountedLoads() noexcept
{
    // Bit i stands for load slot i. A stage on slot 3 adds 1u << 3, which makes the mask 9
    // together with bit 0.
    std::uint32_t counted = 1u; // the whole block
    for (int stage = 0; stage < numStages; ++stage)
    {
        bool on = isStageEnabled (stage);
        // A compressor at zero amount does no work worth showing.
        if (stage == stageComp && ! product->isBass() && compValues[0] != nullptr)
            on = on && compValues[0]->load (std::memory_order_relaxed) > 0.0f;
        if (! on)
            continue;
        // A stage may own two slots. The range test skips entries without a slot and keeps the
        // shift inside the mask.
        for (const std::int32_t slot : { stageTable[(size_t) stage].loadSlot, stageTable[(size_t) stage].loadSlot2 })
            if (slot > 0 && slot < numLoadSlots)
                counted |= 1u << slot;
    }
    // Gathered in a local and stored in one go, so the audio thread doesn't see a half-built mask.
    countedLoads.store (counted, std::memory_order_relaxed);
}

void AmpProcessor::publishLoad (int n, std::int64_t startTicks) noexcept
{
    // The time the chunk lasts, in nanoseconds: 480 samples at 48000 Hz give 10 million. An empty
    // chunk or an unset rate leaves by the next line, before anything is divided by it.
    const double budget = sessionRate > 0.0 ? (double) n / sessionRate * 1.0e9 : 0.0;
    if (budget <= 0.0)
        return;
    const std::uint32_t counted = countedLoads.load (std::memory_order_relaxed);
    for (int i = 0; i < numLoadSlots; ++i)
    {
        auto& s = load.stageLoad[(size_t) i];
        // An uncounted slot drops to 0 at once instead of fading out; its peak is kept.
        if ((counted & (1u << i)) == 0)
        {
            s = 0.0f;
            continue;
        }
        const float p = (float) (slots[(size_t) i] / budget * 100.0);
        // Moves 8 percent of the way to the new figure: from 0, a load of 50 shows 4 after the
        // first chunk.
        s += (p - s) * 0.08f;
        load.stageLoadPeak[(size_t) i] = std::max (load.stageLoadPeak[(size_t) i], p);
    }
    // The chunk took longer to render than it lasts.
    if (slots[0] > budget)
        load.overruns.fetch_add (1, std::memory_order_relaxed);
    load.historyMax = std::max (load.historyMax, (float) (slots[0] / budget * 100.0));
    load.historySamples += n;
    // Each history entry holds the worst chunk of about a thirtieth of a second. At 48000 Hz that
    // is 1600 samples, so chunks of 512 write an entry after the fourth. The index moves on before
    // the write and thus points at the newest entry.
    if (load.historySamples >= (int) std::lround (sessionRate / 30.0))
    {
        load.historyIndex = (load.historyIndex + 1) % (int) load.history.size();
        load.history[(size_t) load.historyIndex] = load.historyMax;
        load.historyMax = 0.0f;
        load.historySamples = 0;
    }
    const double duration = (double) n / std::max (sessionRate, 1.0);
    if (duration > 0.0)
    {
        // Taken from the ticks read at render's start, so it also includes the work above. A tenth
        // of the new figure is blended into nine tenths of the old one per chunk.
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        const float figure = (float) (elapsed / duration * 100.0);
        load.smoothedLoad.exchange (0.1f * figure + 0.9f * load.smoothedLoad.load (std::memory_order_relaxed));
    }
}
} // namespace dunmere
