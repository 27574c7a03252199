/*
 * Runs the scene one frame at a time and turns its state into what the cockpit shows. The
 * constructor settles sun, storm, effects and quality from the options, in that order. Each
 * advance turns the audio peak into lightning, works out the stick, steps the world, then the
 * craft, and last the needles and note drums. The autopilot's share of the yoke is taken from the
 * world after its step, so the stick uses the value of the frame before. Quality comes from the
 * governor's callback unless an option pins it, and the effect gates ease towards whatever level
 * is set.
 */
#include "scene/KestrineView.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
constexpr double degrees = 3.141592653589793 / 180;
constexpr std::string_view effectNames[KestrineWorld::effectCount] = { "glory", "rays", "billows", "mammatus", "streaks", "plume", "bolt" };
// Each semitone's step on an eight-step drum. No note uses step 0, which is where sendHome rests
// the drum. Note 6 gives letter 4 with its sharp set.
constexpr int noteLetters[12] = { 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7 };
constexpr int noteSharps[12] = { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
constexpr int demonstration[10] = { 9, 0, 2, 3, 4, 7, 9, 8, 11, 1 };

// The % operator keeps the sign of its left side, so the second step lifts negatives: -3 in 8
// gives 5.
int modulo (int v, int m) { return ((v % m) + m) % m; }

double notNaN (double v) { return v != v ? 0 : v; }

// Takes the same whole turns off target and position, so the spring feels no jump and the target
// returns to 0..7. A target of 9 with the position at 8.6 becomes 1 and 0.6; a target of -2
// becomes 6.
void rebase (DrumSpring& drum)
{
    const int m = 8 * static_cast<int> (std::floor (drum.target / 8.0));
    drum.target -= m;
    drum.position -= m;
}

// Rolls to the nearest multiple of 8: a remainder of 6 goes 2 forward, a remainder of 3 goes 3
// back.
void sendHome (DrumSpring& drum)
{
    const int r = modulo (drum.target, 8);
    drum.target += r > 4 ? 8 - r : -r; // a remainder of 4 rounds down
    rebase (drum);
}
} // namespace

const std::array<NeedleRow, needleCount>& needleTable()
{
    static constexpr std::array<NeedleRow, needleCount> rows { {
        { "compass", 836, 699, 42, 0, 0, 0, 360, -360, 0 },
        { "incline", 978, 609, 108, 0, -18, 27, 18, -27, 0 },
        { "vario", 692, 707, 31, 270, -1, 110, 1, 430, 0 },
        { "alt_short", 592, 707, 31, 0, 0, 0, 10, 360, 0 },
        { "alt_long", 592, 707, 31, 0, 0, 0, 1, 360, 0 },
        { "gas_main", 1088, 707, 31, -24, 0, -120, 1, 120, 0.4 },
        { "tuner", 267, 770, 145, 0, -50, -40, 50, 40, 0 },
    } };
    return rows;
}

// Straight line through the row's two points, less its base angle. The row is clamped but the
// value is not, so an altitude of 53 on alt_short gives 1908 degrees, five turns and 108. For
// gas_main, 0.4 gives -120 + 240 * 0.4 = -24, and taking off the base of -24 leaves 0.
double needleAngle (int row, double v)
{
    const NeedleRow& n = needleTable()[static_cast<std::size_t> (std::clamp (row, 0, needleCount - 1))];
    return n.lowAngle + (n.highAngle - n.lowAngle) * (v - n.lowValue) / (n.highValue - n.lowValue) - n.base;
}

KestrineView::KestrineView (const Options& given)
    : options (given),
      world (false, nullptr),
      governor (given.governorUsesGpu || given.gpuSingleSamples, given.gpuSingleSamples)
{
    double elevation = options.hasSun ? options.sunElevation : 13;
    const double azimuth = options.hasSun ? options.sunAzimuth : 51.51267873219528;
    if (options.hasSun && elevation == elevation)
        elevation = std::clamp (elevation, 2.0, 88.0);
    const double el = elevation * degrees, az = azimuth * degrees;
    // Unit vector with y up and the azimuth turning from +z towards +x.
    sun[0] = smath::sin (az) * smath::cos (el);
    sun[1] = smath::sin (el);
    sun[2] = smath::cos (az) * smath::cos (el);
    std::copy (sun, sun + 3, world.sun);

    world.storm = options.storm != 0 ? 1 : 0;
    // The world was built calm, so every stage of the easing is set to its end value here;
    // otherwise a scene that starts in a storm would fade into it.
    world.stormEased = world.stormMid = world.storm;
    world.climbKm = world.climbMid = 3.0 * world.storm;
    for (int i = 0; i < KestrineWorld::effectCount; ++i)
        if (options.effectsOff[static_cast<std::size_t> (i)])
            world.effectLevel[static_cast<std::size_t> (i)] = world.effectTarget[static_cast<std::size_t> (i)] = 0;
    paletteMix = options.palette == 'a' ? 0.45 : (options.palette == 'b' ? 0.72 : 1.0);

    if (options.qualityLevel >= 0)
    {
        quality = std::min (options.qualityLevel, 3);
        qualityPinned = true;
    }
    effectGates.fill (1.0f);
    // A step of 0 snaps the gates, so this has to follow the choice of quality.
    easeEffectGates (0);

    // The callback holds this, which stays valid because the view cannot be copied.
    governor.levelCallback = [this] (int level) {
        level = std::clamp (level, 0, 3);
        if (level == quality)
            return;
        quality = level;
        if (qualityCallback)
            qualityCallback (level);
    };

    if (options.craftTraffic)
        craft.craftUpdate (0, shipNow());
}

