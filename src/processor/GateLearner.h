#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunmere
{
// What the render chain tells a listening learner about the input between two of its readings:
// the loudest block peak (linear; only ever raised) and how many samples it heard. The learner
// takes the peak and starts it again at each reading.
struct GateListenFeed
{
    std::atomic<bool> listening { false };
    std::atomic<float> peak { 0.0f };
    std::atomic<std::uint64_t> samples { 0 };

    // Audio thread.
    void hear (float blockPeak, int count) noexcept
    {
        samples.fetch_add ((std::uint64_t) count, std::memory_order_relaxed);
        float seen = peak.load (std::memory_order_relaxed);
        while (blockPeak > seen && ! peak.compare_exchange_weak (seen, blockPeak, std::memory_order_relaxed))
        {
        }
    }
};

// Learns the gate threshold from about three seconds of the player staying quiet: it reads the
// processor's input level 30 times a second, keeps the loudest reading of the middle two seconds
// and sets gate_threshold a margin above it, switching gate_on on. Message thread only; the level
// is an atomic the audio thread rewrites once per block.
class GateLearner final : public juce::Timer
{
public:
    enum Outcome { learned = 0, nothingHeard = 1, cancelled = 2 };

    struct Take
    {
        int outcome = cancelled;
        float thresholdDb = -999.0f;  // only meaningful when learned
    };

    static constexpr float marginDb = 6.0f, lowestDb = -80.0f, highestDb = -10.0f;
    static constexpr float silentBelowDb = -75.0f, levelFloorDb = -90.0f, startLoudestDb = -120.0f;
    static constexpr int ticksPerRun = 90, firstCountedTick = 16, lastCountedTick = 75, ticksPerSecond = 30;

    // With a feed, each reading is the loudest the chain heard since the previous one, so that a
    // short noise between two readings still counts; without one (or while no audio runs) it is
    // the input level of the latest block.
    GateLearner (juce::AudioProcessorValueTreeState&, const std::atomic<float>& inputLevelDb,
                 GateListenFeed* feed = nullptr);
    ~GateLearner() override;

    // Begins a run (the console ends its own transient states first). False, and nothing
    // starts, when the tree lacks the gate's parameters.
    bool start();
    // Ends a running run as cancelled; the parameters stay as the user set them.
    void cancel();

    void timerCallback() override;

    bool isRunning() const noexcept { return running; }
    float getLoudestDb() const noexcept { return loudestDb; }
    const std::vector<float>& getReadings() const noexcept { return readings; }
    // The threshold a run would choose from what it has heard so far.
    float proposedThresholdDb() const noexcept;

    std::function<void()> onStart;
    std::function<void (Take)> onResult;

private:
    void finish (Take);

    const std::atomic<float>& level;
    GateListenFeed* feed = nullptr;
    std::uint64_t samplesAtReading = 0;
    juce::RangedAudioParameter* gateOn = nullptr;
    juce::RangedAudioParameter* gateThreshold = nullptr;
    std::unique_ptr<juce::ParameterAttachment> onAttachment, thresholdAttachment;

    bool running = false;
    int ticks = 0;
    float loudestDb = startLoudestDb;
    std::vector<float> readings;
    float startOn = 0.0f, startThreshold = 0.0f;  // normalised, when the run began
};
} // namespace dunmere
