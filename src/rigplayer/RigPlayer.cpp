#include "rigplayer/RigPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanel::rigplayer
{
namespace
{
constexpr int64_t kSilentSaturation = (int64_t(1) << 61) - 1;
constexpr int kCurveTaps = 4096; // at 48 kHz; scaled with the rate

float gainOfDb(double db) { return std::fabs(db) < 5e-4 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0)); }
} // namespace

RigPlayer::RigPlayer()
{
    for (int i = 0; i < 2; ++i)
    {
        activeStage[i].store(&stages[i]);
        wantedIds[i].store(0);
        slotDelays[i].store(0);
        fileGain[i].store(1.0f);
        filterHz[i].store(0.0);
        filterOrder[i].store(0);
        filterPlace[i].store(0);
    }
    for (auto& s : skipCurve)
        s.store(true);
}

RigPlayer::~RigPlayer() = default;

void RigPlayer::prepare(double sampleRate, int newMaxBlock, int channels)
{
    processRate = sampleRate > 0.0 && sampleRate <= 3000000.0 ? sampleRate : 48000.0;
    maxBlock = std::max(1, newMaxBlock);
    channelCount = std::clamp(channels, 1, maxChannels);
    switchHold = std::llround(2.0 * processRate);
    switchFade = std::max<int64_t>(1, std::llround(0.015 * processRate));
    for (auto& s : stages)
        s.prepare(processRate, maxBlock, channelCount);
    latencyCapacity = reportedLatency(processRate);
    bypassDry.prepare(channelCount, maxBlock, latencyCapacity);
    blendDry.prepare(channelCount, maxBlock, latencyCapacity);
    const auto rows = static_cast<size_t>(maxChannels * maxBlock);
    scratchRows.assign(rows, 0.0f);
    laneRows.assign(rows, 0.0f);
    dryRows.assign(rows, 0.0f);
    delayScratch.assign(static_cast<size_t>(maxBlock), 0.0f);
    for (auto& b : bandRunner)
        b.prepare(processRate);
    for (auto& c : curves)
        c.prepare(processRate, maxBlock, channelCount, kCurveTaps / 48000.0);
    cleanBlend.prepare(processRate, maxBlock, channelCount);
    bypassStep = 1.0f / static_cast<float>(switchFade);
    delayCrossfade = std::max(1, static_cast<int>(processRate * 0.01));
    prepared = true;
    clearBlockState();
    if (swapPending.load())
    {
        const int slot = lastSwapSlot.load();
        lastSwapLatency.store(stageLatency(stages[slot], processRate, maxBlock));
        lastSwapDelay.store(std::clamp(delayOfModel(lastSwapId.load()), 0, LaneDelay::maxDelay));
    }
    rebuildAlignment();
}

void RigPlayer::reset()
{
    loaded = false;
    ++generation;
    for (auto& w : wantedIds)
        w.store(0);
    wantedBlend.store(0.0);
    swapPending.store(false);
    loadFailure.store(0);
    loadRequest.store(0);
    // The audio thread clears its slot state before it plays the emptied holders.
    resetRequest.store(true);
    for (int i = 0; i < 2; ++i)
    {
        activeStage[i].store(&stages[i]);
        stages[i].clear();
    }
    models.clear();
    figures.clear();
    fetchBytes = nullptr;
    modelRates.clear();
    for (int p = 0; p < 2; ++p)
        publishBands(p, {});
    for (int c = 0; c < 3; ++c)
        loadCurve(c, {});
    setDryMix(false, 1.0f, 0.0f);
    inputGain.store(1.0f);
    outputGain.store(1.0f);
    tableGain.store(1.0f);
    for (int i = 0; i < 2; ++i)
    {
        fileGain[i].store(1.0f);
        slotDelays[i].store(0);
        setFilter(i, 0.0, 0, 0);
    }
    rebuildAlignment();
}

void RigPlayer::install(std::vector<ModelEntry> modelList, Fetcher fetcher)
{
    reset();
    models = std::move(modelList);
    fetchBytes = std::move(fetcher);
    modelRates.assign(models.size(), std::nan(""));
    figures.assign(models.size(), ModelFigures {});
    loaded = true;
    rebuildAlignment();
}

