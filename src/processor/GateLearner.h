#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace dunmere
{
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

    GateLearner (juce::AudioProcessorValueTreeState&, const std::atomic<float>& inputLevelDb);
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
