/*
 * Moves the dashboard on by one refresh: lights, steering, levels, tuner and gauges are worked out
 * in turn, and the areas that changed are then asked to repaint. updateDashboard runs these steps
 * in a fixed order, reading the inputs, keeping its running values in state and writing what is
 * drawn into painted. The helpers before it do the arithmetic without knowing the dashboard: the
 * gauge map, the level follower, the sprung drums and the frame pacer. Values go to the 3D scene
 * through the drive and SceneLink, and the scene's flash and autopilot readings come back through
 * the drive.
 */
#include "editor/LiveUpdate.h"

#include "editor/Dashboard.h"
#include "face/FaceKit.h"
#include "scene/KestrineDrive.h"
#include "scene/Windscreen.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace dunmere::kestrine
{
namespace
{
// The % operator keeps the sign of its left side, so negatives are folded back into 0 to n - 1:
// mod (-3, 8) is 5. n must be positive.
int mod (int a, int n) { return ((a % n) + n) % n; }

// One gauge's straight-line map: valueLow gives angleLow, valueHigh gives angleHigh, and offset is
// subtracted afterwards. The two values must differ, because their difference is the divisor.
struct GaugeRow
{
    float offset, valueLow, angleLow, valueHigh, angleHigh, fallback;
};
constexpr GaugeRow gaugeRows[7] { { 0, 0, 0, 360, -360, 0 },   { 0, -18, 27, 18, -27, 0 }, { 270, -1, 110, 1, 430, 0 },
                                  { 0, 0, 0, 10, 360, 0 },     { 0, 0, 0, 1, 360, 0 },     { -24, 0, -120, 1, 120, 0.4f },
                                  { 0, -50, -40, 50, 40, 0 } };

// The note drum's cell for each semitone counted from C. A sharp shares its natural's cell, and
// cell 0 stays free for "no note".
constexpr int drumCells[12] { 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7 };
constexpr bool sharps[12] { false, true, false, true, false, false, true, false, true, false, true, false };

const juce::String& noName()
{
    // Static, so that the reference handed out outlives the call.
    static const juce::String none;
    return none;
}

bool changedBy (float a, float b, float by) { return std::abs (a - b) > by; }
} // namespace

// Picks the gauge's value, maps it along its row and then wraps or limits the angle. Gauge 1 at
// incline 9 gives 27 - 54 * 27 / 36 = -13.5 degrees. A gauge outside 0 to 6 gives 0.
float gaugeAngle (const Instruments& in, int gauge)
{
    if (gauge < 0 || gauge > 6)
        return 0.0f;
    const auto& row = gaugeRows[gauge];
    float value = row.fallback;
    switch (gauge)
    {
        case 0: value = in.heading; break;
        case 1: value = in.incline; break;
        // A full kick of 1 becomes 0.35, which maps to 326 degrees and, less the offset of 270, to
        // a swing of 56. No kick gives 0.
        case 2: value = juce::jlimit (-1.0f, 1.0f, in.varioKick * 0.35f); break;
        case 3:
        case 4: value = in.level; break;
        // Gas 0 gives 0.4, which maps to -24 degrees and cancels the offset, so the needle rests
        // at 0. Gas 1 gives 0.85 and 108 degrees.
        case 5: value = juce::jlimit (0.0f, 1.0f, in.gas * 0.45f + 0.4f); break;
        case 6: value = in.tunerOn ? juce::jlimit (-47.0f, 47.0f, in.cents) : 0.0f; break;
        default: break;
    }
    const float d = row.angleLow + (row.angleHigh - row.angleLow) * (value - row.valueLow) / (row.valueHigh - row.valueLow);
    // These gauges can turn fully round, so a whole turn reads as 0. The sign is kept: heading 90
    // gives -90.
    if (gauge == 0 || gauge == 3 || gauge == 4)
        return std::fmod (d - row.offset, 360.0f);
    if (gauge == 1)
        return juce::jlimit (-28.5f, 28.5f, d) - row.offset;
    return d - row.offset;
}

// Turns the peak and squeeze gathered since the last step into smoothed values from 0 to 1. The
// hold follows squeeze, while slow and fast follow loudness.
void LevelFollower::step (float dt)
{
    // Loudness from -50 dB (0) to -12 dB (1). The floor inside the logarithm keeps silence finite.
    const float b = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (std::max (peak, 0.000001f)) + 50.0f) / 38.0f);
    // Squeeze as a power ratio, from 2 dB (0) to 8 dB (1): a ratio of 4 is about 6 dB and gives
    // 0.67.
    const float q = juce::jlimit (0.0f, 1.0f, (10.0f * std::log10 (std::max (squeeze, 0.000001f)) - 2.0f) / 6.0f);
    // Cleared before the early return, so the next step sees just what is gathered after this one.
    peak = 0;
    squeeze = 0;
    if (dt <= 0)
        return;
    // Opens between loudness 0.05 and 0.2, so squeeze on near silence does not lift the hold.
    const float gate = juce::jlimit (0.0f, 1.0f, (b - 0.05f) / 0.15f);
    // Rises at once and falls with a time constant of 0.32 s.
    hold = std::max (q * gate, std::exp (-dt / 0.32f) * hold);
    // Must come before slow moves, since it measures how far the loudness stands above the old
    // average.
    onset = std::max (b - slow, 0.0f);
    // The exponential form makes the result depend on elapsed time rather than on the refresh
    // rate.
    const auto pole = [dt] (float x, float to, float tau) { return x + (1.0f - std::exp (-dt / tau)) * (to - x); };
    slow = pole (slow, b, b > slow ? 0.12f : 0.6f);
    fast = pole (fast, b, b > fast ? 0.04f : 0.5f);
    // An exponential fall never quite reaches zero, so small remainders are cut off.
    if (hold < 0.0001f)
        hold = 0;
    if (fast < 0.0001f)
        fast = 0;
}