void RigPlayer::setWanted(uint64_t slot0, uint64_t slot1, double blend)
{
    wantedIds[0].store(slot0);
    wantedIds[1].store(slot1);
    wantedBlend.store(std::isnan(blend) ? 0.0 : std::clamp(blend, 0.0, 1.0));
    refreshSlotDelays();
}

void RigPlayer::setBlendMode(int mode) { blendMode.store(mode == 1 ? 1 : 2); }

void RigPlayer::setGains(double inputDb, double outputDb, double fileDb0, double fileDb1, double tableDb)
{
    inputGain.store(gainOfDb(inputDb));
    outputGain.store(gainOfDb(outputDb));
    fileGain[0].store(gainOfDb(fileDb0));
    fileGain[1].store(gainOfDb(fileDb1));
    tableGain.store(gainOfDb(tableDb));
}

void RigPlayer::setFilter(int index, double hz, int dbPerOct, int place)
{
    if (index < 0 || index > 1)
        return;
    const bool on = hz > 0.0 && dbPerOct >= 6 && dbPerOct <= 48 && dbPerOct % 6 == 0 && (place == 1 || place == 2);
    filterHz[index].store(on ? hz : 0.0, std::memory_order_relaxed);
    filterOrder[index].store(on ? dbPerOct / 6 : 0, std::memory_order_relaxed);
    filterPlace[index].store(on ? place : 0, std::memory_order_relaxed);
    filterVersion.fetch_add(1, std::memory_order_release);
}

void RigPlayer::setModelFigures(std::vector<ModelFigures> newFigures)
{
    figures = std::move(newFigures);
    figures.resize(models.size());
    rebuildAlignment();
    refreshSlotDelays();
}

void RigPlayer::setCleanBlend(float amount, float crossoverHz)
{
    cleanBlend.amount.store(std::isfinite(amount) ? std::max(amount, 0.0f) : 0.0f);
    cleanBlend.crossoverHz.store(std::isfinite(crossoverHz) ? std::max(crossoverHz, 1.0f) : 150.0f);
}

void RigPlayer::publishBands(int placement, const std::vector<Biquad>& bands)
{
    if (placement < 0 || placement > 1)
        return;
    BandSet set;
    publishedBands[placement] = bands;
    for (const auto& b : bands)
    {
        if (set.count < kMaxBands)
            set.bands[set.count++] = b;
        else
            ++bandsDropped;
    }
    mailbox[placement].publish(set);
}

void RigPlayer::loadCurve(int which, const std::vector<float>& taps)
{
    if (which < 0 || which > 2)
        return;
    if (taps.empty() || ! prepared)
    {
        skipCurve[which].store(true);
        return;
    }
    const float* ir = taps.data();
    curves[which].setImpulse(&ir, 1, static_cast<int>(std::min<size_t>(taps.size(), 1u << 20)), processRate);
    skipCurve[which].store(false);
}

void RigPlayer::setDryMix(bool on, float wet, float dry)
{
    wetTarget.store(std::clamp(std::isfinite(wet) ? wet : 1.0f, 0.0f, 4.0f));
    dryTarget.store(std::clamp(std::isfinite(dry) ? dry : 0.0f, -4.0f, 4.0f));
    dryMixOn.store(on);
}

std::optional<RigPlayer::LoadJob> RigPlayer::takeLoadJob()
{
    if (jobInFlight || ! loaded)
        return std::nullopt;
    const uint64_t r = loadRequest.load();
    if (r == 0)
        return std::nullopt;
    const int slot = static_cast<int>(r & 1);
    const uint64_t id = r >> 1;
    if (id == 0 || id > models.size())
    {
        loadRequest.store(0);
        loadFailure.store(slot + 1);
        failedSlots.fetch_or(1 << slot);
        return std::nullopt;
    }
    LoadJob job;
    job.slot = slot;
    job.id = id;
    job.name = models[id - 1].name;
    job.bytes = models[id - 1].bytes;
    job.fetchBytes = fetchBytes;
    job.sampleRate = processRate;
    job.maxBlock = maxBlock;
    job.channels = channelCount;
    job.generation = generation;
    jobInFlight = true;
    return job;
}

