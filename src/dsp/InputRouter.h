#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace dsp
{
// Mixes up to 64 device inputs into the chain's outputs by a gain matrix chosen by a small
// route word (one input, two summed at half each, or a stereo pair). A change of route glides
// every gain linearly over 20 ms. Every active input is metered (peak, raised atomically so a
// display thread may read and clear it between blocks).
class InputRouter
{
public:
    static constexpr int maxInputs = 64;
    static constexpr int rows = 3; // output 0, output 1, every further output

    enum Mode : int
    {
        single = 0,
        summed = 1,
        stereo = 2
    };

    // Bits 16..23 mode, 8..15 first input, 0..7 second input (64 or more: none).
    static constexpr std::int32_t makeRouteWord (int mode, int first, int second) noexcept
    {
        return (std::int32_t) (((unsigned) (mode & 0xff) << 16) | ((unsigned) (first & 0xff) << 8)
                               | (unsigned) (second & 0xff));
    }

    InputRouter() noexcept { clear(); }

    // Everything zeroed; 48000 Hz with all 64 inputs active.
    void clear() noexcept;
    // Builds the slots of the active inputs and applies the route word at once (no glide).
    void prepare (double sampleRate, std::uint64_t activeMask) noexcept;
    // inputs are indexed by slot (null: absent); outputs may hold null pointers.
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;
    // Sets the targets of a route and starts a 20 ms glide towards them.
    void setRoute (int mode, int first, int second) noexcept;

    // Written by the owner on any thread; picked up at the next block.
    void setRouteWord (std::int32_t word) noexcept { routeWord.store (word, std::memory_order_relaxed); }
    std::int32_t getRouteWord() const noexcept { return routeWord.load (std::memory_order_relaxed); }

    float getPeak (int input) const noexcept;
    // Reads and clears a peak in one step, so no raise between the two is lost.
    float takePeak (int input) noexcept
    {
        return validInput (input) ? peaks[(std::size_t) input].exchange (0.0f, std::memory_order_relaxed) : 0.0f;
    }
    void clearPeak (int input) noexcept;
    void clearPeaks() noexcept;

    int slotOf (int input) const noexcept { return validInput (input) ? slots[(std::size_t) input] : -1; }
    float currentGain (int row, int input) const noexcept { return current[(std::size_t) row][(std::size_t) input]; }
    float targetGain (int row, int input) const noexcept { return target[(std::size_t) row][(std::size_t) input]; }
    int getFadeRemaining() const noexcept { return fadeRemaining; }
    float getStep() const noexcept { return step; }

private:
    using Row = std::array<float, maxInputs>;

    static bool validInput (int i) noexcept { return i >= 0 && i < maxInputs; }
    void buildTarget (int mode, int first, int second) noexcept;
    void applyWord (std::int32_t word, bool force) noexcept;
    void renderRow (int row, const float* const* inputs, int numInputs, float* dest, int numSamples) noexcept;
    void refreshLive() noexcept;

    std::array<std::int32_t, maxInputs> slots {};
    std::atomic<std::int32_t> routeWord { 0 };
    std::array<std::atomic<float>, maxInputs> peaks {};
    std::array<Row, rows> current {};
    std::array<Row, rows> target {};
    std::uint8_t routeMode = 0;
    std::int32_t routeFirst = 0;
    std::int32_t routeSecond = 0;
    std::int32_t fadeRemaining = 0;
    float step = 0.0f;
    // The inputs each row mixes (a current or target gain above zero), so a block touches only those.
    std::array<std::array<std::int8_t, maxInputs>, rows> live {};
    std::array<std::int32_t, rows> liveCount {};
    std::array<std::int8_t, maxInputs> mapped {};  // the active inputs, in order
    std::int32_t mappedCount = 0;
    bool settled = true;  // current gains equal the targets
};
} // namespace dsp
