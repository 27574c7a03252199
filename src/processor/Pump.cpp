#include "processor/AmpProcessor.h"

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
    // 1: device.
    selectPreampDevice();

    pumpSelections();
    pumpGain();
    pumpKnobs();

    // 6: retired objects; the model stages free their own retired instances.
    const auto acknowledged = rigPlayer.acknowledgedEpoch();
    retiredStages.collect (acknowledged);
    retiredObjects.collect (acknowledged);

    serveLoads();
    capturedBlock.serveFit (pool.get());
    reportLatency();
    pumpCabinet();
}

void AmpProcessor::pumpSelections()
{
    // 2: boost slot and path.
    boostSlot = -1;
    const auto* device = capturedBlock.current();
    if (device != nullptr)
        for (int s = 0; s < 2; ++s)
            if (device->slotNames[(size_t) s].equalsIgnoreCase ("boost"))
            {
                boostSlot = s;
                break;
            }
    boostPath = boostSlot < 0 && valueOf (preampBoost, 0.0f) > 0.5f && ! product->isBass();

    // 3: slot selections.
    const bool eq = product->isBass() ? false : std::lround (valueOf (eqValues[10], 0.0f)) == 1;
    if (eq != eqDevice)
    {
        eqDevice = eq;
        if (! eq)
            knobCache.fill (-1.0f);
    }
    if (device == nullptr)
        return;
    for (int s = 0; s < 2; ++s)
    {
        const int captures = (int) device->slotCaptures[(size_t) s].size();
        if (captures == 0)
            continue;
        const int wanted = (int) std::lround (valueOf (selectValues[s], 0.0f));
        const int sel = std::clamp (wanted, 0, captures - 1);
        if (sel != slotSelectionCache[(size_t) s])
        {
            slotSelectionCache[(size_t) s] = sel;
            rigPlayer.selectItem (s, sel);
        }
    }
    capturedBlock.commitSelections();
}

void AmpProcessor::pumpGain()
{
    // 4: without a gain axis the gain knob is a plain trim around its middle.
    if (! capturedBlock.capturesLoaded())
    {
        captureExtraBoostDb = 0.0f;
        return;
    }
    const float gain = valueOf (preampGain, 5.0f);
    const float db = (gain - 5.0f) * 4.0f;
    captureTrim.store (db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f, std::memory_order_relaxed);
    captureExtraBoostDb = boostPath ? 6.0f : 0.0f;
    gainCache = gain;
}

void AmpProcessor::pumpKnobs()
{
    // 5: a stepped knob picks one of its captures, the nearest with ties to even.
    const auto* device = capturedBlock.current();
    if (eqDevice || device == nullptr || ! capturedBlock.capturesLoaded())
        return;
    bool changed = false;
    for (int k = 0; k < 6; ++k)
    {
        const float value = valueOf (raw (measureId (k)), 0.5f);
        const auto& list = device->knobCaptures[(size_t) k];
        if (list.empty() || value == knobCache[(size_t) k])
            continue;
        knobCache[(size_t) k] = value;
        const int n = (int) list.size();
        capturedBlock.knobChoices[(size_t) k] = std::clamp ((int) std::lrint ((double) (n - 1) * value), 0, n - 1);
        changed = true;
    }
    if (changed)
        capturedBlock.commitSelections();
}

void AmpProcessor::serveLoads()
{
    // 7: each result travels with the generation it was asked under and comes back through
    // a message that first checks the processor is still there.
    RigPlayer::LoadRequest request;
    if (pool == nullptr)
    {
        bool any = false;
        while (rigPlayer.takeRequest (request))
        {
            installLoaded (rigPlayer.loader (request), loadGeneration);
            any = true;
        }
        if (any)
            firstLoadMuted = firstLoadPending = false;
        return;
    }
    if (! rigPlayer.takeRequest (request))
        return;

    auto job = std::make_shared<RigPlayer::LoadJob> (RigPlayer::LoadJob { std::move (request), rigPlayer.loader });
    pool->addJob ([job, token = std::weak_ptr<bool> (alive), generation = loadGeneration, owner = this] {
        const auto copy = job->request;
        std::shared_ptr<RigPlayer::Loaded> result = job->loader ? job->loader (copy) : nullptr;
        juce::MessageManager::callAsync ([token, generation, owner, result]() mutable {
            if (auto running = token.lock(); running != nullptr && *running && result != nullptr)
                owner->installLoaded (std::move (result), generation);
        });
    });
}

namespace
{
// Pools whose owner has gone while a job was still running; each is destroyed once idle, so a
// processor's destruction never waits for a load or a fit.
struct RetiredPools
{
    std::mutex lock;
    std::vector<std::shared_ptr<juce::ThreadPool>> pools;
};

RetiredPools& retiredPools()
{
    static RetiredPools retired;
    return retired;
}

void sweepRetiredPools()
{
    std::vector<std::shared_ptr<juce::ThreadPool>> idle;
    bool more = false;
    {
        auto& retired = retiredPools();
        const std::lock_guard<std::mutex> guard (retired.lock);
        auto& pools = retired.pools;
        for (auto it = pools.begin(); it != pools.end();)
        {
            if ((*it)->getNumJobs() == 0)
            {
                idle.push_back (std::move (*it));
                it = pools.erase (it);
            }
            else
            {
                ++it;
            }
        }
        more = ! pools.empty();
    }
    idle.clear(); // outside the lock: a pool's destructor joins its threads
    if (more)
        juce::Timer::callAfterDelay (20, sweepRetiredPools);
}
} // namespace

void AmpProcessor::retirePool (std::shared_ptr<juce::ThreadPool> finished)
{
    if (finished == nullptr)
        return;
    finished->removeAllJobs (false, 0);
    if (finished->getNumJobs() == 0)
        return; // nothing runs: it goes here and now
    {
        auto& retired = retiredPools();
        const std::lock_guard<std::mutex> guard (retired.lock);
        retired.pools.push_back (std::move (finished));
    }
    // Without a message loop the list is freed at exit.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::Timer::callAfterDelay (20, sweepRetiredPools);
}

void AmpProcessor::installLoaded (std::shared_ptr<RigPlayer::Loaded> result, std::int32_t generation)
{
    // 8: a result of an older generation may still install its model, but not its name.
    if (result == nullptr)
        return;
    const int slot = result->slot & 1;
    const bool publishName = generation == loadGeneration && ! result->error && result->model != nullptr;

    if (rigPlayer.requestCounter (slot) == result->number && rigPlayer.isActive())
    {
        if (result->model != nullptr && rigPlayer.slot (slot).install (std::move (result->model)))
        {
            rigPlayer.slotCapture[(size_t) slot] = result->capture;
            capturedBlock.capturesReady = true;
        }
        else
            rigPlayer.failedSlot = slot + 1;
    }
    if (publishName)
    {
        capturedBlock.loadedNames[(size_t) slot] = result->name;
        capturedBlock.commitSelections();
    }
    firstLoadMuted = firstLoadPending = false;
    if (capturedBlock.onModelLanded)
        capturedBlock.onModelLanded();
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

    if (! onMessageThread())
    {
        cabDirty.exchange (false);
        return;
    }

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