RigPlayer::Loaded RigPlayer::runLoadJob(LoadJob&& job)
{
    Loaded result;
    static_cast<LoadJob&>(result) = std::move(job);
    result.fetched = result.bytes;
    try
    {
        if ((! result.fetched || result.fetched->empty()) && result.fetchBytes)
        {
            result.fetched = std::make_shared<const Bytes>(result.fetchBytes(result.name));
            result.fetchedHere = true;
        }
        if (result.fetched && ! result.fetched->empty())
            result.model = neural::NeuralStage::buildInstance(result.fetched, result.sampleRate, result.maxBlock, 0.0f,
                                                              result.channels, 1);
    }
    catch (...)
    {
        result.model.reset();
    }
    return result;
}

void RigPlayer::applyLoaded(Loaded&& result)
{
    jobInFlight = false;
    if (result.generation != generation || ! loaded)
        return;
    const bool inList = result.id >= 1 && result.id <= models.size();
    if (result.fetchedHere && result.fetched && ! result.fetched->empty() && inList && ! models[result.id - 1].bytes)
        models[result.id - 1].bytes = result.fetched;
    const int slot = result.slot & 1;
    if (result.model && inList && stages[slot].install(std::move(result.model)))
    {
        switchSlot(slot, &stages[slot], result.id);
        return;
    }
    // A capture that cannot be built or is refused: keep playing what the slot has and do not try
    // it again until the wanted id changes.
    if ((loadRequest.load() & 1) == static_cast<uint64_t>(slot))
        loadRequest.store(0);
    loadFailure.store(slot + 1);
    failedSlots.fetch_or(1 << slot);
}

void RigPlayer::switchSlot(int slot, neural::NeuralStage* holder, uint64_t id)
{
    slot &= 1;
    activeStage[slot].store(holder, std::memory_order_release);
    if (id >= 1 && id <= modelRates.size())
        modelRates[id - 1] = holder->modelSampleRate();
    const int delay = delayOfModel(id);
    if (const uint64_t r = loadRequest.load(); r != 0 && (r & 1) == static_cast<uint64_t>(slot))
        loadRequest.store(0);
    lastSwapSlot.store(slot, std::memory_order_relaxed);
    lastSwapId.store(id, std::memory_order_relaxed);
    lastSwapLatency.store(stageLatency(*holder, processRate, maxBlock), std::memory_order_relaxed);
    lastSwapDelay.store(std::clamp(delay, 0, LaneDelay::maxDelay), std::memory_order_relaxed);
    if (id >= 1 && id <= models.size())
        rebuildAlignment();
    swapPending.store(true, std::memory_order_release);
}

void RigPlayer::collectRetired()
{
    for (auto& s : stages)
        s.publishPending();
    alignPublisher.collect(epoch.load());
}

void RigPlayer::rebuildAlignment()
{
    auto table = std::make_unique<ModelAlignTable>(std::max<int>(16, static_cast<int>(figures.size())));
    for (size_t i = 0; i < figures.size(); ++i)
    {
        const auto& f = figures[i];
        table->delays[i] = std::clamp<int32_t>(f.lagSamples, 0, ModelAlignTable::delayCapacity);
        table->invert[i] = f.invert ? 1 : 0;
        for (int j = 0; j < 2; ++j)
            table->allpass[i][static_cast<size_t>(j)] = allpassCoefficient(f.cornersHz[j], processRate);
    }
    alignPublisher.publish(std::move(table), epoch);
}

int RigPlayer::delayOfModel(uint64_t id) const
{
    if (id == 0 || id > figures.size())
        return 0;
    return std::clamp<int32_t>(figures[id - 1].extraDelay, 0, LaneDelay::maxDelay);
}

void RigPlayer::refreshSlotDelays()
{
    for (int i = 0; i < 2; ++i)
    {
        const uint64_t id = wantedIds[i].load();
        slotDelays[i].store((id << 32) | static_cast<uint32_t>(delayOfModel(id)));
    }
}

