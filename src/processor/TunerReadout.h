#pragma once

#include "dsp/NeedlePitch.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dunmere
{
// What the needle shows, from one pitch reading and one level per timer tick: the median of
// the recent readings, smoothed cents, and whether a note is being attacked or held.
// Message thread only; no allocation.
class TunerReadout
{
public:
    enum NoteState : std::int32_t { idle = 0, attack = 1, held = 2 };
    static constexpr int maxReadings = 20;

    void clear();

    // One tick at time t (ms): the reading (0 when none), the signal level (linear, negative
    // when nothing was measured) and the A4 reference.
    void update (std::uint32_t t, float frequency, float level, float reference);

    float shownFrequency() const noexcept { return shown; }
    float shownCents() const noexcept { return cents; }
    int readingCount() const noexcept { return count; }
    float reading (int i) const noexcept { return readings[(std::size_t) i]; }
    NoteState state() const noexcept { return noteState; }
    int note() const noexcept { return heldNote; }
    float heldPeakDb() const noexcept { return peakDb; }

private:
    void updateReadings (std::uint32_t t, float frequency, float reference);
    void updateNote (std::uint32_t t, float level, float reference);
    // Level of the record nearest to `ago` ms before t, within 30 ms; false when none.
    bool levelAgo (std::uint32_t t, std::uint32_t ago, float& level, float* frequency = nullptr) const;
    float swing (std::uint32_t t, std::uint32_t from, std::uint32_t to) const;
    bool reattackShown (std::uint32_t t) const;

    std::array<float, maxReadings> readings {};
    std::array<float, maxReadings> sorted {};
    int count = 0;
    std::uint32_t lastReading = 0;
    float shown = 0.0f, cents = 0.0f;

    dsp::LevelHistory history;
    std::uint32_t lastAdvance = 0;
    NoteState noteState = idle;
    std::uint32_t stateSince = 0;
    float peakDb = -1000.0f;
    bool forgetArmed = false;
    std::uint32_t forgetAt = 0;
    int heldNote = 0;
};
} // namespace dunmere
