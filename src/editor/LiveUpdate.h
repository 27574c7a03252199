#pragma once

#include "editor/Cabin.h"
#include "editor/CabinLights.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace dunmere::brisel
{
class Windscreen;
}

namespace dunmere::kestrine
{
class KestrineDrive;

// The inputs of the seven gauges.
struct Instruments
{
    float heading = 0, rate = 0, incline = 0, gas = 0, varioKick = 0;
    int kickCount = 0;
    float level = 0;
    bool tunerOn = false;
    float cents = 0;
};

// Needle angle in degrees of gauge 0..6 for these inputs.
float gaugeAngle (const Instruments&, int gauge);

// The signal as the gauges feel it: a fast and a slow follower, an onset and a held squeeze.
struct LevelFollower
{
    float peak = 0, squeeze = 1, slow = 0, fast = 0, hold = 0, onset = 0;
    void step (float dt);
};

// One drum: a stiff spring on a ring of 8 cells.
struct DrumSpring
{
    float position = 0, velocity = 0;
    int target = 0;
    // Substeps of the last step (for the checks of the integration).
    int substeps = 0;
    void step (float dt);
    bool atRest() const { return std::abs (position - (float) target) < 0.001f && std::abs (velocity) < 0.001f; }
};

// The note drum (blank, C D E F G A B) and the sharp drum (blank and sign alternating).
struct NoteDrums
{
    DrumSpring note, sharp;
    int lastNote = -1;
    // s: semitone above C, 0..11; 12 or more for none.
    void setNote (int s);
    static void recentre (DrumSpring&);
};

// Semitone of a note name, -1 for none ("E#", "B#" and anything else that is not a note).
int semitoneOfName (const juce::String& name);
const juce::String& nameOfSemitone (int s);
int noteDrumCell (int s);
bool isSharp (int s);

// Frame pacing on a monotonic 64-bit clock: at most about 79 updates a second, steps of at
// most 0.1 s. A clock that goes backwards restarts the pacing instead of freezing it.
class FramePacer
{
public:
    // The step for a refresh at `nanoseconds`, or none when this refresh is skipped.
    std::optional<float> tick (std::int64_t nanoseconds);
    static std::int64_t now();

private:
    std::int64_t previous = 0;
    bool started = false;
};

// What crosses to the GL thread. Written on the message thread, read there, lock-free; a pair
// travels as one 64-bit word so that it never tears.
class SceneLink
{
public:
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    // Message thread.
    void setLive (bool v) { live.store (v, std::memory_order_release); }
    void setRunning (bool v) { running.store (v, std::memory_order_release); }
    // Keeps the larger of what waits and the new values.
    void offer (float peak, float squeeze);

    // GL thread (and the checks).
    bool sceneLive() const { return live.load (std::memory_order_acquire); }
    bool audioRunning() const { return running.load (std::memory_order_acquire); }
    // What waits, leaving (0, 1) in its place.
    std::pair<float, float> take();

    static std::uint64_t pack (float a, float b);
    static std::pair<float, float> unpack (std::uint64_t);

private:
    std::atomic<bool> live { false }, running { false };
    std::atomic<std::uint64_t> pending { pack (0.0f, 1.0f) };
};

// What the live update reads of the processor and its tuner.
class LiveInputs
{
public:
    virtual ~LiveInputs() = default;
    // 0: the cabin lights go to full.
    virtual int lightQuery() = 0;
    // Linear readings taken since the last call; below 0 when nothing new.
    virtual float takePeak() = 0;
    virtual float takeSqueeze() = 0;
    virtual float levelDb() = 0;
    virtual bool tunerOn() = 0;
    virtual float tunerFrequency() = 0;
    virtual float tunerReference() = 0;
    virtual bool tunerMuted() = 0;
    virtual float tunerNeedle() = 0;
    virtual bool audioRunning() = 0;
};

// What the live update keeps beyond what the painters read.
struct LiveState
{
    float litTarget = 0, lift = 0;
    bool steerFixed = false;
    Instruments instruments;
    juce::String noteText;
    float rate = 0;
    LevelFollower follower;
    NoteDrums drums;
    // A fixed note and cents for stills (none: the tuner decides).
    int fixedNote = -1;
    float fixedCents = 0;
};

// The dashboard's per-frame update: lights, sky, steering, levels, gauges, drums, tuner, the 3D
// view's inputs, then repaints of only what moved. Message thread only; no allocation once
// the lights have settled.
class LiveDashboard
{
public:
    enum class Area
    {
        picture,
        layers,
        sky,
        noteLabel
    };

    LiveDashboard (DashboardState& painted, LiveInputs& inputs, LightSets* sets, CabinLightSource* source);

    void updateDashboard (float dt);
    // Clamped to 0..1; the sky, the picture and the layers repaint.
    void setLift (float amount);
    bool sceneShowsCabin() const;

    DashboardState& painted;
    LiveState state;
    // Also holds the running maxima of the readings until the 3D view takes them.
    SceneLink link;

    // The 3D view; either may be missing.
    brisel::Windscreen* windscreen = nullptr;
    KestrineDrive* drive = nullptr;
    // The steering inputs' clamped sum and the setter of the first one.
    std::function<float()> steerTotal;
    std::function<void (float)> setSteerInput;

    // An empty rectangle repaints the whole area.
    std::function<void (Area, juce::Rectangle<int>)> repaint;
    // The sky's visibility follows the view.
    std::function<void (bool)> showSky;

    bool constructed = false, stillMode = false, stillBeingTaken = false;
    bool steeringMode = false, headingFlag = true;
    bool forceLiveOn = false, forceLiveOff = false;
    float glowAmount = 0;
    // Where the lamp glow turns: a square round the wheel's centre (the editor sets it from the art).
    juce::Rectangle<int> glowArea { 534, 275, 604, 604 };
    juce::Colour noteColour;

private:
    void fadeLights (float dt, bool cabinInScene);
    void takeLevels (float dt);
    void readTuner();
    void feedScene (bool cabinInScene);
    void repaintChanges (const DashboardState& before, float liftBefore, bool cabinBefore, bool cabinNow);
    bool computeLive() const;
    void ask (Area a, juce::Rectangle<int> r = {}) { if (repaint) repaint (a, r); }

    LiveInputs& inputs;
    LightSets* sets;
    CabinLightSource* source;
    bool lastCabin = false, settled = false, givenUp = false;
    int settledOn = -1;
};

// One line of the tour's memory log ("\r\n" ended).
juce::String memoryLine (const juce::String& step, int heldSets, float scale, double layerMegabytes, bool blendInUse,
                         double residentMegabytes);
// Pixel bytes of a set's layers, in MB.
double layerMegabytes (const CabinLight& set);
} // namespace dunmere::kestrine
