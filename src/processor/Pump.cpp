#include "processor/AmpProcessor.h"

#include "rigplayer/CaptureMorph.h"

#include <cmath>
#include <mutex>

namespace dunmere
{
namespace
{
float valueOf (std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

constexpr std::array<int, 5> cabSlopes { 6, 12, 18, 24, 48 };
} // namespace

void AmpProcessor::pump()
{
    const std::scoped_lock oneAtATime (pumpLock);

    // 1: device.
    selectPreampDevice();

    pumpSelections();
    pumpGain();
    pumpKnobs();
    capturedBlock.refreshSlotGains();

    // 6: retired objects; the model stages free their own retired instances.
    const auto acknowledged = (std::int64_t) capturedBlock.rigPlayer().currentEpoch();
    retiredStages.collect (acknowledged);
    retiredObjects.collect (acknowledged);

    // 7-8: loads run on the pool and land through the message thread, where the block drops
    // results of an older device; 10 reports the latency of whatever has landed.
    capturedBlock.serveLoads (pool.get());
    capturedBlock.serveFit (pool.get());
    reportLatency();
    pumpCabinet();
}

void AmpProcessor::pumpSelections()
{
    // 2: a rig whose first or second switch is named "boost" boosts through that switch;
    // otherwise the amp's Boost switch carries the gain further along the captures.
    const auto items = capturedBlock.rigPlayer().isLoaded() ? capturedBlock.controlItems()
                                                            : std::vector<CapturedBlock::ControlItem> {};
    int slot = -1;
    for (int s = 0; s < 2 && s < (int) items.size() && slot < 0; ++s)
        if (juce::String (items[(size_t) s].name).equalsIgnoreCase ("boost"))
            slot = s;
    boostSlot.store (slot, std::memory_order_relaxed);
    boostPath = slot < 0 && valueOf (preampBoost, 0.0f) > 0.5f && ! product->isBass();

    // 3: slot selections.
    const bool eq = product->isBass() ? false : std::lround (valueOf (eqValues[10], 0.0f)) == 1;
    if (eq != eqDevice)
    {
        eqDevice = eq;
        if (! eq)
            knobCache.fill (-1.0f);
    }
    if (! capturedBlock.rigPlayer().isLoaded())
        return;
    for (int s = 0; s < 2 && s < (int) items.size(); ++s)
    {
        const int choices = (int) items[(size_t) s].choices.size();
        const int wanted = (int) std::lround (valueOf (selectValues[s], 0.0f));
        const int sel = std::clamp (wanted, 0, choices - 1);
        slotSelectionCache[(size_t) s] = sel;
        capturedBlock.applySelection (s, sel);
    }
}

void AmpProcessor::pumpGain()
{
    // 4: the gain-steps switch decides whether the knob snaps to the captured steps or blends
    // continuously between neighbouring captures.
    auto& player = capturedBlock.rigPlayer();
    const bool steps = valueOf (ampSmooth, 0.0f) > 0.5f;
    if (steps != gainSteps || ! gainStepsApplied)
    {
        gainSteps = steps;
        gainStepsApplied = true;
        player.setMorphShape (0.5, steps ? 1.0 : 0.0);
        if (player.isLoaded())
            player.resetGainState();
        gainCache = -1.0f;
    }
    if (! player.isLoaded())
    {
        captureExtraBoostDb.store (0.0f, std::memory_order_relaxed);
        return;
    }
    const float gain = valueOf (preampGain, 5.0f);
    const auto axis = corvanel::rigplayer::gainAxisOf (player.rigStage().captures);
    if (! axis)
    {
        // Without a gain axis the knob is a plain trim around its middle.
        const float db = (gain - 5.0f) * 4.0f;
        captureTrim.store (db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f, std::memory_order_relaxed);
        captureExtraBoostDb.store (boostPath ? 6.0f : 0.0f, std::memory_order_relaxed);
        gainCache = gain;
        return;
    }

    // With one, the knob drives the amplifier: it picks the captures along the axis, and the
    // captures keep their own level.
    captureTrim.store (1.0f, std::memory_order_relaxed);
    // A new device starts from its own default step, so it takes the knob again.
    const bool moved = gainCache < 0.0f || ! juce::approximatelyEqual (gain, gainCache) || boostPath != gainBoosted
                       || capturedBlock.currentLoadGeneration() != gainGeneration;
    if (! moved)
        return;
    double value = axis->maximum * std::clamp ((double) gain / 10.0, 0.0, 1.0);
    if (! gainSteps)
        value = corvanel::rigplayer::nearestAxisStep (axis->steps, value);
    double extraDb = 0.0;
    if (boostPath)
    {
        // The boost drives two captured steps harder; beyond the last one it adds level.
        const auto carried = corvanel::rigplayer::carryAlongBreakpoints (axis->steps, value, 2.0);
        value = carried.value;
        extraDb = 3.0 * carried.excess;
    }
    captureGainValue = value;
    captureExtraBoostDb.store ((float) extraDb, std::memory_order_relaxed);
    gainCache = gain;
    gainBoosted = boostPath;
    gainGeneration = capturedBlock.currentLoadGeneration();
    player.setControl (axis->control, value);
    capturedBlock.refreshSlotGains();
}

void AmpProcessor::pumpKnobs()
{
    // 5: the six knobs reach the block's tone controls; a stepped one is snapped here to its
    // nearest position, halves to even.
    if (eqDevice || ! capturedBlock.rigPlayer().isLoaded())
        return;
    const auto tones = capturedBlock.rigPlayer().effectiveTones();
    for (int k = 0; k < 6; ++k)
    {
        float value = valueOf (raw (measureId (k)), 0.5f);
        knobCache[(size_t) k] = value;
        if (k < (int) tones.size() && tones[(size_t) k].sweep <= 0 && tones[(size_t) k].positions.size() > 1)
        {
            const int last = (int) tones[(size_t) k].positions.size() - 1;
            value = (float) std::clamp ((int) std::lrint ((double) last * value), 0, last) / (float) last;
        }
        capturedBlock.applyControl (k, value);
    }
}

void AmpProcessor::retirePool (std::shared_ptr<juce::ThreadPool> finished)
{
    if (finished == nullptr)
        return;
    // Queued jobs go at once; running ones are asked to stop and waited for, so that none of
    // them runs on once the plug-in's code may be unloaded. Loads and fits are short.
    finished->removeAllJobs (true, 10000);
    finished.reset();
}

void AmpProcessor::pumpCabinet()
{
    // 12: shaping settings; a change conditions a loaded IR again.
    const bool guitar = ! product->isBass();
    auto slopeOf = [] (std::atomic<float>* v) {
        return cabSlopes[(size_t) std::clamp ((int) std::lround (valueOf (v, 1.0f)), 0, 4)];
    };
    cabir::IrSettings wanted;
    wanted.trimOn = guitar && valueOf (cabValues[6], 0.0f) > 0.5f;
    wanted.lengthFraction = valueOf (cabValues[7], 1.0f);
    wanted.highPassOn = guitar && valueOf (cabValues[0], 0.0f) > 0.5f;
    wanted.highPassHz = valueOf (cabValues[1], 80.0f);
    wanted.highPassSlope = slopeOf (cabValues[2]);
    wanted.lowPassOn = guitar && valueOf (cabValues[3], 0.0f) > 0.5f;
    wanted.lowPassHz = valueOf (cabValues[4], 7000.0f);
    wanted.lowPassSlope = slopeOf (cabValues[5]);
    wanted.invert = valueOf (cabValues[8], 0.0f) > 0.5f;
    {
        const std::lock_guard<std::mutex> lock (cabStage.getLoadMutex());
        if (cabStage.applySettings (wanted) && ! cabStage.getPlayedIr().empty())
            ++cabReconditions;
    }

    // Off the message thread the source cannot be read (it lives in the state tree): a pending
    // cabinet stays pending for the message thread, which loads it.
    if (! onMessageThread())
        return;

    // 13: a new factory choice drops the user IR, unless the change came from a restore.
    const int index = (int) std::lround (valueOf (raw ("cab_ir"), 0.0f));
    if (index != lastCabIr && ! cabIrSuppressed && parameters.state.hasProperty ("cab_ir_user"))
    {
        for (const char* name : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
            parameters.state.removeProperty (name, nullptr);
        restoreCabinets (parameters.state);
    }
    cabIrSuppressed = false;
    lastCabIr = index;
    applyCabinetSelection();

    // 14: an IR waiting for the convolver to take it.
    const std::lock_guard<std::mutex> lock (cabStage.getLoadMutex());
    cabStage.retryPendingSwap();
}
} // namespace dunmere