// Splits the time into substeps of about 1/120 s at most, which keeps the stiff spring stable
// after a long frame. A dt of 1/60 s takes two.
void DrumSpring::step (float dt)
{
    // A tiny allowance so that a step of exactly k/120 s is k substeps, not k + 1.
    const int n = std::max (1, (int) std::ceil (120.0 * (double) dt - 1e-6));
    const float h = dt / (float) n;
    for (int i = 0; i < n; ++i)
    {
        // Damping of 24.8 is below the critical 40 for a stiffness of 400, so the drum overshoots
        // a little before it settles.
        const float a = ((float) target - position) * 400.0f - velocity * 24.8f;
        // Velocity first, then position from the new velocity: this order keeps the integration
        // steadier than the reverse.
        velocity += a * h;
        position += velocity * h;
    }
    substeps = n;
}

// Sends the drum to cell 0 the shorter way and drops whole turns from its numbers. Target 13 goes
// on to 16, then both lose 16: the target becomes 0 and a position of 13 becomes -3, which shows
// the same cell.
void NoteDrums::recentre (DrumSpring& d)
{
    const int m = mod (d.target, 8);
    d.target += m <= 4 ? -m : 8 - m;
    const int shift = d.target;  // a multiple of 8
    d.target -= shift;
    d.position -= (float) shift;
}

// Turns both drums to a semitone from 0 to 11; other values mean no note. It sets targets alone,
// and DrumSpring::step does the moving. Repeating the current note changes nothing.
void NoteDrums::setNote (int s)
{
    const int wanted = s >= 0 && s < 12 ? s : -1;
    if (wanted == lastNote)
        return;
    if (wanted < 0)
    {
        // With lastNote cleared as well, the next note has no interval and takes the shorter way
        // from the blank cell.
        recentre (note);
        recentre (sharp);
        lastNote = -1;
        return;
    }
    const int from = mod (note.target, 8), w = noteDrumCell (wanted);
    const int forward = mod (w - from, 8), backward = mod (from - w, 8);
    // The shorter way round, used when no note came before: from cell 0 to cell 6 is 2 back, not 6
    // on.
    int step = forward < 4 ? forward : -backward;
    int interval = 0;
    if (lastNote >= 0)
    {
        // Folded into -6 to 5, so the note is taken to have moved by the nearer way through the
        // octave: A to C is 0 - 9, which becomes 3, a rise.
        interval = mod (wanted - lastNote, 12);
        if (interval >= 6)
            interval -= 12;
        // The pitch's direction decides the turn, even where the other way is shorter. A to C
        // rises, so the drum goes from cell 6 back by 5 to cell 1. C to C# stays on its cell.
        if (interval < 0)
            step = forward;
        else if (interval > 0)
            step = -backward;
    }
    note.target += step;
    // Odd cells of the sharp drum stand for a sharp, so one cell either way flips it. It turns the
    // way the pitch does, or the way the note drum does after a blank.
    if (((mod (sharp.target, 8) & 1) != 0) != isSharp (wanted))
    {
        int dir = interval < 0 ? 1 : interval > 0 ? -1 : (step < 0 ? -1 : 1);
        sharp.target += dir;
    }
    lastNote = wanted;
}

