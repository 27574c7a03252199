#pragma once

#include <atomic>
#include <cstdint>

namespace corvanel::rigplayer
{
// Normalised by a0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool operator==(const Biquad&) const = default;

    // One sample of the transposed direct form II, state s[0], s[1] kept in double.
    float step(float x, double* s) const noexcept
    {
        const double in = x;
        const double y = b0 * in + s[0];
        s[0] = b1 * in - a1 * y + s[1];
        s[1] = b2 * in - a2 * y;
        return static_cast<float>(y);
    }
};

constexpr int kMaxBands = 24;

struct BandSet
{
    int count = 0;
    Biquad bands[kMaxBands];
};

// Types: 0 low shelf, 1 bell, 2 high shelf, 3 tilt (a high shelf lowered by pivot x gain); others act as a bell.
Biquad designBiquad(int type, double hz, double gainDb, double q, double sampleRate, double pivot) noexcept;

// Hands band sets from the message thread to the audio thread without a lock: four slots, each
// owned by whoever last set or took it.
class BandMailbox
{
public:
    // Message thread; false when every slot is busy (the update is dropped).
    bool publish(const BandSet& set) noexcept;
    // Audio thread; false when nothing new arrived.
    bool take(BandSet& into) noexcept;

private:
    struct Slot
    {
        BandSet set;
        std::atomic<bool> busy { false };
    };
    Slot slots[4];
    std::atomic<int> latestSlot { -1 };
};

// Plays the band set of one placement with coefficient ramps; removed bands ramp to a flat section
// before they stop, so neither a change nor a removal clicks.
class BandRunner
{
public:
    static constexpr int maxChannels = 2;

    void prepare(double sampleRate) noexcept;
    void clearState() noexcept;
    // Audio thread: a set taken from the mailbox.
    void takeOver(const BandSet& set) noexcept;
    void process(float* const* channels, int numChannels, int n) noexcept;

    int runningBands() const noexcept { return running; }
    bool isFlat() const noexcept { return running == 0; }

private:
    struct Band
    {
        Biquad target, previous, current;
        int position = 0;
        int length = 0;
        float state[maxChannels][2] = {};
    };
    int rampLength(const Biquad& from, const Biquad& to) const noexcept;
    void flush(bool tiny) noexcept;
    void steadyPiece(float* const* channels, int chans, int offset, int piece) noexcept;

    BandSet active;
    Band bands[kMaxBands];
    int running = 0; // bands still processed: the active ones and those ramping out
    int counter = 0; // 0..63, paces the state flush
    double sampleRate = 48000.0;
};
} // namespace corvanel::rigplayer