void KestrineView::advanceGovernor (double dt, double gpuMs)
{
    if (dt > 0)
        governor.update (dt, gpuMs, qualityPinned);
}

void KestrineView::easeEffectGates (double dt)
{
    // A step of 0.4 s covers about 63 percent of the remaining gap.
    const double k = dt > 0 ? 1 - smath::exp (-dt / 0.4) : 1;
    const int mask = qualityLevel (quality).effectMask;
    for (int i = 0; i < gateCount; ++i)
    {
        auto& gate = effectGates[static_cast<std::size_t> (i)];
        // A set bit in the mask closes the gate.
        const double target = (mask & (1 << i)) == 0 ? 1 : 0;
        gate = static_cast<float> (gate + (target - gate) * k);
    }
}

bool KestrineView::setEffect (int index, bool on, bool snap)
{
    if (index < 0 || index >= KestrineWorld::effectCount)
        return false;
    const auto i = static_cast<std::size_t> (index);
    // Without snap the level stays put here and the world's advance eases it to the target.
    world.effectTarget[i] = on ? 1.0f : 0.0f;
    if (snap)
        world.effectLevel[i] = world.effectTarget[i];
    return true;
}

// The match is exact, and the -1 for an unknown name is refused by setEffect.
int KestrineView::effectIndex (std::string_view name)
{
    for (int i = 0; i < KestrineWorld::effectCount; ++i)
        if (effectNames[i] == name)
            return i;
    return -1;
}

KestrineCraft::Ship KestrineView::shipNow()
{
    KestrineCraft::Ship ship;
    ship.x = world.x;
    ship.y = 0;
    ship.z = world.z;
    ship.heading = world.heading;
    ship.speed = world.speed;
    ship.referenceAltitude = -1.25;
    ship.routeX = world.routePointX;
    ship.routeZ = world.routePointZ;
    ship.routeSin = world.routeSin;
    ship.routeCos = world.routeCos;
    ship.marker = world.shipMarker;
    ship.yawRate = world.yawRate;
    ship.steerCommand = world.steerCommand;
    ship.timeConstant = 0.7;
    // The prediction runs when the receiver calls this, on the world's state at that moment. It
    // must not be called after the view is gone.
    ship.track = [this] (std::vector<double>& out) { trackOf (out); };
    return ship;
}

void KestrineView::advance (double dt)
{
    if (dt > 0)
    {
        // A pluck fires a bolt; a sustained note does not.
        const double level = smath::clamp ((20 * std::log10 (std::max (static_cast<double> (peak), 1e-6)) + 50) / 38, 0, 1);
        // The level runs from 0 at -50 dB to 1 at -12 dB, so a jump of 0.28 is about 10.6 dB above
        // the smoothed level. The comparison must come before the smoothing below, which would
        // shrink the jump. Bolts are at least 0.14 s apart.
        if (level - smoothedLevel > 0.28 && audioClock - lastAudioBolt > 0.14)
        {
            lastAudioBolt = audioClock;
            world.strikeBoltA();
        }
        smoothedLevel += (1 - smath::exp (-dt / 0.06)) * (level - smoothedLevel);
        audioClock += dt;
    }
    // The peak is used up even by a frame with no time step.
    peak = 0;

    if (options.instruments)
    {
        // A dragged yoke shows autopilot and pilot together, so the autopilot's part is taken off:
        // 45 degrees with an autopilot stick of 0.2 leaves 0.3.
        const double base = yokeDragged ? yokeAngle / 90 - autopilotStick : smath::clamp (steerInput, -1, 1);
        stick = smath::clamp (base, -1, 1);
    }
    else
    {
        stick = smath::clamp (steerInput, -1, 1);
    }
    // A NaN here would spread through the yaw rate into heading and position and stay there.
    world.steer = notNaN (stick);

    world.advance (dt);
    // The craft follow the world's step so that they see the ship's new pose.
    if (options.craftTraffic && dt > 0)
        craft.craftUpdate (dt, shipNow());
    if (! options.instruments)
        return;

    if (dt > 0)
    {
        // The world weighs the stick by 0.26, so dividing by it puts the autopilot's rate in stick
        // units: 0.13 becomes 0.5.
        autopilotStick = notNaN (world.autopilotRate / 0.26);
        if (! yokeDragged)
            yokeAngle += (1 - smath::exp (-dt / 0.7)) * (90 * smath::min (smath::max (autopilotStick + stick, -1), 1) - yokeAngle);
        bankReadout += (1 - smath::exp (-4 * dt)) * (-57.29577951308232 * world.bank - bankReadout);
        boltBlink *= smath::exp (-dt / 0.33);
        glowReadout += (1 - smath::exp (-dt / 0.15)) * (world.flashA.glow - glowReadout);
    }
    // The count catches bolts from every source. Setting the blink after the decay above lets a
    // new bolt show at full strength.
    if (world.boltCount != lastBoltCount)
    {
        lastBoltCount = world.boltCount;
        boltBlink = 1;
    }

    // With no tuner the table advances every 3 s and repeats after 30 s; at t = 7 it shows entry
    // 2.
    const int note = tunerActive ? tunerNote : demonstration[modulo (static_cast<int> (std::fmod (std::floor (world.t / 3), 10.0)), 10)];
    showNote (note);
    if (dt > 0)
    {
        stepDrum (letterDrum, dt);
        stepDrum (sharpDrum, dt);
    }
}

