/*
 * Decides block by block how two slots are mixed, how the overall gain moves and whether a load
 * should start. stepSlotBlend resets the answer and picks one of two strategies: crossfade slides
 * the blend between loaded slots, while switchThroughSilence fades the gain to zero, jumps and
 * fades back in. Both keep their memory in SlotBlendState, so blocks must be stepped in order. A
 * load is merely requested here: pending is raised, loadedIds is never written, and the caller
 * reports a finished load through the state.
 */
#include "rigplayer/SlotBlend.h"

#include <algorithm>
#include <cmath>

namespace corvanel::rigplayer
{
void reviveSlot(SlotBlendState& s, int i) noexcept
{
    s.playedSamples[i] = 0;
    s.warmupSamples[i] = std::max<int64_t>(s.warmupSamples[i], 0);
    s.pending[i] = false;
    s.idle[i] = false;
    s.silentSamples[i] = 0;
    s.requestedIds[i] = 0;
    s.heldIds[i] = 0;
}

namespace
{
// Lands exactly on the target instead of passing it: 0.9 toward 1.0 with step 0.25 gives 1.0. A
// NaN target fails both comparisons and leaves the value as it is.
double moveToward(double value, double target, double step)
{
    if (value < target)
        return std::min(target, value + step);
    if (value > target)
        return std::max(target, value - step);
    return value;
}

// A NaN wantedBlend is unequal to itself, so such a request counts as changed in every block.
bool sameRequest(const SlotBlendRequest& a, const SlotBlendRequest& b)
{
    return a.wantedIds[0] == b.wantedIds[0] && a.wantedIds[1] == b.wantedIds[1] && a.wantedBlend == b.wantedBlend;
}

// Read before countPlayed in both modes, so the block that crosses the threshold is still cold.
// With a warm-up of 100 and blocks of 64, the checks see 0, 64 and 128, and the third block is the
// first warm one.
bool isWarm(const SlotBlendState& s, int i) { return ! s.idle[i] && s.playedSamples[i] >= s.warmupSamples[i]; }

void countPlayed(SlotBlendState& s, int32_t n)
{
    for (int i = 0; i < 2; ++i)
        if (s.loadedIds[i] != 0 && ! s.idle[i] && ! s.pending[i])
            s.playedSamples[i] += n;
}

// The share of slot i in a blend position.
double shareOf(int i, double blend) { return i == 0 ? 1.0 - blend : blend; }

void crossfade(SlotBlendAnswer& a, SlotBlendState& s, const SlotBlendRequest& r, int32_t n, const SlotBlendSettings& cfg)
{
    const bool changed = ! sameRequest(r, s.lastRequest);
    if (changed)
    {
        for (int i = 0; i < 2; ++i)
        {
            // A new request wakes both parked slots, and each must warm up again before it is
            // usable. A hold, by contrast, is lifted just for a slot that was revived or whose
            // wanted id changed.
            if (s.idle[i])
                reviveSlot(s, i);
            if (r.wantedIds[i] != s.lastRequest.wantedIds[i])
                s.heldIds[i] = 0;
        }
        s.lastRequest = r;
    }

    bool warm[2], usable[2];
    for (int i = 0; i < 2; ++i)
    {
        warm[i] = isWarm(s, i);
        usable[i] = s.loadedIds[i] != 0 && ! s.pending[i] && warm[i];
    }
    countPlayed(s, n);

    const bool holds0 = s.loadedIds[0] == r.wantedIds[0];
    const bool holds1 = s.loadedIds[1] == r.wantedIds[1];
    // Without a usable slot the blend stays put. With one usable slot it heads there; with two,
    // the requested mix counts only if both hold their wanted ids. If neither does, the nearer end
    // wins (0.3 goes to 0.0), which silences the other slot so that it can load.
    double u = s.blend;
    if (usable[1] && ! usable[0])
        u = 1.0;
    else if (usable[0] && usable[1])
    {
        if (holds0)
            u = holds1 ? std::clamp(r.wantedBlend, 0.0, 1.0) : 0.0;
        else
            u = holds1 ? 1.0 : (s.blend <= 0.5 ? 0.0 : 1.0);
    }
    else if (usable[0])
        u = 0.0;
    // std::clamp passes a NaN through, and a NaN stored in the blend would stay there for good.
    if (std::isnan(u))
        u = s.blend;

    const double step = std::clamp(cfg.maxStep, 1e-9, 1.0);
    s.blend = std::clamp(moveToward(s.blend, u, step), 0.0, 1.0);
    a.blendAfter = s.blend;

    a.gainBefore = s.gain;
    // Checks the shares at both ends of the block: if the blend goes from 0.25 to 0.0 while slot 1
    // is unusable, slot 1 is still heard at the start, so the gain heads for zero.
    bool audibleUnusable = false;
    for (int i = 0; i < 2; ++i)
        if (! usable[i] && std::max(shareOf(i, a.blendBefore), shareOf(i, a.blendAfter)) > 0.0)
            audibleUnusable = true;
    s.gain = std::clamp(moveToward(s.gain, audibleUnusable ? 0.0 : 1.0, step), 0.0, 1.0);
    a.gainAfter = s.gain;

    // One pending load blocks requests for both slots, and slot 0 goes first when both could load.
    // A held id is not asked for again until its hold is lifted.
    if (! s.pending[0] && ! s.pending[1])
        for (int i = 0; i < 2; ++i)
        {
            const uint64_t wanted = r.wantedIds[i];
            // An empty slot has nothing to be heard, so it may load even where the blend points.
            const bool free = shareOf(i, s.blend) <= 0.0 || s.loadedIds[i] == 0;
            if (wanted != s.loadedIds[i] && free && wanted != 0 && wanted != s.heldIds[i])
            {
                a.load = true;
                a.loadSlot = i;
                a.loadId = wanted;
                s.pending[i] = true;
                s.requestedIds[i] = wanted;
                break;
            }
        }

    if (changed)
    {
        s.silentSamples[0] = s.silentSamples[1] = 0;
        return;
    }
    for (int i = 0; i < 2; ++i)
    {
        const uint64_t wanted = r.wantedIds[i];
        // A slot still waiting for a different model is not parked, since parking is for slots
        // with nothing left to load. pending is read after the request above, so a load started in
        // this block counts too.
        const bool eligible = ! s.idle[i] && warm[i] && ! s.pending[i] && s.loadedIds[i] != 0
                              && (wanted == s.loadedIds[i] || wanted == 0 || wanted == s.heldIds[i])
                              && std::max(shareOf(i, a.blendBefore), shareOf(i, a.blendAfter)) <= 0.0;
        if (! eligible)
        {
            s.silentSamples[i] = 0;
            continue;
        }
        // Tested before this block is added: with idleAfter 100 and blocks of 64, the count reads
        // 0, 64, 128 and the slot parks in the third block.
        if (cfg.idleAfter > 0 && s.silentSamples[i] >= cfg.idleAfter)
            s.idle[i] = true;
        s.silentSamples[i] += n;
    }
}

void switchThroughSilence(SlotBlendAnswer& a, SlotBlendState& s, const SlotBlendRequest& r, int32_t n,
                          const SlotBlendSettings& cfg)
{
    for (int i = 0; i < 2; ++i)
        if (r.wantedIds[i] != s.lastRequest.wantedIds[i])
            s.heldIds[i] = 0;
    if (! sameRequest(r, s.lastRequest))
        s.lastRequest = r;

    int h = r.wantedBlend >= 0.5 ? 1 : 0; // a NaN blend compares false: slot 0
    uint64_t g = r.wantedIds[h];
    // A held id cannot be loaded, so the target falls back to what this slot holds, then to the
    // other slot's model.
    if (g != 0 && g == s.heldIds[h])
    {
        if (s.loadedIds[h] != 0)
            g = s.loadedIds[h];
        else if (s.loadedIds[1 - h] != 0)
        {
            h = 1 - h;
            g = s.loadedIds[h];
        }
    }

    // Uses the gain the last block ended on, so this block starts in silence and the blend may
    // jump.
    const bool silent = s.gain <= 0.0;
    for (int i = 0; i < 2; ++i)
    {
        if (s.loadedIds[i] == 0 || s.pending[i] || s.idle[i])
            continue;
        const bool holdsTarget = i == h && g != 0 && s.loadedIds[i] == g;
        if (silent ? ! holdsTarget : shareOf(i, s.blend) <= 0.0)
            s.idle[i] = true;
    }
    // Played samples restart while a load is pending, so the new model begins its warm-up from
    // zero.
    for (int i = 0; i < 2; ++i)
    {
        s.silentSamples[i] = 0;
        if (s.pending[i])
            s.playedSamples[i] = 0;
    }

    if (silent && g != 0 && s.loadedIds[h] == g && s.idle[h])
        reviveSlot(s, h);

    bool warm[2];
    for (int i = 0; i < 2; ++i)
        warm[i] = isWarm(s, i);
    countPlayed(s, n);

    if (silent)
    {
        // Both ends of the block get the new position, so the jump is not spread over the block as
        // a ramp.
        s.blend = h == 1 ? 1.0 : 0.0;
        a.blendBefore = s.blend;
    }
    a.blendAfter = s.blend;

    const bool onTarget = h == 1 ? s.blend >= 1.0 : s.blend <= 0.0;
    const double target
        = onTarget && g != 0 && s.loadedIds[h] == g && ! s.pending[h] && ! s.idle[h] && warm[h] ? 1.0 : 0.0;
    a.gainBefore = s.gain;
    // The length covers a full swing from 0 to 1, and the minimum of 1 keeps the division valid.
    const double length
        = static_cast<double>(std::max<int64_t>(1, target > s.gain ? cfg.fadeInSamples : cfg.fadeOutSamples));
    const double step = static_cast<double>(n) / length;
    const double distance = std::fabs(target - s.gain);
    if (distance > step)
        s.gain += target > s.gain ? step : -step;
    else
    {
        s.gain = target;
        // With a fade-in of 100 and blocks of 64, the gain goes 0 to 0.64, then lands on 1.0 with
        // 0.36 left, which gives 36 ramp samples.
        if (distance > 0.0)
            a.rampSamples = static_cast<int32_t>(std::clamp<long>(std::lround(length * distance), 1L, static_cast<long>(n)));
    }
    a.gainAfter = s.gain;

    // While the other slot still sounds, a silent slot may load early, provided it is empty or
    // parked.
    const bool slotInaudible = shareOf(h, s.blend) <= 0.0;
    if (! s.pending[0] && ! s.pending[1] && g != 0 && s.loadedIds[h] != g && g != s.heldIds[h]
        && (silent || (slotInaudible && (s.loadedIds[h] == 0 || s.idle[h]))))
    {
        a.load = true;
        a.loadSlot = h;
        a.loadId = g;
        s.pending[h] = true;
        s.requestedIds[h] = g;
        s.idle[h] = false;
        s.playedSamples[h] = 0;
    }
}
} // namespace

SlotBlendAnswer& stepSlotBlend(SlotBlendAnswer& answer, SlotBlendState& state, const SlotBlendRequest& request,
                               int32_t n, const SlotBlendSettings& settings) noexcept
{
    answer = SlotBlendAnswer {};
    answer.blendBefore = state.blend;
    // An empty block leaves the state untouched and requests nothing.
    if (n <= 0)
    {
        answer.blendAfter = state.blend;
        return answer;
    }
    if (settings.switchMode)
        switchThroughSilence(answer, state, request, n, settings);
    else
        crossfade(answer, state, request, n, settings);
    return answer;
}
} // namespace corvanel::rigplayer
