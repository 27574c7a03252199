#include "processor/AmpProcessor.h"

#include <cmath>
#include <mutex>

namespace dunmere
{
namespace
{
constexpr int wireLimit = 262144;

float plainOf (std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}
} // namespace

void AmpProcessor::prepareToPlay (double fs, int maximumBlockSize)
{
    const std::scoped_lock oneAtATime (pumpLock);
    const int B = juce::jmax (1, maximumBlockSize);
    const int C = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    const bool rateUsable = std::isfinite (fs) && fs > 0.0 && fs <= 3000000.0;
    const double r = rateUsable ? fs : 48000.0;
    const bool bass = product->isBass();

    sampleRate = r;
    sessionRate = fs;
    preparedBlockSize.store (B, std::memory_order_relaxed);
    neededChannels = juce::jlimit (1, 2, C);

    // 1: scratch of the block entry and the amp EQ.
    scratchBuffer.setSize (neededChannels, B);
    scratchBuffer.clear();
    preampEq.prepare (fs, C);

    // 2: analyser and scope rings.
    for (auto& stream : streams)
        stream.reset();
    analyzerWritten = analyzerAtSnapshot = 0;
    analyzerLastTap = -1;

    // 3: trims start where they stand, so the first chunk does not ramp from nothing.
    lastInGain = isStageEnabled (stageIn) ? render::trimGain (plainOf (inTrim, 0.0f)) : 1.0f;
    lastOutGain = isStageEnabled (stageOut) ? render::trimGain (plainOf (outTrim, 0.0f)) : 1.0f;

    // 4
    monoScratchA.setSize (1, B);
    monoScratchA.clear();
    limiterPrepared = false;

    // 5: limiter with its fixed settings; the stage configures its polyphase oversampler and
    // stays unprepared (latency 0) when that or any of its checks fails.
    const int limiterDelay = limiter.prepare (fs, B, C);
    limiterPrepared = limiterDelay >= 0;
    limiterLatency.store (juce::jmax (0, limiterDelay));
    limiterLastCeiling = 1.0e9f;

    // 6: cabinet.
    {
        const std::lock_guard<std::mutex> hold (cabStage.getLoadMutex());
        cabStage.setLoudnessMode (bass ? cabir::bassLoudness : 0);
        cabStage.prepare (r, B, C);
    }
    reloadCabinetIr();
    {
        const std::lock_guard<std::mutex> hold (cabStage.getLoadMutex());
        cabStage.takeWaitingIrNow();
    }
    cabPrepared.store (true);

    // 7, 8: gate (the bass chain's gate sees channel 0 only), delay and reverb. Both effects are
    // prepared whether or not they are on now, so that switching one on later needs no
    // preparation on the audio thread.
    gate.prepare (r, B, bass ? 1 : C);
    gateSettings.releaseMs = std::lround (plainOf (gateValues[2], 0.0f)) == 1 ? 35.0f : 100.0f;
    gate.setParameters (gateSettings);
    gate.setEnabledNow (isStageEnabled (stageGate));
    if (! bass)
    {
        delayReady = delayStage.prepare (fs, B, juce::jlimit (1, 2, C));
        reverbReady = reverbStage.prepare (fs, B, juce::jlimit (1, 2, C));
    }
    else
    {
        delayReady = reverbReady = false;
    }

    // 9: capture player.
    if (C == 1 || C == 2)
        capturedBlock.prepare (r, B, C);

    // 10: the pump applies the gain and the knobs again; the Boost's extra level starts where
    // it stands.
    gainCache = -1.0f;
    knobCache.fill (-1.0f);
    extraBoostGain.reset ((int) std::floor (0.02 * r));
    extraBoostGain.target = extraBoostGain.current
        = render::trimGain (captureExtraBoostDb.load (std::memory_order_relaxed));

    // 11: both compressor instances, so that the second one only needs a reset on the audio thread.
    // The bass chain compresses channel 0 only.
    if (findParameter ("comp") != nullptr)
    {
        const float amount = plainOf (compValues[0], 0.0f);
        for (auto* c : { &compressor, &compressorSecond })
        {
            if (bass && c == &compressorSecond)
                continue;
            c->prepare (r, B);
            c->setAmount (amount);
        }
        compMeter.prepare (r);
    }
    compWasStereo = false;

    // 12: drive, one instance per processing channel; the factor follows the rate.
    if (product->hasDrive && ! bass)
        for (auto& d : drives)
            d.prepare (r, rateUsable ? 0 : 8);

    // 13: phaser.
    phaser.prepare (r);
    phaser.reset (phaserParameters());
    phaserIdle = true;

    // 14: input filters and octave.
    if (! bass)
    {
        inputFilters.prepare (fs);
        inputFilters.reset();
        if (findParameter ("octave") != nullptr)
            scopeHistory.prepare (fs);
        octaveReady = findParameter ("octave") != nullptr && octave.prepare (r, B, juce::jlimit (1, 2, C));
        octaveSentValid = false;
    }

    // 15: the bass chain's octave and envelope filter, on channel 0.
    if (bass)
    {
        scopeHistory.prepare (fs);
        octaveReady = findParameter ("octave") != nullptr && octave.prepare (r, B, 1);
        octaveSentValid = false;
    }
    envelopeReady = bass && fs >= 8000.0 && fs <= 768000.0 && bassChain.envelope.prepare (fs, B);
    if (bass)
    {
        bassChain.delay.wetLevels.prepare (fs);
        bassChain.reverb.wetLevels.prepare (fs);
    }

    // The input fold of a mono chain (inputs 0 and 1), routed by the input choice.
    inputRouter.setRouteWord (inputRouteWord());
    inputRouter.prepare (r, 0x3);

    // 16: meters, working buffers, the input delay for the host bypass and the bypass wire.
    meterSampleRate = r;
    inputLevelDb.store (-90.0f);
    outputLevelDb.store (-90.0f);
    meters.ampLevelDb.store (-90.0f);
    meters.postCabLevelDb.store (-90.0f);
    meters.gateLevelDb.store (-90.0f);
    meters.compGainReduction.store (0.0f);
    meters.limiterGainReduction.store (0.0f);
    monoScratchB.setSize (1, B);
    dryBuffer.setSize (juce::jmax (2, C), B);
    dryBuffer.clear();
    inputDelay.prepare (2, B, (int) std::ceil (0.5 * r) + B + 1);
    inputDelay.clear();
    wireLive.prepare (2, B, B + 1);
    wireCapacity.store (B);
    wirePending.store (0);
    wireShortfall.store (false);
    analyserHop = (int) std::lround (juce::jmax (r, 8000.0) / 30.0);

    // Ramps start at the stages' present states.
    for (int s = 0; s < numStages; ++s)
        ramps[(size_t) s].prepare (fs, isStageEnabled (s));
    bypassRamp.prepare (fs, bypass == nullptr || bypass->get() == false);
    lastTunerMuteGain = isStageEnabled (stageTuner) && plainOf (tunerMute, 0.0f) > 0.5f ? 0.0f : 1.0f;
    boostGain.reset (juce::jmax (0, (int) std::lround (0.015 * r)));
    boostGain.target = boostGain.current = 1.0f;
    gateGain = 1.0f;
    lastGateDecay = -1.0f;
    loopPosition = 0.0;

    // 17: a model that lands from the pool is reported to the host at once, not at the next tick.
    // While a preparation or a pump holds the lock, that one reports it (they end by reporting);
    // waiting here could block the message thread on a host's thread.
    capturedBlock.onModelLanded = [this] {
        const std::unique_lock<std::recursive_mutex> turn (pumpLock, std::try_to_lock);
        if (turn.owns_lock())
            reportLatency();
    };

    // 18: per-stage load meters.
    for (auto& s : loadSmoothing)
        s = fs > 0.0 ? (float) (1000.0 / (fs * 15.0)) : 1.0f;
    load.stageLoad.fill (0.0f);
    load.stageLoadPeak.fill (0.0f);
    load.history.fill (0.0f);
    load.historyIndex = load.historySamples = 0;
    load.historyMax = 0.0f;
    load.smoothedLoad.store (0.0f);
    refreshCountedLoads();

    // 20
    reportLatency();

    // 21: the EQ designed from its parameters.
    if (const auto eq = preampEqSettings(); ! (eq == preampEq.applied()))
        preampEq.update (eq, false);

    // 22: host tempo, then the delay and reverb settings.
    if (! bass)
    {
        sessionBpm = 0.0;
        if (auto* head = getPlayHead())
            if (auto position = head->getPosition())
                if (auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                    sessionBpm = *bpm;
        pushDelayAndReverbSettings();
    }

    // Nothing heard before this preparation sounds after it, whatever each stage's own
    // preparation kept.
    clearRequested.store (false);
    clearAudioState();
    offlineWaitGaveUp = false;

    // Loads asked for before audio starts are taken now rather than on the next tick.
    pump();
}

int AmpProcessor::bypassWireNeed (int modelDelay) noexcept
{
    return juce::jlimit (0, wireLimit, modelDelay);
}

void AmpProcessor::reportLatency()
{
    const int modelDelay = capturedBlock.rigPlayer().latencySamples();
    const bool driveCounts = ! product->isBass() && product->hasDrive
                             && (onValues[stageDrive] == nullptr || onValues[stageDrive]->load() > 0.5f);
    const int total = modelDelay + limiterLatency.load() + (driveCounts ? DriveStage::delaySamples : 0);

    const int need = bypassWireNeed (modelDelay);
    if (need > wireCapacity.load() && wirePending.load() == 0)
    {
        wireSpare.prepare (2, juce::jmax (1, getPreparedBlockSize()), need + 1);
        wirePending.store (need);
    }

    if (! shortfallLogged && wireShortfall.load())
    {
        shortfallLogged = true;
        const int asked = capturedBlock.rigPlayer().latencySamples();
        const int carries = wireCapacity.load();
        juce::Logger::writeToLog (
            "Dunmere: bypass wire 0 was asked for more delay than it carried, at " + juce::String (sampleRate, 0)
            + " Hz. It was asked for " + juce::String (asked) + " and now carries " + juce::String (carries)
            + juce::String (juce::CharPointer_UTF8 (
                carries >= asked ? " \xe2\x80\x94 it has caught up, so the shortfall was the blocks between a model landing and this pump."
                                 : " \xe2\x80\x94 it has NOT caught up, so the shortfall is standing.")));
    }

    // Host bypass is aligned with the whole processed path, as far as the input delay reaches.
    inputDelaySamples.store (juce::jlimit (0, juce::jmax (0, inputDelay.getCapacity() - 1), total));

    latencyInUse = total;
    if (total != getLatencySamples())
        setLatencySamples (total);
}
} // namespace dunmere
