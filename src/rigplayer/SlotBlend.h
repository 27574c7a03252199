#pragma once

#include <cstdint>

namespace corvanel::rigplayer
{
// What the player asks of the two model slots in this block.
struct SlotBlendRequest
{
    uint64_t wantedIds[2] = { 0, 0 };
    double wantedBlend = 0.0; // 0 = slot 0 only, 1 = slot 1 only
};

struct SlotBlendSettings
{
    double maxStep = 0.25;    // used clamped to 1e-9..1
    int64_t idleAfter = 0;    // 0 or less: never park
    bool switchMode = false;  // false: crossfade between loaded slots
    int64_t fadeOutSamples = 1;
    int64_t fadeInSamples = 1;
};

// Kept by the player; the controller reads and clears heldIds and warmupSamples, the player sets them.
struct SlotBlendState
{
    uint64_t loadedIds[2] = { 0, 0 };
    int64_t playedSamples[2] = { 0, 0 };
    int64_t warmupSamples[2] = { 0, 0 };
    bool pending[2] = { false, false };
    bool idle[2] = { false, false };
    int64_t silentSamples[2] = { 0, 0 };
    SlotBlendRequest lastRequest;
    uint64_t requestedIds[2] = { 0, 0 };
    uint64_t heldIds[2] = { 0, 0 };
    double blend = 0.0;
    double gain = 0.0;
};

struct SlotBlendAnswer
{
    double blendBefore = 0.0;
    double blendAfter = 0.0;
    double gainBefore = 1.0;
    double gainAfter = 1.0;
    bool load = false;
    int32_t loadSlot = 0;
    uint64_t loadId = 0;
    int32_t rampSamples = 0; // switch mode: samples of the last stretch of a gain move that lands
};

// Re-arms slot i as when the blend revives a parked slot: it plays, warms up again and may load.
void reviveSlot(SlotBlendState& state, int i) noexcept;

// One block of the slot blend state machine: at most one load request per call.
SlotBlendAnswer& stepSlotBlend(SlotBlendAnswer& answer, SlotBlendState& state, const SlotBlendRequest& request,
                               int32_t n, const SlotBlendSettings& settings) noexcept;
} // namespace corvanel::rigplayer