// The inverse of nameOfSemitone. Names it does not produce, such as E#, B#, flats or lower case,
// give -1.
int semitoneOfName (const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    int s = -1;
    switch (name[0])
    {
        case 'C': s = 0; break;
        case 'D': s = 2; break;
        case 'E': s = 4; break;
        case 'F': s = 5; break;
        case 'G': s = 7; break;
        case 'A': s = 9; break;
        case 'B': s = 11; break;
        default: return -1;
    }
    if (name.length() == 1)
        return s;
    if (name.length() == 2 && name[1] == '#')
        return s == 4 || s == 11 ? -1 : s + 1;
    return -1;
}

const juce::String& nameOfSemitone (int s)
{
    static const juce::String names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return s >= 0 && s < 12 ? names[s] : noName();
}

int noteDrumCell (int s) { return s >= 0 && s < 12 ? drumCells[s] : 0; }
bool isSharp (int s) { return s >= 0 && s < 12 && sharps[s]; }

// ---------------------------------------------------------------------------------------------

std::optional<float> FramePacer::tick (std::int64_t t)
{
    // The first tick, or a clock that ran backwards, restarts the count with a step of zero
    // length.
    if (! started || t < previous)
    {
        started = true;
        previous = t;
        return 0.0f;
    }
    const std::int64_t since = t - previous;
    // A refused tick leaves previous alone, so its time is not lost: at 120 Hz every second
    // refresh passes, with about 16.7 ms.
    if (since < 12'666'700)
        return std::nullopt;
    previous = t;
    // Nanoseconds to seconds, held to 0.1 s so that a long stall does not become one huge step.
    return (float) std::min (1e-9 * (double) since, 0.1);
}

std::int64_t FramePacer::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Both floats share one 64-bit word, so a single atomic operation moves the pair and a reader
// cannot see one new and one old. memcpy copies the bits without breaking aliasing rules.
std::uint64_t SceneLink::pack (float a, float b)
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, 4);
    std::memcpy (&y, &b, 4);
    return (std::uint64_t) x | ((std::uint64_t) y << 32);
}

std::pair<float, float> SceneLink::unpack (std::uint64_t w)
{
    const auto x = (std::uint32_t) (w & 0xffffffffu), y = (std::uint32_t) (w >> 32);
    float a, b;
    std::memcpy (&a, &x, 4);
    std::memcpy (&b, &y, 4);
    return { a, b };
}

// Merges by maximum, so a short peak survives until the scene takes it, however many offers come
// between.
void SceneLink::offer (float peak, float squeeze)
{
    auto old = pending.load (std::memory_order_relaxed);
    for (;;)
    {
        const auto [p, s] = unpack (old);
        const auto next = pack (std::max (p, peak), std::max (s, squeeze));
        // A failed exchange reloads old, and the loop merges again with what the other thread left
        // there.
        if (next == old || pending.compare_exchange_weak (old, next, std::memory_order_acq_rel))
            return;
    }
}

// Leaves the neutral pair behind: no peak, and a squeeze of 1, which is 0 dB.
std::pair<float, float> SceneLink::take() { return unpack (pending.exchange (pack (0.0f, 1.0f), std::memory_order_acq_rel)); }

// ---------------------------------------------------------------------------------------------

LiveDashboard::LiveDashboard (DashboardState& p, LiveInputs& in, LightSets* s, CabinLightSource* src)
    : painted (p), inputs (in), sets (s), source (src)
{
}

bool LiveDashboard::sceneShowsCabin() const { return windscreen != nullptr && windscreen->isShowingLive(); }

// Forcing on wins over forcing off, and either skips the tests of the view.
bool LiveDashboard::computeLive() const
{
    if (forceLiveOn)
        return true;
    if (forceLiveOff)
        return false;
    // Cheap tests first; "on screen" is the view's own visibility under a window, not a query of
    // the window system, which costs a round trip to the display server.
    return windscreen != nullptr && drive != nullptr && ! stillBeingTaken && windscreen->isShowingLive() && windscreen->isAttached()
           && windscreen->getPeer() != nullptr;
}

