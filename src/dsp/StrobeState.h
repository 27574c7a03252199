#pragma once

#include <cstdint>
#include <vector>

namespace dsp
{
class TunerFifo;

// State of the strobe display: three heterodyne detectors mix the tuner input with
// oscillators at 1, 2 and 4 times the target note, so each strobe phase turns at the
// speed of the mistuning. Timer thread only.
class StrobeState
{
public:
    static constexpr int detectorCount = 3;
    static constexpr int stages = 4;
    static constexpr int levelStep = 16;
    static constexpr int renormaliseEvery = 256;

    struct Detector
    {
        bool enabled = false;
        double multiplier = 1.0;
        double increment = 0.0; // cycles per sample
        double phase = 0.0;     // cycles, 0..1
        double oscCos = 1.0, oscNegSin = 0.0;
        double stepCos = 1.0, stepSin = 0.0; // rotation by one increment
        double filterI[stages] = {}, filterQ[stages] = {};
        double lastI = 0.0, lastQ = 0.0;
        double magnitude = 0.0;
        std::int32_t settling = 0;
        bool locked = false;
        double phaseError = 0.0;  // accumulated, in cycles of the target
        double strobePhase = 0.0; // 0..1
        double rate = 0.0;        // smoothed drift, cycles of the target per second
        double batchPhase = 0.0, batchTime = 0.0;
    };

    StrobeState();

    // Session rate (raised to at least 8000); also resets.
    void prepare (double sessionRate);
    // Gate level from the tuner floor in dB (a power).
    void setFloorDb (double floorDb);
    // Locks the detectors to a note for an A4 reference (440 when not positive), then resets.
    void retune (int note, double reference);

    void reset();
    // count samples were skipped: the oscillators jump ahead, filters and levels restart.
    void advance (std::int64_t count);
    // Clears the detectors' filters and lock, keeping the oscillators.
    void clearFilters();

    // One batch (a timer tick's worth) of samples.
    void process (const float* samples, int count);
    // Drains what the FIFO received since the last call; skipped samples advance the oscillators.
    void drain (const TunerFifo& fifo);

    const Detector& detector (int i) const { return detectors[i]; }
    int note() const { return currentNote; }
    double targetHz() const { return target; }
    double smoothingCoefficient() const { return smoothing; }
    std::int32_t settleLength() const { return settleLimit; }
    bool gateIsOpen() const { return gateOpen; }
    std::int64_t samplesConsumed() const { return totalSamples; }

private:
    void restartLevels();
    void levelStepDone();
    static void setOscillator (Detector& d);

    double sampleRate = 48000.0;
    double smoothing = 0.0;
    double target = 0.0;

    double peak = 0.0, peakDecay = 1.0;
    double fastPower = 0.0, slowPower = 0.0, fastCoef = 0.0, slowCoef = 0.0;
    double silenceReference = 0.0;
    std::int32_t hold = 0;
    double gatePower = 1e-6;
    bool gateOpen = false;
    bool silent = false;
    double blockPeak = 0.0, blockPower = 0.0;

    std::int32_t sampleCount = 0;
    std::int64_t totalSamples = 0;
    std::int32_t settleLimit = 0;
    int currentNote = -1;
    double reference = 440.0;

    Detector detectors[detectorCount];

    std::uint32_t fifoCursor = 0;
    bool fifoStarted = false;
    std::vector<float> scratch;
};
} // namespace dsp
