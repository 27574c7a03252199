#pragma once

#include "dsp/Oversampler.h"

#include <array>
#include <cstdint>

namespace dsp
{
// Constants of the modelled overdrive circuit.
struct DriveModel
{
    double levelScale = 1.0;        // digital units per volt at the circuit's input and output
    double lowDb = 0.0, highDb = 0.0; // gain-stage gain at the ends of the gain knob
    double firstCornerHz = 0.0;     // low-pass at the head of the tone network
    double shelfDb = 0.0;           // lift above 1500 Hz
    std::array<double, 11> makeupDb {};  // over the gain knob 0..10
    std::array<double, 11> toneHz {};    // tone corner over the tone knob
    std::array<double, 11> toneDb {};    // gain above the tone corner over the tone knob
    double finalCornerHz = 0.0;     // final low-pass; 0 for none
    bool inputHighPass = true;      // 12 Hz coupling high-pass
    bool asymmetric = false;        // two diodes in series on one side
};

// One channel of an overdrive pedal: a band-passed op-amp gain stage whose feedback diodes are
// solved by Newton's method at an oversampled rate, a tone network of one-pole filters, an
// output level, a soft knee at -2.5 dBFS and a hard ceiling at -1 dBFS. The oversampler's
// round trip delays the output by latency() samples.
class DriveStage
{
public:
    static constexpr int runLength = 64;
    static constexpr int tapsPerPhase = 64;
    static constexpr int maxFactor = 8;
    static constexpr int delaySamples = tapsPerPhase - 1; // the oversampler's round trip
    static constexpr float ceiling = 0.8912509f; // -1 dBFS
    static constexpr float kneeStart = 0.7498942f; // -2.5 dBFS

    static constexpr int modelCount = 4;
    // The circuit constants of a slot (0..3; others give slot 0). Slot 0 is the stage's voice.
    static const DriveModel& model (int slot = 0) noexcept;

    // factor 0 picks 8 up to 50 kHz, 4 up to 100 kHz, else 2; a factor outside 2..8 leaves
    // the stage not ready.
    bool prepare (double sampleRate, int factor = 0);
    void reset() noexcept;
    // Audio thread, between runs: plays another model. The output fades to silence over a run,
    // the stage restarts on the new constants (warmed on the last inputs) and fades back in.
    void selectModel (int slot) noexcept;
    int getModel() const noexcept { return modelSlot; }
    int getFadeState() const noexcept { return fadeState; }
    float getFadeLevel() const noexcept { return fadeLevel; }

    // Per block: knobs 0..10 (NaN acts as 5) and the output level in dB (NaN acts as 0,
    // clamped to -12..12). The first block after preparation takes them at once.
    void setTargets (float gainKnob, float toneKnob, float volumeDb) noexcept;
    // Per run of up to 64 samples, with the run's length over 64: fades, slews the knobs,
    // smooths the level and ramps the output gain.
    void setParameters (double runFraction) noexcept;
    void design() noexcept;
    // One run (at most 64 samples) in place.
    void process (float* samples, int count) noexcept;
    // After each run: resets on a non-finite state, flushes tiny ones.
    void sanitize() noexcept;
    // The whole block in runs of 64, each with setParameters, process and sanitize.
    void processBlock (float* samples, int count) noexcept;

    bool isReady() const noexcept { return ready; }
    int getFactor() const noexcept { return factor; }
    int latency() const noexcept { return ready ? delaySamples : 0; }
    std::int32_t getClipCount() const noexcept { return clipCount; }
    double getClipperSolution() const noexcept { return clipperSolution; }
    double getGainResistance() const noexcept { return rEnd; }
    double getOutputGain() const noexcept { return gainEnd; }
    float getKnob (int i) const noexcept { return knobCurrent[(std::size_t) i]; }
    double getLevelDb() const noexcept { return levelDb; }

    // Diode voltage for input current I through series resistance R, starting from the
    // previous solution; Newton steps kept inside a bracket of the root.
    static double solveClipper (double R, double I, double previous, bool asymmetric) noexcept;
    // The same solve for a run of independent samples, each from its own first guess (the
    // voltage that carries all the current, or the small-signal divider), four at a time.
    static void solveClippers (const double* R, const double* I, double* v, int count, bool asymmetric) noexcept;

private:
    struct OnePole
    {
        double g = 0.0, s = 0.0;
        double lowPass (double x) noexcept
        {
            const double v = (x - s) * g;
            const double y = v + s;
            s = y + v;
            return y;
        }
    };
    static double onePoleCoef (double hz, double rate) noexcept;
    double outputGainNow() const noexcept;
    // One run; `live` runs count limited samples and keep their inputs in the ring.
    void render (float* samples, int count, bool live) noexcept;
    // Feeds the ring's inputs through a stage just reset, output unheard.
    void warmFromRing() noexcept;

    const DriveModel* m = &model();
    int modelSlot = 0, pendingSlot = 0;
    int fadeState = 0;                 // 0 steady, 1 fading out, 2 fading in
    float fadeLevel = 1.0f, fadeStart = 1.0f;
    float fadeStep = 0.0f;             // per sample
    std::array<float, delaySamples> ring {}; // the last inputs, for warming a new model
    int ringPos = 0;
    double sampleRate = 48000.0;
    int factor = 8;
    Oversampler oversampler;

    std::array<float, 5> knobTarget { 5, 5, 5, 5, 5 }, knobCurrent { 5, 5, 5, 5, 5 };
    double levelTargetDb = 0.0, levelDb = 0.0;
    float knobSlew = 0.0f;
    double levelCoef = 0.0;

    OnePole bandHighPass, feedbackLowPass;          // base rate
    OnePole coupling, firstCorner, split, tone, finalLowPass; // raised rate
    double shelfGain = 0.0, toneGain = 1.0;
    bool toneBlend = false;

    double clipperSolution = 0.0;
    double rStart = 0.0, rEnd = 0.0;
    double gainStart = 1.0, gainEnd = 1.0;
    bool ready = false, designed = false;
    std::int32_t clipCount = 0;

    std::array<float, runLength> pathA {}, pathB {}, warmRun {};
    std::array<float, runLength * maxFactor> raisedA {}, raisedB {};
    std::array<double, runLength * maxFactor> resistances {}, currents {}, solutions {};
};
} // namespace dsp