void LiveDashboard::setLift (float amount)
{
    state.lift = juce::jlimit (0.0f, 1.0f, amount);
    if (source != nullptr)
        source->lift = state.lift;
    ask (Area::sky);
    ask (Area::picture);
    ask (Area::layers);
}

// Fades lit towards 1 when the light query returns 0, otherwise towards 0. It jumps there when the
// scene shows the cabin, for stills, before construction ends or without light sets.
void LiveDashboard::fadeLights (float dt, bool cabinInScene)
{
    const float wanted = inputs.lightQuery() == 0 ? 1.0f : 0.0f;
    const Light wantedLight = wanted > 0.5f ? Light::dimmed : Light::plain;
    auto& lit = painted.lit;
    if (cabinInScene)
    {
        // Done once on entering the scene's cabin; the painted path clears the flag so the next
        // entry releases again.
        if (sets != nullptr && ! settled)
        {
            sets->keepOnly ({});
            sets->clearBlends();
            settled = true;
        }
        state.litTarget = lit = wanted;
    }
    else if (! constructed || stillMode || sets == nullptr)
        state.litTarget = lit = wanted;
    else
    {
        settled = false;
        bool anyHeld = false;
        for (int i = 0; i < lightCount; ++i)
            anyHeld = anyHeld || sets->slot ((Light) i) != nullptr;
        // Nothing to show yet: build the wanted light now, unless its job is already under way.
        if (! anyHeld && ! sets->asked (wantedLight))
            sets->get (wantedLight, true);
        // The fade waits until the wanted light is held. Two followers in a row then give it a
        // soft start.
        if (sets->get (wantedLight, false) != nullptr)
        {
            state.litTarget = face::approach (state.litTarget, wanted, 0.5f, dt);
            lit = face::approach (lit, state.litTarget, 0.5f, dt);
        }
        if (state.lift > 0)
            sets->ask (Light::lifted);
        // Compared in 64ths: with wanted 1, a lit of 0.993 rounds to 64 and counts as arrived.
        const int target = (int) (64 * wanted);
        if (std::lround (64 * state.lift) == 0 && std::lround (64 * lit) == target && std::lround (64 * state.litTarget) == target
            && sets->slot (wantedLight) != nullptr)
        {
            // Once per settling: afterwards nothing is left to release.
            if (settledOn != target)
            {
                sets->keepOnly ({ wantedLight });
                sets->clearBlends();
                settledOn = target;
            }
        }
        else
            settledOn = -1;
    }
    if (source != nullptr)
    {
        source->lit = lit;
        source->lift = state.lift;
    }
}

void LiveDashboard::takeLevels (float dt)
{
    float peak = inputs.takePeak();
    float squeeze = inputs.takeSqueeze();
    // A negative reading means none was given, so the peak comes from the level in dB: -20 dB
    // gives 0.1.
    if (peak < 0)
    {
        const float db = inputs.levelDb();
        peak = db > -90.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
    }
    if (squeeze < 0)
        squeeze = 1.0f;
    auto& f = state.follower;
    f.peak = std::max (f.peak, std::abs (peak));
    f.squeeze = std::max (f.squeeze, squeeze);
    // The scene gets the raw pair; the follower's own copies are cleared by the step that follows.
    link.offer (std::abs (peak), squeeze);
    f.step (dt);

    auto& in = state.instruments;
    const float k = juce::jlimit (0.0f, 1.0f, f.hold);
    const int kicks = in.kickCount;
    // The level still holds the previous hold here, so a rise means fresh squeeze and counts as a
    // kick.
    if (k > in.level + 0.0001f)
        ++in.kickCount;
    in.level = k;
    if (dt > 0)
    {
        in.incline = face::approach (in.incline, in.rate, 0.25f, dt);
        in.varioKick *= std::exp (-dt / 0.33f);
        if (in.kickCount != kicks)
            in.varioKick = 1;
        in.gas = face::approach (in.gas, juce::jlimit (0.0f, 1.0f, f.fast), 0.15f, dt);
    }
    else if (in.kickCount != kicks)
        in.varioKick = 1;
}