void RigPlayer::clearBlockState() noexcept
{
    bypassDry.clear();
    blendDry.clear();
    for (auto& c : cuts)
        c.clearState();
    for (auto& b : bandRunner)
        b.clearState();
    for (auto& d : laneDelay)
        d.clear();
    cleanBlend.reset();
    cleanBlend.markNotStarted();
    lastChannelCount = 0;
    silentSamples = kSilentSaturation;
}

void RigPlayer::restartBlockState() noexcept
{
    needsReset = true;
    clearBlockState();
}

void RigPlayer::applyFilters(int place, float* const* work, int m) noexcept
{
    for (int i = 0; i < 2; ++i)
        if (activePlace[i] == place)
            cuts[i].process(work, channelCount, m);
}

void RigPlayer::takeSwap() noexcept
{
    if (! swapPending.exchange(false, std::memory_order_acq_rel))
        return;
    const int k = lastSwapSlot.load(std::memory_order_relaxed) & 1;
    const uint64_t id = lastSwapId.load(std::memory_order_relaxed);
    const int delay = std::clamp(lastSwapDelay.load(std::memory_order_relaxed), 0, LaneDelay::maxDelay);
    laneDelayTarget[k] = (static_cast<uint64_t>(id) << 32) | static_cast<uint32_t>(delay);
    laneDelayApplied[k] = delay;
    laneDelay[k].clear();
    laneDelay[k].setTarget(delay, 0);
    if (cleanBlend.isActive())
    {
        cleanBlend.laneDelay(k).clear();
        cleanBlend.laneDelay(k).setTarget(delay, 0);
        cleanBlend.clearAllpass(k);
    }
    laneState.loadedIds[k] = id;
    laneState.playedSamples[k] = 0;
    laneState.warmupSamples[k] = std::max<int64_t>(lastSwapLatency.load(std::memory_order_relaxed), 0);
    laneState.pending[k] = false;
    laneState.idle[k] = false;
    laneState.silentSamples[k] = 0;
    laneReady[k] = false;
}

bool RigPlayer::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    epoch.fetch_add(1);
    if (numChannels < 0 || numSamples < 0 || ! prepared || channels == nullptr || numChannels > channelCount)
        return false;
    if (numSamples == 0)
        return true;
    const juce::ScopedNoDenormals noDenormals;

    if (numChannels < lastChannelCount)
        for (int c = numChannels; c < std::min(lastChannelCount, 2); ++c)
        {
            for (auto& d : laneDelay)
                d.clearChannel(c);
            cleanBlend.resetChannel(c);
        }
    lastChannelCount = numChannels;

    bool ok = true;
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        const int m = std::min(numSamples - offset, maxBlock);
        float* work[maxChannels];
        for (int c = 0; c < channelCount; ++c)
        {
            if (c < numChannels && channels[c] != nullptr)
                work[c] = channels[c] + offset;
            else
            {
                work[c] = scratchRows.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlock);
                std::fill(work[c], work[c] + m, 0.0f);
            }
        }
        processChunk(work, numChannels, m, ok);
    }
    return ok;
}

