#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace dunmere
{
struct Product;

struct StageRow
{
    const char* title;
    const char* onParam;       // switch parameter id, or null
    std::int32_t loadSlot;     // row of the load display, 16 for none
    std::int32_t loadSlot2;    // second row for a stage timed in two parts, 16 for none
    const char* presentParam;  // parameter saying whether the product carries the stage, or null
};

enum Stage : int
{
    stageIn, stageTuner, stageGate, stageComp, stageOctave, stageEnvelope, stageDrive, stageAmp,
    stageChorus, stagePhaser, stageDelay, stageReverb, stageCab, stageLimit, stageOut,
    numStages
};

constexpr std::int32_t noLoadSlot = 16;
constexpr int numLoadSlots = 16;

extern const std::array<StageRow, numStages> stageTable;

// Filter slopes in dB per octave, tuner reference choices in Hz, tuner floor choices in dB.
constexpr std::array<int, 5> filterSlopes { 6, 12, 18, 24, 48 };
constexpr std::array<int, 11> tunerReferenceChoices { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
constexpr std::array<int, 4> tunerFloorChoices { -80, -70, -60, -50 };

// Whether the product carries the stage at all, from the record alone.
bool isStagePresent (const Product&, int stage);

// Both parameter conditions of the enable rule; a null pointer counts as met.
inline bool stageSwitchesOn (const std::atomic<float>* presentValue, const std::atomic<float>* onValue) noexcept
{
    return (presentValue == nullptr || presentValue->load (std::memory_order_relaxed) > 0.5f)
           && (onValue == nullptr || onValue->load (std::memory_order_relaxed) > 0.5f);
}
} // namespace dunmere