// Settles the note and needle from the held note or the live tuner, then passes the note to the
// drums. The shown name is parsed back, so text, drums and needle agree on whether there is a
// note.
void LiveDashboard::readTuner()
{
    int semitone = -1;
    float needle = 0;
    if (state.fixedNote >= 0)
    {
        semitone = mod (state.fixedNote, 12);
        needle = state.fixedCents;
    }
    else if (inputs.tunerOn() && ! inputs.tunerMuted())
    {
        const float f = inputs.tunerFrequency(), reference = inputs.tunerReference();
        if (f > 0 && reference > 0)
        {
            const double p = std::log2 ((double) f / (double) reference);
            // The MIDI note number, with the reference as 69: equal frequencies give 69, and 69 %
            // 12 = 9 is A.
            const long n = std::lround (12.0 * p + 69.0);
            // Pitches below the lowest MIDI note have no name.
            if (n >= 0)
            {
                semitone = (int) (n % 12);
                needle = inputs.tunerNeedle();
            }
        }
    }
    state.noteText = nameOfSemitone (semitone);
    const int parsed = semitoneOfName (state.noteText);
    state.instruments.tunerOn = parsed >= 0;
    state.instruments.cents = parsed >= 0 ? needle : 0.0f;
    // 12 is outside the semitones, so setNote blanks the drums.
    state.drums.setNote (parsed >= 0 ? parsed : 12);
    // A held note is for a still: the drums stand on their cells instead of turning there.
    if (state.fixedNote >= 0)
        for (auto* d : { &state.drums.note, &state.drums.sharp })
        {
            d->target = mod (d->target, 8);
            d->position = (float) d->target;
            d->velocity = 0;
        }
}

void LiveDashboard::feedScene (bool cabinInScene)
{
    if (drive == nullptr)
        return;
    const bool note = state.instruments.tunerOn && ! std::isnan (state.instruments.cents);
    drive->yokeInput.exchange (painted.yokeAngle);
    drive->yokeDragged.exchange (steeringMode);
    drive->lampLevel.exchange (painted.glowOpacity);
    // Without a note the scene gets -1 here and NaN for the cents.
    drive->tunerNote.exchange (note ? semitoneOfName (state.noteText) : -1);
    drive->tunerCents.exchange (note ? state.instruments.cents : std::numeric_limits<float>::quiet_NaN());
    drive->tunerOn.exchange (true);
    if (! cabinInScene && ! givenUp)
        state.lift = juce::jlimit (0.0f, 1.0f, drive->flashOut.load());
}

void LiveDashboard::updateDashboard (float dt)
{
    // Copies taken before anything moves, for repaintChanges to compare with.
    const DashboardState before = painted;
    const float liftBefore = state.lift;
    const bool cabinBefore = lastCabin;
    const bool cabinNow = sceneShowsCabin();
    // Latches: once the windscreen has failed, its flash no longer drives the lift.
    givenUp = givenUp || (windscreen != nullptr && windscreen->hasFailed());

    fadeLights (dt, cabinNow);

    if (windscreen != nullptr && ! givenUp && showSky)
    {
        const auto status = windscreen->status();
        const bool draws = ! status.failed && (status.mode != 0 || windscreen->isShowingLive());
        showSky (! cabinNow && ! draws);
    }

    // Steering.
    float offset = 0;
    if (drive != nullptr && cabinNow)
    {
        const float reading = drive->autopilotOut.load() / 0.26f;
        offset = std::isnan (reading) ? 0.0f : reading;
    }
    // The offset is taken out here and added again below, so a held yoke stays put: 45 degrees
    // with offset 0.1 sends 0.4, and a total of 0.4 leads back to 45.
    if (steeringMode && setSteerInput)
        setSteerInput (painted.yokeAngle / 90.0f - offset);
    const float total = steerTotal ? steerTotal() : 0.0f;
    if (! state.steerFixed)
    {
        const float s = juce::jlimit (-1.0f, 1.0f, total) + offset;
        painted.yokeAngle = face::approach (painted.yokeAngle, 90.0f * juce::jlimit (-1.0f, 1.0f, s), 0.7f, dt);
    }
    if (headingFlag)
    {
        state.rate = face::approach (state.rate, 18.0f * juce::jlimit (-1.0f, 1.0f, painted.yokeAngle / 90.0f), 0.6f, dt);
        auto& in = state.instruments;
        // Full yoke settles at a rate of 18, which turns the heading 6 degrees a second. Adding
        // 360 first keeps a left turn through north positive.
        in.heading = std::fmod (state.rate / 18.0f * 6.0f * dt + in.heading + 360.0f, 360.0f);
        in.rate = state.rate;
    }

    // After the steering, because the incline eases towards the rate set there.
    takeLevels (dt);

    if (dt > 0)
    {
        state.drums.note.step (dt);
        state.drums.sharp.step (dt);
    }
    // After the drums have stepped, so a held note stands exactly on its cell; a live note starts
    // turning at the next update.
    readTuner();
    painted.noteDrum = state.drums.note.position;
    painted.sharpDrum = state.drums.sharp.position;
    painted.glowOpacity = juce::jlimit (0.0f, 1.0f, glowAmount);
    for (int i = 0; i < 7; ++i)
        painted.needleAngles[(size_t) i] = gaugeAngle (state.instruments, i);

    feedScene (cabinNow);
    link.setRunning (inputs.audioRunning());
    link.setLive (computeLive());

    repaintChanges (before, liftBefore, cabinBefore, cabinNow);
    lastCabin = cabinNow;
}