void RigPlayer::processChunk(float* const* work, int numChannels, int m, bool& ok) noexcept
{
    const int nch = channelCount;
    const double rate = processRate;
    neural::NeuralStage* lanes[2] = { laneStage(0), laneStage(1) };
    const int latency = std::max(lanes[0]->latencySamples(), lanes[1]->latencySamples());
    bypassDry.process(work, nch, m, latency);

    // Bypass ramp.
    const float b = bypassed.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    const float distance = std::fabs(b - bypassMix);
    const bool ramp = ! (distance <= std::numeric_limits<float>::min()
                         || distance <= std::max(std::fabs(b), std::fabs(bypassMix)) * 0x1p-23f);
    int rampLength = 0;
    float rampStart = bypassMix, rampEnd = bypassMix;
    if (ramp)
    {
        rampLength = std::min(m, std::max(1, static_cast<int>(std::ceil(distance / std::max(bypassStep, 1e-9f)))));
        const float move = std::min(distance, static_cast<float>(rampLength) * bypassStep);
        rampEnd = bypassMix + (b > bypassMix ? move : -move);
        bypassMix = rampEnd;
    }
    if (b == 0.0f && ! ramp)
    {
        if (! needsReset)
            restartBlockState();
        for (int c = 0; c < nch; ++c)
            std::copy(bypassDry.output(c), bypassDry.output(c) + m, work[c]);
        for (auto* lane : lanes)
            ok = lane->process(work, 0, m, true) && ok;
        return;
    }

    if (needsReset)
    {
        needsReset = false;
        inGain.jump();
        cleanBlend.markNotStarted();
    }
    for (int p = 0; p < 2; ++p)
        if (mailbox[p].take(incoming))
            bandRunner[p].takeOver(incoming);

    inGain.target = inputGain.load(std::memory_order_relaxed);
    inGain.apply(work, nch, m, rate);

    const int version = filterVersion.load(std::memory_order_acquire);
    if (version != appliedFilterVersion || filterForce)
    {
        appliedFilterVersion = version;
        filterForce = false;
        for (int i = 0; i < 2; ++i)
        {
            cuts[i].design(i == 0, filterOrder[i].load(std::memory_order_relaxed),
                           filterHz[i].load(std::memory_order_relaxed), rate);
            const int place = cuts[i].count > 0 ? filterPlace[i].load(std::memory_order_relaxed) : 0;
            if (activePlace[i] == 0 && place != 0)
                cuts[i].clearState();
            activePlace[i] = place;
        }
    }
    applyFilters(1, work, m);

    const bool dryMix = dryMixOn.load(std::memory_order_relaxed);
    blendDry.process(work, nch, m, latency);
    float* dry[maxChannels];
    for (int c = 0; c < nch; ++c)
    {
        dry[c] = dryRows.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlock);
        std::copy(blendDry.output(c), blendDry.output(c) + m, dry[c]);
    }

    const bool resetTaken = resetRequest.exchange(false, std::memory_order_acq_rel);
    if (resetTaken && cleanBlend.isActive())
        cleanBlend.reset();
    if (! cleanBlend.isActive() && cleanBlend.amount.load(std::memory_order_relaxed) > 0.0f)
        cleanBlend.start();
    const bool clean = cleanBlend.isActive();
    if (clean)
        cleanBlend.writeDry(dry, nch, m);

    bandRunner[0].process(work, nch, m);
    if (! skipCurve[0].load(std::memory_order_relaxed))
        ok = curves[0].process(work, nch, m) && ok;

    preModelGain.target = tableGain.load(std::memory_order_relaxed);
    preModelGain.apply(work, nch, m, rate);

    bool silent = true;
    for (int c = 0; c < nch && silent; ++c)
        for (int i = 0; i < m; ++i)
            if (! (work[c][i] == 0.0f))
            {
                silent = false;
                break;
            }
    silentSamples = silent ? std::min(silentSamples + m, kSilentSaturation) : 0;

    if (resetTaken)
    {
        const double blend = laneState.blend, gain = laneState.gain;
        laneState = SlotBlendState {};
        laneState.blend = blend;
        laneState.gain = gain;
        unpostedRequest = 0;
        laneReady[0] = laneReady[1] = false;
    }
    if (const int failed = failedSlots.exchange(0, std::memory_order_acq_rel); failed != 0)
        for (int k = 0; k < 2; ++k)
            if ((failed & (1 << k)) != 0 && laneState.pending[k])
            {
                laneState.pending[k] = false;
                laneState.heldIds[k] = laneState.requestedIds[k];
            }
    takeSwap();

    SlotBlendRequest request;
    request.wantedIds[0] = wantedIds[0].load(std::memory_order_relaxed);
    request.wantedIds[1] = wantedIds[1].load(std::memory_order_relaxed);
    request.wantedBlend = wantedBlend.load(std::memory_order_relaxed);
    SlotBlendSettings settings;
    settings.idleAfter = switchHold;
    settings.switchMode = blendMode.load(std::memory_order_relaxed) == 1;
    settings.fadeInSamples = settings.fadeOutSamples = settings.switchMode ? switchFade : 1;
    SlotBlendAnswer answer;
    stepSlotBlend(answer, laneState, request, m, settings);

    gainEnd.store(static_cast<float>(answer.gainAfter), std::memory_order_relaxed);
    for (int k = 0; k < 2; ++k)
    {
        const bool ready = laneState.loadedIds[k] != 0 && ! laneState.pending[k] && ! laneState.idle[k]
                           && laneState.playedSamples[k] >= laneState.warmupSamples[k];
        if (ready && ! laneReady[k])
        {
            // What the model gave while it warmed up must not reach the delay's history.
            laneDelay[k].clear();
            laneDelay[k].setTarget(laneDelayApplied[k], 0);
            cleanBlend.laneDelay(k).clear();
            cleanBlend.laneDelay(k).setTarget(laneDelayApplied[k], 0);
            cleanBlend.clearAllpass(k);
        }
        laneReady[k] = ready;
    }

    for (int k = 0; k < 2; ++k)
    {
        const double wStart = k == 0 ? 1.0 - answer.blendBefore : answer.blendBefore;
        const double wEnd = k == 0 ? 1.0 - answer.blendAfter : answer.blendAfter;
        const uint64_t packed = slotDelays[k].load(std::memory_order_relaxed);
        const int target = static_cast<int>(packed & 0xffffffffu);
        const uint64_t slotId = packed >> 32;
        if (laneDelayApplied[k] == target)
            continue;
        if (wStart <= 0.0 && wEnd <= 0.0)
        {
            laneDelayApplied[k] = target;
            laneDelay[k].clear();
            laneDelay[k].setTarget(target, 0);
            cleanBlend.laneDelay(k).clear();
            cleanBlend.laneDelay(k).setTarget(target, 0);
        }
        else if (slotId != 0 && slotId == laneState.loadedIds[k])
        {
            laneDelayApplied[k] = target;
            laneDelay[k].setTarget(target, delayCrossfade);
            cleanBlend.laneDelay(k).setTarget(target, delayCrossfade);
        }
    }
    blendEnd.store(answer.blendAfter, std::memory_order_relaxed);

    LaneMix mix;
    const bool exclusive = settings.switchMode;
    mix.runA = ! laneState.idle[0] && ! (exclusive && laneState.loadedIds[0] == 0);
    mix.runB = ! laneState.idle[1] && ! (exclusive && laneState.loadedIds[1] == 0);
    mix.mute = exclusive && answer.gainBefore <= 0.0 && answer.gainAfter <= 0.0;
    mix.onlyA = ! mix.runB && answer.blendBefore <= 0.0 && answer.blendAfter <= 0.0;
    mix.onlyB = ! mix.runA && answer.blendBefore >= 1.0 && answer.blendAfter >= 1.0;
    mix.blendStart = answer.blendBefore;
    mix.blendEnd = answer.blendAfter;
    mix.gainStart = answer.gainBefore;
    mix.gainEnd = answer.gainAfter;
    mix.rampSamples = answer.rampSamples;

    float* laneB[maxChannels];
    for (int c = 0; c < nch; ++c)
    {
        laneB[c] = laneRows.data() + static_cast<size_t>(c) * static_cast<size_t>(maxBlock);
        if (mix.runB)
            std::copy(work[c], work[c] + m, laneB[c]);
    }
    float* const* laneBuffers[2] = { work, laneB };
    const bool run[2] = { mix.runA, mix.runB };
    for (int k = 0; k < 2; ++k)
    {
        if (run[k])
        {
            laneGain[k].target = fileGain[k].load(std::memory_order_relaxed);
            laneGain[k].apply(laneBuffers[k], nch, m, rate);
        }
        const bool played = lanes[k]->process(laneBuffers[k], run[k] ? numChannels : 0, m, true);
        ok = played && ok;
        // A lane without a model, or one that refused the block, must not pass its input on.
        if (! run[k] || ! played || laneState.loadedIds[k] == 0)
            for (int c = 0; c < nch; ++c)
                std::fill(laneBuffers[k][c], laneBuffers[k][c] + m, 0.0f);
    }

    if (answer.load)
        unpostedRequest = (answer.loadId << 1) | static_cast<uint64_t>(answer.loadSlot & 1);
    if (unpostedRequest != 0)
    {
        uint64_t expected = 0;
        if (loadRequest.compare_exchange_strong(expected, unpostedRequest, std::memory_order_acq_rel))
            unpostedRequest = 0;
    }

    for (int c = 0; c < nch; ++c)
    {
        if (mix.runA)
            laneDelay[0].process(c, work[c], m, delayScratch.data());
        if (mix.runB)
            laneDelay[1].process(c, laneB[c], m, delayScratch.data());
        combineLanes(work[c], work[c], laneB[c], m, mix);
    }
    for (auto& d : laneDelay)
        d.advance(m);

    if (clean)
    {
        const ModelAlignTable* table = alignPublisher.current();
        const bool globalInvert = cleanInvert.load(std::memory_order_relaxed);
        bool invert[2];
        float allpass[2][2];
        for (int k = 0; k < 2; ++k)
        {
            const uint64_t s = laneState.loadedIds[k];
            const bool inTable = table != nullptr && s >= 1 && s <= static_cast<uint64_t>(table->capacity());
            const int delay = inTable ? table->delays[s - 1] : 0;
            invert[k] = (inTable && table->invert[s - 1] != 0) != globalInvert;
            allpass[k][0] = inTable ? table->allpass[s - 1][0] : 1.0f;
            allpass[k][1] = inTable ? table->allpass[s - 1][1] : 1.0f;
            const double share = std::max(k == 0 ? 1.0 - answer.blendBefore : answer.blendBefore,
                                          k == 0 ? 1.0 - answer.blendAfter : answer.blendAfter);
            cleanBlend.setLane(k, static_cast<int>(std::min<uint64_t>(s, 0x7fffffff)), delay, run[k] && share > 0.0);
        }
        cleanBlend.processLanes(numChannels, m, mix, invert, allpass);
    }

    bandRunner[1].process(work, nch, m);
    if (! skipCurve[1].load(std::memory_order_relaxed))
        ok = curves[1].process(work, nch, m) && ok;

    if (dryMix)
    {
        if (! skipCurve[2].load(std::memory_order_relaxed))
            ok = curves[2].process(dry, nch, m) && ok;
        wetGain.target = wetTarget.load(std::memory_order_relaxed);
        dryGain.target = dryTarget.load(std::memory_order_relaxed);
        const float wetNext = wetGain.nextFor(m, rate), dryNext = dryGain.nextFor(m, rate);
        const float wetStep = (wetNext - wetGain.current) / static_cast<float>(m);
        const float dryStep = (dryNext - dryGain.current) / static_cast<float>(m);
        for (int c = 0; c < nch; ++c)
        {
            float* cleanOut = clean && c < CleanBlend::maxChannels ? cleanBlend.output(c) : nullptr;
            for (int i = 0; i < m; ++i)
            {
                const float w = wetGain.current + wetStep * static_cast<float>(i + 1);
                const float d = dryGain.current + dryStep * static_cast<float>(i + 1);
                work[c][i] = w * work[c][i] + d * dry[c][i];
                if (cleanOut != nullptr)
                    cleanOut[i] = w * cleanOut[i] + d * dry[c][i];
            }
        }
        wetGain.current = wetNext;
        dryGain.current = dryNext;
    }

    if (clean)
        cleanBlend.mixInto(work, nch, m);

    applyFilters(2, work, m);
    outGain.target = outputGain.load(std::memory_order_relaxed);
    outGain.apply(work, nch, m, rate);

    if (ramp)
        for (int c = 0; c < nch; ++c)
        {
            const float* d = bypassDry.output(c);
            for (int i = 0; i < m; ++i)
            {
                const float g = i < rampLength ? rampStart + (rampEnd - rampStart) * static_cast<float>(i) / static_cast<float>(rampLength)
                                               : rampEnd;
                work[c][i] = d[i] + (work[c][i] - d[i]) * g;
            }
        }
}
} // namespace corvanel::rigplayer
