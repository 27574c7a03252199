/*
 * Turns a run of timer ticks into one threshold. start() notes both parameters' values and starts
 * the timer; each timerCallback() then stores a reading and, inside the counted window, raises the
 * loudest level. A run leaves through finish(), whether it learned, heard nothing or was
 * cancelled, except that the destructor ends it without calling onResult.
 */
#include "processor/GateLearner.h"

#include <algorithm>
#include <cmath>

namespace dunmere
{
static_assert (std::atomic<float>::is_always_lock_free, "the audio thread hands the level over lock-free");

GateLearner::GateLearner (juce::AudioProcessorValueTreeState& tree, const std::atomic<float>& inputLevelDb,
                          GateListenFeed* listenFeed)
    : level (inputLevelDb), feed (listenFeed), gateOn (tree.getParameter ("gate_on")), gateThreshold (tree.getParameter ("gate_threshold"))
{
    // The attachments only set values as whole gestures; changes from elsewhere need no answer.
    if (gateOn != nullptr && gateThreshold != nullptr)
    {
        onAttachment = std::make_unique<juce::ParameterAttachment> (*gateOn, [] (float) {});
        thresholdAttachment = std::make_unique<juce::ParameterAttachment> (*gateThreshold, [] (float) {});
    }
    readings.reserve ((size_t) ticksPerRun);
}

GateLearner::~GateLearner()
{
    stopTimer();
    if (feed != nullptr && running)
        feed->listening.store (false);
}

bool GateLearner::start()
{
    // The attachments exist only when both parameters were found, so this one test covers the
    // pointers used below.
    if (onAttachment == nullptr)
        return false;
    running = true;
    ticks = 0;
    loudestDb = startLoudestDb;
    readings.clear();
    readings.reserve ((size_t) ticksPerRun);
    startOn = gateOn->getValue();
    startThreshold = gateThreshold->getValue();
    if (feed != nullptr)
    {
        // Clearing the peak and noting the count before listening goes up keeps earlier sound out
        // of the first reading.
        feed->peak.store (0.0f);
        samplesAtReading = feed->samples.load();
        feed->listening.store (true);
    }
    startTimerHz (ticksPerSecond);
    if (onStart)
        onStart();
    return true;
}

void GateLearner::cancel()
{
    if (running)
        finish ({ cancelled, -999.0f });
}

float GateLearner::proposedThresholdDb() const noexcept
{
    // A loudest reading of -50 dB gives -44; one of -12 would give -6 and is held at -10.
    return std::clamp (loudestDb + marginDb, lowestDb, highestDb);
}

void GateLearner::finish (Take take)
{
    // The run is fully closed before onResult, so the callback may call start() again.
    running = false;
    stopTimer();
    if (feed != nullptr)
        feed->listening.store (false);
    if (onResult)
        onResult (take);
}

void GateLearner::timerCallback()
{
    if (! running)
    {
        stopTimer();
        return;
    }

    // A control moved by the user during the run wins over the learner.
    if (! juce::approximatelyEqual (gateOn->getValue(), startOn)
        || ! juce::approximatelyEqual (gateThreshold->getValue(), startThreshold))
    {
        finish ({ cancelled, -999.0f });
        return;
    }

    auto reading = level.load (std::memory_order_relaxed);
    if (feed != nullptr)
    {
        const float peak = feed->peak.exchange (0.0f);
        const auto heard = feed->samples.load();
        // An unchanged count means no new audio, so the block level stands. A zero peak takes the
        // floor because its logarithm is minus infinity.
        if (heard != samplesAtReading)
            reading = peak > 0.0f ? 20.0f * std::log10 (peak) : levelFloorDb;
        samplesAtReading = heard;
    }
    reading = std::isfinite (reading) ? std::max (reading, levelFloorDb) : levelFloorDb;
    ++ticks;
    readings.push_back (reading);

    // Only the middle two seconds count: the first half second still holds the click that
    // started the run.
    if (ticks < firstCountedTick)
        return;
    // Ticks 16 to 75 make 60 readings, two seconds at 30 a second; later ones are only stored.
    if (ticks <= lastCountedTick)
    {
        loudestDb = std::max (loudestDb, reading);
        return;
    }
    if (ticks < ticksPerRun)
        return;

    Take take { nothingHeard, -999.0f };
    if (loudestDb >= silentBelowDb)
    {
        take = { learned, proposedThresholdDb() };
        // The threshold goes in first, so the gate never switches on with the old one.
        thresholdAttachment->setValueAsCompleteGesture (take.thresholdDb);
        onAttachment->setValueAsCompleteGesture (1.0f);
    }
    finish (take);
}
} // namespace dunmere