// Asks for the smallest areas that cover what changed. The note label's colour comes first, as it
// is needed even when the scene draws the cabin and the needles are skipped.
void LiveDashboard::repaintChanges (const DashboardState& before, float liftBefore, bool cabinBefore, bool cabinNow)
{
    const float step = juce::jlimit (0.0f, 1.0f, quantisedLit (painted.lit));
    const auto colour = juce::Colour (palette::lightOrange).withAlpha (0.35f + 0.45f * step);
    if (colour != noteColour)
    {
        noteColour = colour;
        ask (Area::noteLabel);
    }
    const bool litStepMoved = quantisedLit (painted.lit) != quantisedLit (before.lit);
    if (cabinNow)
    {
        if (cabinNow != cabinBefore)
        {
            ask (Area::picture);
            ask (Area::layers);
        }
        else if (litStepMoved)
            ask (Area::layers);
        return;
    }
    if (cabinNow != cabinBefore)
    {
        ask (Area::picture);
        ask (Area::layers);
    }
    // A change of light touches the whole picture, so the narrower areas below need no asking.
    if (litStepMoved || quantisedLit (state.lift) != quantisedLit (liftBefore))
    {
        ask (Area::sky);
        ask (Area::picture);
        ask (Area::layers);
        return;
    }
    if (changedBy (painted.yokeAngle, before.yokeAngle, 0.01f))
        ask (Area::layers, { 534, 275, 604, 604 });
    else if (changedBy (painted.glowOpacity, before.glowOpacity, 0.0001f))
        ask (Area::layers, glowArea);
    for (int i = 0; i < 7; ++i)
        if (changedBy (painted.needleAngles[(size_t) i], before.needleAngles[(size_t) i], 0.05f))
        {
            const auto& g = gauges()[(size_t) i];
            // A square round the pivot with 2 units to spare, rounded outwards: pivot 100 and
            // radius 50 cover 48 to 152.
            ask (Area::layers, juce::Rectangle<float> (g.pivot.x - g.radius - 2, g.pivot.y - g.radius - 2, 2 * g.radius + 4, 2 * g.radius + 4)
                                   .getSmallestIntegerContainer());
        }
    if (! state.drums.note.atRest() || ! state.drums.sharp.atRest())
        ask (Area::picture, { 232, 687, 70, 44 });
}

// ---------------------------------------------------------------------------------------------

juce::String memoryLine (const juce::String& step, int heldSets, float scale, double layerMb, bool blendInUse, double residentMb)
{
    // Gives, for example, "open held 2 lights at 1.000 12.5 MB, mix 1 300.0".
    return step + " held " + juce::String (heldSets) + " lights at " + juce::String (scale, 3) + " " + juce::String (layerMb, 1)
           + " MB, mix " + (blendInUse ? "1" : "0") + " " + juce::String (residentMb, 1) + "\r\n";
}

// Counts four bytes a pixel and skips invalid images: one layer of 1024 by 512 is 2 MB.
double layerMegabytes (const CabinLight& set)
{
    double bytes = 0;
    for (const auto& layer : set.layers)
        if (layer.image.isValid())
            bytes += (double) layer.image.getWidth() * (double) layer.image.getHeight() * 4.0;
    return bytes / 1048576.0;
}

} // namespace dunmere::kestrine
