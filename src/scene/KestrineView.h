#pragma once

#include "scene/CraftTraffic.h"
#include "scene/KestrineWorld.h"
#include "scene/RenderGovernor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

// The procedural world behind the dashboard: the whole simulation state of the scene and
// nothing of the GPU. The scene driver feeds it inputs and advances it once per frame on the
// render thread; the renderer reads it through the frame records.
namespace scene
{
struct DrumSpring
{
    double position = 0, velocity = 0;
    std::int32_t target = 0;
};

// One needle of the cockpit: its place on the cabin stage (units of the 1672-wide layout) and how
// a value turns into its angle.
struct NeedleRow
{
    std::string_view name;
    double centreX, centreY, radius;
    double base; // degrees
    double lowValue, lowAngle, highValue, highAngle; // angles in degrees
    double defaultValue;
};

inline constexpr int needleCount = 7;
// compass, incline, vario, alt_short, alt_long, gas_main, tuner; the rows of gaugeValue.
const std::array<NeedleRow, needleCount>& needleTable();
// The needle's angle in degrees for a value of its row.
double needleAngle (int row, double value);

class KestrineView
{
public:
    struct Options
    {
        std::int32_t qualityLevel = -1; // 0..3 fixed; negative: the governor chooses
        std::int32_t storm = 0;
        char palette = 'c'; // 'a' 0.45, 'b' 0.72, else 1.0
        bool hasSun = false;
        double sunElevation = 13, sunAzimuth = 51.51267873219528; // degrees
        std::array<bool, KestrineWorld::effectCount> effectsOff {};
        bool instruments = true;
        bool craftTraffic = true;
        bool governorUsesGpu = true;
        bool gpuSingleSamples = false;
    };

    static constexpr int gateCount = 6;

    explicit KestrineView (const Options& options);

    KestrineView (const KestrineView&) = delete;
    KestrineView& operator= (const KestrineView&) = delete;

    void advanceGovernor (double dt, double gpuMs);
    void easeEffectGates (double dt);
    bool setEffect (int index, bool on, bool snap);
    static int effectIndex (std::string_view name);
    void strikeBolt() { world.strikeBoltA(); }
    KestrineCraft::Ship shipNow();
    // The frame step: audio lightning, the stick, the flight and weather, the craft traffic
    // and the instruments.
    void advance (double dt);
    double gaugeValue (int row) const;
    void showNote (int note);
    static void stepDrum (DrumSpring& drum, double dt);

    std::function<void (int)> qualityCallback;
    Options options;
    double sun[3] = {};
    KestrineWorld world;
    CraftTraffic craft;

    double yokeAngle = 0; // degrees
    bool yokeDragged = false;
    double stick = 0, autopilotStick = 0;
    double bankReadout = 0, glowReadout = 0, boltBlink = 0;
    std::int32_t lastBoltCount = 0;
    double paletteMix = 1.0;
    double steerInput = 0;
    std::int32_t quality = 0;
    bool qualityPinned = false;
    std::array<float, gateCount> effectGates {};
    RenderGovernor governor;

    float peak = 0;
    bool tunerActive = false;
    double tunerCents = 0;
    bool centsValid = false;
    std::int32_t tunerNote = -1;

    DrumSpring letterDrum, sharpDrum;
    std::int32_t noteShown = -1;

    double smoothedLevel = 0, audioClock = 0, lastAudioBolt = -10;

private:
    void trackOf (std::vector<double>& out) { world.predictTrack (360, 0.5, out); }
};
} // namespace scene
