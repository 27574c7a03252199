/*
 * Turns each tick's pitch and level into a steadied frequency, smoothed cents and an idle, attack
 * or held state. The pitch step goes first, because the note step stores the shown frequency
 * beside the level in its history. Rises, swings and slopes over that history then decide the
 * state, and the peak of a held note sets how strong the next attack must be. Ages come from
 * unsigned subtraction, so they stay right when the millisecond counter wraps.
 */
#include "processor/TunerReadout.h"

#include <algorithm>
#include <cmath>

namespace dunmere
{
namespace
{
constexpr std::uint32_t advanceMs = 20, staleMs = 1500, nearestWithinMs = 30;

// levelSlope's answer when it had too few records to say anything.
bool slopeKnown (double slope) { return slope > -1.0e8; }
} // namespace

void TunerReadout::clear()
{
    // `lastReading` and `lastAdvance` may keep old values, since an empty reading list and an
    // empty history each bypass them.
    count = 0;
    shown = cents = 0.0f;
    history = {};
    noteState = idle;
    peakDb = -1000.0f;
    forgetArmed = false;
    heldNote = 0;
}

void TunerReadout::update (std::uint32_t t, float frequency, float level, float reference)
{
    updateReadings (t, frequency, reference);
    if (level >= 0.0f)
        updateNote (t, level, reference);
}

void TunerReadout::updateReadings (std::uint32_t t, float frequency, float reference)
{
    bool fresh = false;
    if (frequency > 0.0f)
    {
        // A gap of more than 100 ms starts a new list, so old pitches do not pull on a new note's
        // median; `fresh` then makes the cents jump instead of glide.
        if (count == 0 || t - lastReading > 100)
        {
            count = 0;
            fresh = true;
        }
        if (count == maxReadings)
        {
            std::move (readings.begin() + 1, readings.end(), readings.begin());
            --count;
        }
        readings[(size_t) count++] = frequency;
        lastReading = t;
    }
    else if (count == 0)
    {
        shown = 0.0f;
    }
    else if (t - lastReading >= 701)
    {
        count = 0;
        shown = 0.0f;
    }

    if (count == 0)
        return;
    // Selection reorders its input, and `readings` must stay in time order so that the oldest can
    // be dropped. An even count takes the upper middle: index 2 of 4.
    std::copy_n (readings.begin(), count, sorted.begin());
    std::nth_element (sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
    shown = sorted[(size_t) (count / 2)];
    const float now = dsp::noteAndCents (shown, reference).cents;
    // Each tick closes 30% of the gap: from 0 towards 10 cents it gives 3, then 5.1.
    cents = fresh ? now : cents + 0.3f * (now - cents);
}

bool TunerReadout::levelAgo (std::uint32_t t, std::uint32_t ago, float& level, float* frequency) const
{
    // Starting one past the limit means only a record within 30 ms can win; otherwise the outputs
    // stay untouched.
    std::uint32_t best = nearestWithinMs + 1;
    for (int i = 0; i < history.count; ++i)
    {
        const auto& e = history.entries[(size_t) i];
        const std::uint32_t age = t - e.timeMs;
        const std::uint32_t off = age > ago ? age - ago : ago - age;
        if (off < best)
        {
            best = off;
            level = e.levelDb;
            if (frequency != nullptr)
                *frequency = e.frequency;
        }
    }
    return best <= nearestWithinMs;
}

float TunerReadout::swing (std::uint32_t t, std::uint32_t from, std::uint32_t to) const
{
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (int i = 0; i < history.count; ++i)
    {
        const auto& e = history.entries[(size_t) i];
        const std::uint32_t age = t - e.timeMs;
        if (age < from || age > to)
            continue;
        lo = any ? std::min (lo, e.levelDb) : e.levelDb;
        hi = any ? std::max (hi, e.levelDb) : e.levelDb;
        any = true;
    }
    // With no record in the range the answer is huge, so a test for steadiness fails instead of
    // passing on no data.
    return any ? hi - lo : 1.0e9f;
}

bool TunerReadout::reattackShown (std::uint32_t t) const
{
    for (int i = 0; i < history.count; ++i)
    {
        const auto& later = history.entries[(size_t) i];
        if (t - later.timeMs > 2500)
            continue;
        for (int j = 0; j < history.count; ++j)
        {
            const auto& earlier = history.entries[(size_t) j];
            if (earlier.timeMs < later.timeMs && later.timeMs - earlier.timeMs <= 100
                && later.levelDb - earlier.levelDb >= 3.0f)
                return true;
        }
    }
    return false;
}

void TunerReadout::updateNote (std::uint32_t t, float level, float reference)
{
    // The floor keeps the logarithm finite: silence reads as -160 dB.
    const float db = 20.0f * std::log10 (std::max (level, 1.0e-8f));
    if (history.count > 0 && t - history.entries[(size_t) history.newest].timeMs > staleMs)
        history.count = 0;
    // Ticks less than 20 ms apart overwrite the newest record, so a fast timer does not use up the
    // history.
    if (history.count == 0 || t - lastAdvance >= advanceMs)
    {
        history.push (t, db, shown);
        lastAdvance = t;
    }
    else
    {
        history.entries[(size_t) history.newest] = { t, db, shown };
    }

    float l100 = 0.0f, l200 = 0.0f, l300 = 0.0f, f300 = 0.0f;
    const bool have100 = levelAgo (t, 100, l100);
    const bool have200 = levelAgo (t, 200, l200);
    const bool have300 = levelAgo (t, 300, l300, &f300);
    const double slope800 = dsp::levelSlope (history, 800, t);
    const double slope2500 = dsp::levelSlope (history, 2500, t);
    const bool isHeld = noteState == held;
    const std::uint32_t inState = t - stateSince;

    // For example, -40 dB, then -39.5 dB, then -36 dB now, at 100 ms steps, is a sharp rise. A
    // held note must also beat its remembered peak by 3 dB, so ripples while it rings do not
    // restart it.
    const bool sharpRise = have100 && have200 && db - l100 >= 3.0f && l100 - l200 <= 1.0f
                           && (! isHeld || peakDb <= -1000.0f || db >= peakDb + 3.0f);
    const bool softRise = ! isHeld && have100 && have200 && db - l100 >= 1.5f && l100 < l200;

    if (sharpRise || softRise)
    {
        noteState = attack;
        stateSince = t;
    }
    else if (isHeld)
    {
        const float drift = f300 > 0.0f && shown > 0.0f ? 1200.0f * std::abs (std::log2 (shown / f300)) : 0.0f;
        const bool changedAfterSteady =
            have300 && swing (t, 300, 1100) <= 0.1f && (std::abs (db - l300) >= 1.0f || drift > 1.0f);
        const bool dropped = have100 && l100 - db >= 3.0f;
        const bool decayed = inState > 2400 && slopeKnown (slope2500) && slope2500 <= -0.25 && slope800 <= -0.25
                             && db < peakDb - 2.5f && ! reattackShown (t);
        if (changedAfterSteady || dropped || decayed)
        {
            noteState = idle;
            stateSince = t;
        }
    }
    else
    {
        // An unknown slope is hugely negative and would pass as a falling level without the
        // `slopeKnown` check.
        const bool steady800 = slopeKnown (slope800) && slope800 <= 0.1;
        const bool level2500 = slopeKnown (slope2500) && slope2500 > -0.1;
        const std::uint32_t first = noteState == attack ? 950 : 800, second = noteState == attack ? 2650 : 2500;
        if ((inState >= first && steady800) || (inState >= second && level2500))
        {
            noteState = held;
            stateSince = t;
        }
    }

    if (noteState != held)
    {
        heldNote = 0;
        return;
    }
    heldNote = shown > 0.0f ? dsp::noteAndCents (shown, reference).note : 0;
    if (db < peakDb - 3.0f)
    {
        // While held, the level must stay more than 3 dB under the peak for 2500 ms before the
        // peak is forgotten. The signed difference keeps the deadline right across a counter wrap.
        if (! forgetArmed)
        {
            forgetArmed = true;
            forgetAt = t + 2500;
        }
        else if ((std::int32_t) (t - forgetAt) >= 0)
        {
            peakDb = -1000.0f;
            forgetArmed = false;
        }
    }
    else
    {
        forgetArmed = false;
        // A level still climbing steeply does not set the peak. Once the peak is forgotten, this
        // branch sets it afresh.
        if (shown > 0.0f && slope800 <= 1.0)
            peakDb = std::max (peakDb, db);
    }
}
} // namespace dunmere