double KestrineView::gaugeValue (int row) const
{
    const double t = world.t;
    const double w = 6.283185307179586 * t;
    switch (row)
    {
        case 0: return (world.heading + world.yawJitter) / degrees;
        case 1: return bankReadout;
        case 2:
            // Speeds in km/s become m/s, and 0.25 makes 4 m/s the full scale. The two cosine terms
            // are the time derivatives of the sines in the altitude below, 0.03 * 2 pi / 190 and
            // 0.008 * 2 pi / 67, so both must change together.
            return smath::clamp (0.25 * (1000 * world.speed * world.pitchTerm + 1000 * world.climbRate
                                         + 1000 * (0.000992081890607303 * smath::cos (w / 190 + 0.4) + 0.000750231081454279 * smath::cos (w / 67 + 2.1))
                                         + (0.07 * smath::sin (37.3 * t + 1) + 0.12 * smath::sin (23.1 * t)) * world.stormEased)
                                     + 0.35 * boltBlink,
                                 -1, 1);
        case 3:
        case 4: return 53 + 0.03 * smath::sin (w / 190 + 0.4) + 0.008 * smath::sin (w / 67 + 2.1) + world.climbKm;
        case 5: return smath::clamp (0.4 + 0.45 * glowReadout, 0, 1);
        case 6:
            if (tunerActive)
                return centsValid ? smath::clamp (tunerCents, -47, 47) : 0;
            return smath::clamp (1.6 * smath::sin (w / 2.9 + 1.3) + 3.5 * smath::sin (w / 7.3) + 0.6 * smath::sin (w / 1.13 + 0.2), -47, 47);
        default: return 0;
    }
}

void KestrineView::showNote (int note)
{
    if (note < 0 || note > 11)
        note = -1;
    if (note == noteShown)
        return;
    if (note < 0)
    {
        sendHome (letterDrum);
        sendHome (sharpDrum);
        noteShown = -1;
        return;
    }
    const int letter = noteLetters[note];
    const int current = modulo (letterDrum.target, 8);
    const int forward = modulo (letter - current, 8);
    const int backward = forward != 0 ? forward - 8 : 0;
    int direction;
    // One to five semitones up roll the drum forward and seven to eleven roll it back; a tritone
    // or a first note takes the shorter way. From 11 to 0 is one semitone up, so the letter goes
    // from 7 to 1 by two steps forward over the empty step.
    const int d = noteShown >= 0 ? modulo (note - noteShown, 12) : 6;
    if (d >= 1 && d <= 5)
        direction = 1;
    else if (d >= 7)
        direction = -1;
    else
        direction = forward <= 8 - forward ? 1 : -1; // the shorter way
    letterDrum.target += direction > 0 ? forward : backward;
    // Odd steps of this drum show the sharp, so one step either way flips it. Rebasing by 8 keeps
    // that parity.
    if (noteSharps[note] != (modulo (sharpDrum.target, 8) % 2))
        sharpDrum.target += direction;
    noteShown = note;
    rebase (letterDrum);
    rebase (sharpDrum);
}

void KestrineView::stepDrum (DrumSpring& drum, double dt)
{
    // Long frames are split into steps of at most 1/120 s to keep the stiff spring stable: 16 ms
    // becomes two steps of 8 ms. Velocity is updated before position, and the damping is below
    // critical, so the drum overshoots slightly.
    const int n = std::max (1, static_cast<int> (std::ceil (120 * dt)));
    const double h = dt / n;
    for (int i = 0; i < n; ++i)
    {
        const double a = 400 * (drum.target - drum.position) - 24.8 * drum.velocity;
        drum.velocity += a * h;
        drum.position += drum.velocity * h;
    }
}
} // namespace scene
