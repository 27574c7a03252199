/*
 * Convolves audio in place by summing a direct 128-tap filter and overlap-save FFT stages of
 * growing block size. process() cuts the host block into chunks that do not cross a stage
 * boundary. A chunk is first copied into the input windows, then its output is read from results
 * computed at earlier boundaries, and last the fills advance, which may start new transforms; the
 * output is read at the fill the chunk began with, so this order is fixed. The spare slot changes
 * hands through swapState: the loader writes it at 0, the audio thread owns it at 1 and 2.
 */
#include "dsp/PartitionedConvolver.h"

#include <algorithm>
#include <cstring>

#if defined(__FMA__) && defined(__AVX__)
#include <immintrin.h>
#endif

namespace dsp
{
namespace
{
constexpr int chunkMax = PartitionedConvolver::headLength;
// Output i of a chunk reads line[i..i+127], so 127 old samples precede the chunk. The last output
// of a full chunk ends at index 254, the last element of headLine.
constexpr int historyLength = PartitionedConvolver::headLength - 1;

typedef float Float8 __attribute__ ((vector_size (32), aligned (4)));

// Dot product of 128 floats.
inline float dot128 (const float* a, const float* b) noexcept
{
    Float8 acc0 = {}, acc1 = {};
    for (int i = 0; i < 128; i += 16)
    {
        // Unaligned vector loads (the type's alignment is that of a float).
        acc0 += *reinterpret_cast<const Float8*> (a + i) * *reinterpret_cast<const Float8*> (b + i);
        acc1 += *reinterpret_cast<const Float8*> (a + i + 8) * *reinterpret_cast<const Float8*> (b + i + 8);
    }
    const Float8 s = acc0 + acc1;
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// The head's outputs dst[i] = line[i..i+127] . taps. With FMA four outputs at a time share each
// load of the taps, two running sums each, fused multiply-adds: half the operations of the
// plain products and sums, so the rounding differs from dot128 by a few units in the last place.
inline void headOutputs (const float* line, const float* taps, int n, float* dst) noexcept
{
    // Shared by both loops: with FMA and n = 10 the vector loop makes outputs 0 to 7 and the
    // scalar loop makes 8 and 9.
    int i = 0;
#if defined(__FMA__) && defined(__AVX__)
    const auto sum8 = [] (__m256 v) noexcept {
        const __m128 q = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        const __m128 h = _mm_add_ps (q, _mm_movehl_ps (q, q));
        return _mm_cvtss_f32 (_mm_add_ss (h, _mm_movehdup_ps (h)));
    };
    for (; i + 4 <= n; i += 4)
    {
        const float* a = line + i;
        // The s sums take taps k to k+7 and the t sums taps k+8 to k+15, for outputs i to i+3. The
        // furthest load ends at line[i+130], the newest sample of output i+3, so nothing beyond
        // the chunk is read.
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, t0 = s0, t1 = s0, t2 = s0, t3 = s0;
        for (int k = 0; k < 128; k += 16)
        {
            const __m256 b = _mm256_loadu_ps (taps + k), c = _mm256_loadu_ps (taps + k + 8);
            s0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k), b, s0);
            s1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 1), b, s1);
            s2 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 2), b, s2);
            s3 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 3), b, s3);
            t0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 8), c, t0);
            t1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 9), c, t1);
            t2 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 10), c, t2);
            t3 = _mm256_fmadd_ps (_mm256_loadu_ps (a + k + 11), c, t3);
        }
        dst[i] = sum8 (_mm256_add_ps (s0, t0));
        dst[i + 1] = sum8 (_mm256_add_ps (s1, t1));
        dst[i + 2] = sum8 (_mm256_add_ps (s2, t2));
        dst[i + 3] = sum8 (_mm256_add_ps (s3, t3));
    }
#endif
    for (; i < n; ++i)
        dst[i] = dot128 (line + i, taps);
}

inline std::size_t sz (int n) noexcept { return static_cast<std::size_t> (n); }
} // namespace

// Partition 0 is left out of the count because it needs the newest block and can't be spread. With
// blocks of 4096 and one path, 33 partitions reach the limit: 32 * 4096 = 131072.
bool PartitionedConvolver::spreadsTail (int partitions, int blockSize, int paths) noexcept
{
    return partitions >= 2 && static_cast<long long> (partitions - 1) * paths * blockSize >= spreadWork;
}

int PartitionedConvolver::planStages (int maxIrLength, std::array<StagePlan, maxStages>& plan) noexcept
{
    if (maxIrLength > maxIrLengthLimit)
        return -1;
    const long long n = std::max (0, maxIrLength);
    long long covered = headLength;
    int count = 0;
    // Few sizes, each several partitions long: every size costs a forward and an inverse
    // transform per block, and a partition product costs far less than a transform.
    struct Size { int block, partitionLimit; };
    // The limits make each stage's offset equal its block size: 128 + 3 * 128 = 512 and 512 + 7 *
    // 512 = 4096. A stage's result is ready exactly when its input block is complete, one block
    // late, and the offset absorbs that delay. Changing one size or limit alone shifts the stage
    // in time.
    constexpr Size sizes[] = { { headLength, 3 }, { 4 * headLength, 7 }, { 32 * headLength, 0 } }; // 0: the rest
    for (const Size& s : sizes)
    {
        if (covered >= n)
            break;
        // Rounded up to whole partitions. For 10000 taps the stages get 3 partitions of 128 at
        // offset 128, 7 of 512 at 512 and 2 of 4096 at 4096, which covers 12288.
        const long long need = (n - covered + s.block - 1) / s.block;
        const long long P = s.partitionLimit > 0 ? std::min<long long> (need, s.partitionLimit) : need;
        plan[sz (count)] = { s.block, static_cast<int> (P), static_cast<int> (covered), 2 * s.block };
        ++count;
        covered += s.block * P;
    }
    return covered >= n ? count : -1;
}

bool PartitionedConvolver::setup (int maxIrLength, int newFadeLength, int newChannels)
{
    // Cleared first, so that after a failure below process() and loadImpulse() return at their
    // ready checks.
    ready = false;
    if (newChannels != 1 && newChannels != 2)
        return false;
    std::array<StagePlan, maxStages> plan {};
    const int count = planStages (maxIrLength, plan);
    if (count < 0)
        return false;

    channels = newChannels;
    configuredFade = fadeLength = std::max (1, newFadeLength);

    // The stages share the accumulator, inverse and loader buffers, so these take the largest
    // transform size.
    int maxFft = 2 * headLength;
    for (int k = 0; k < count; ++k)
        maxFft = std::max (maxFft, plan[sz (k)].fftSize);
    accumulator.assignZeros (sz (maxFft));
    inverseBuffer.assignZeros (sz (maxFft));
    loaderBuffer.assignZeros (sz (maxFft));

    stages.clear();
    stages.resize (sz (count));
    stageCount = count;
    for (int k = 0; k < count; ++k)
    {
        Stage& st = stages[sz (k)];
        st.plan = plan[sz (k)];
        // One transform object per thread, since the loader may transform an IR while the audio
        // thread is processing.
        if (! st.audioFft.init (st.plan.fftSize) || ! st.loaderFft.init (st.plan.fftSize))
        {
            stages.clear();
            stageCount = 0;
            return false;
        }
        for (int c = 0; c < 2; ++c)
        {
            if (c < channels)
            {
                st.inputWindow[sz (c)].assignZeros (sz (st.plan.fftSize));
                st.spectrumRing[sz (c)].assignZeros (sz (st.plan.partitions) * sz (st.plan.fftSize));
            }
            else
            {
                st.inputWindow[sz (c)].release();
                st.spectrumRing[sz (c)].release();
            }
        }
        st.fill = startFill (k);
        st.ringPos = 0;
    }

    tailStage = -1;
    if (count > 0)
    {
        // This decides whether a tail may spread at all; enterSwap() decides again for the IR it
        // brings in. The weight of 4 for two channels is the looser test: blocks of 4096 pass from
        // 9 partitions here but from 17 there with two paths, so the buffers exist whenever a swap
        // chooses to spread.
        const StagePlan& last = plan[sz (count - 1)];
        if (spreadsTail (last.partitions, last.blockSize, channels == 1 ? 1 : 4))
            tailStage = count - 1;
    }
    const int tailFft = tailStage >= 0 ? stages[sz (tailStage)].plan.fftSize : 0;

    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < channels;
        headLine[sz (c)].assignZeros (used ? sz (historyLength + chunkMax) : 0);
        chunkIn[sz (c)].assignZeros (used ? sz (chunkMax) : 0);
        chunkOld[sz (c)].assignZeros (used ? sz (chunkMax) : 0);
        chunkNew[sz (c)].assignZeros (used ? sz (chunkMax) : 0);
        warmupAccumulator[sz (c)].assignZeros (used ? sz (tailFft) : 0);
    }

    // Zero taps, zero outputs and no partitions: both slots play silence until an IR has been
    // loaded and faded in.
    for (Slot& slot : slots)
    {
        slot.pathCount = 0;
        for (int c = 0; c < 2; ++c)
        {
            Path& path = slot.paths[sz (c)];
            path.headTaps.assignZeros (sz (headLength));
            for (int k = 0; k < maxStages; ++k)
            {
                path.partitionCount[sz (k)] = 0;
                path.partitionSpectra[sz (k)].release();
                slot.stageOutput[sz (k)][sz (c)].assignZeros (k < count && c < channels ? sz (stages[sz (k)].plan.blockSize) : 0);
            }
            slot.tailAccumulator[sz (c)].assignZeros (c < channels ? sz (tailFft) : 0);
        }
        slot.spreadCount = slot.spreadDone = slot.spreadRemainder = 0;
    }

    current = 0;
    fadePos = 0;
    swapState.store (0, std::memory_order_release);
    warming = newSpreadStarted = false;
    warmupCountdown = warmupDone = warmupRemainder = warmupRingPos = 0;
    fresh = true;
    ready = true;
    return true;
}

bool PartitionedConvolver::loadImpulse (const float* const* irs, int supplied, int length)
{
    const int n = channels;
    if (! ready || irs == nullptr || swapState.load (std::memory_order_acquire) != 0 || supplied < n)
        return false;
    // With a length of zero or less the sample pointers may be null: the taps become zero and the
    // partition counts 0, which loads silence.
    if (length > 0)
        for (int j = 0; j < n; ++j)
            if (irs[j] == nullptr)
                return false;

    // The audio thread published `current` before it set swapState back to 0.
    Slot& slot = slots[sz (1 - current)];
    // Counts are rounded up and capped at the plan, so samples beyond the planned length are
    // dropped. A length of 5000 gives 3 partitions of 128, 7 of 512 and, for the 904 samples left
    // after 4096, one of 4096.
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < stageCount; ++k)
        {
            const StagePlan& p = stages[sz (k)].plan;
            const long long rest = static_cast<long long> (length) - p.offset;
            const int partitions = rest < 1 ? 0 : static_cast<int> (std::min<long long> ((rest + p.blockSize - 1) / p.blockSize, p.partitions));
            slot.paths[sz (j)].partitionSpectra[sz (k)].resizeKeepingStorage (sz (partitions) * sz (p.fftSize));
            slot.paths[sz (j)].partitionCount[sz (k)] = partitions;
        }
    slot.pathCount = n;

    for (int j = 0; j < n; ++j)
    {
        Path& path = slot.paths[sz (j)];
        const float* ir = irs[j];
        for (int i = 0; i < headLength; ++i)
            path.headTaps[sz (headLength - 1 - i)] = i < length ? ir[i] : 0.0f;
        for (int k = 0; k < stageCount; ++k)
        {
            Stage& st = stages[sz (k)];
            const StagePlan& p = st.plan;
            for (int part = 0; part < path.partitionCount[sz (k)]; ++part)
            {
                // At most B samples go into a transform of 2B. The zero second half keeps the
                // circular wrap-around in the first half of the inverse, which tailOut() discards;
                // it also pads a short last partition.
                std::fill (loaderBuffer.data(), loaderBuffer.data() + p.fftSize, 0.0f);
                const long long start = static_cast<long long> (p.offset) + static_cast<long long> (part) * p.blockSize;
                const int avail = static_cast<int> (std::clamp<long long> (length - start, 0, p.blockSize));
                std::copy (ir + start, ir + start + avail, loaderBuffer.data());
                st.loaderFft.forward (loaderBuffer.data(), path.partitionSpectra[sz (k)].data() + sz (part) * sz (p.fftSize));
            }
        }
    }
    // The release store pairs with the acquire load in process(), so the taps and spectra are
    // visible before the slot is used.
    swapState.store (1, std::memory_order_release);
    return true;
}

// Keeps the loaded IRs and swapState and drops the signal history, so a swap in progress carries
// on.
void PartitionedConvolver::clearState() noexcept
{
    if (! ready)
        return;
    for (int c = 0; c < channels; ++c)
    {
        headLine[sz (c)].zero();
        warmupAccumulator[sz (c)].zero();
    }
    for (Stage& st : stages)
    {
        for (int c = 0; c < channels; ++c)
        {
            st.inputWindow[sz (c)].zero();
            st.spectrumRing[sz (c)].zero();
        }
        st.fill = startFill (static_cast<int> (&st - stages.data()));
        st.ringPos = 0;
    }
    for (Slot& slot : slots)
    {
        for (int c = 0; c < channels; ++c)
        {
            for (int k = 0; k < stageCount; ++k)
                slot.stageOutput[sz (k)][sz (c)].zero();
            slot.tailAccumulator[sz (c)].zero();
        }
        // Marks the spread products as finished. The cleared history would add nothing to them,
        // and the next tail boundary finds a zero accumulator, which is the right sum.
        slot.spreadDone = slot.spreadCount;
        slot.spreadRemainder = 0;
    }
    // A swap that was warming up goes straight to its fade, because with silent history there is
    // no tail to catch up on.
    warming = newSpreadStarted = false;
    fresh = true;
}

// Has to stay a multiple of the first stage's block, as chunkLimit() looks at that stage alone.
// With three stages, stage 1 starts at 256 of 512.
int PartitionedConvolver::startFill (int k) const noexcept
{
    // The middle stage starts half a block in, so that with host blocks of up to 256 its
    // transforms fall in other blocks than the tail's: the dearest block costs less. (A stage
    // whose taps start one block on may run at any phase.)
    return k > 0 && k + 1 < stageCount ? stages[sz (k)].plan.blockSize / 2 : 0;
}

// The remainder of a negative number is negative in C++, hence the correction: with P = 7, entry
// -2 becomes 5.
int PartitionedConvolver::ringIndex (int k, int entry) const noexcept
{
    const int P = stages[sz (k)].plan.partitions;
    entry %= P;
    return entry < 0 ? entry + P : entry;
}

// Block sizes and start fills are multiples of 128, so a boundary of a larger stage coincides with
// one of stage 0. Stopping there keeps a chunk from crossing any of them.
int PartitionedConvolver::chunkLimit() const noexcept
{
    return stageCount > 0 ? stages[0].plan.blockSize - stages[0].fill : chunkMax;
}

// Must run before output is written, since io is both source and destination. The new samples go
// into the second half of each stage's window.
void PartitionedConvolver::pushChunk (float* const* io, int pos, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* in = chunkIn[sz (c)].data();
        std::memcpy (in, io[c] + pos, sizeof (float) * sz (n));
        std::memcpy (headLine[sz (c)].data() + historyLength, in, sizeof (float) * sz (n));
        for (Stage& st : stages)
            std::memcpy (st.inputWindow[sz (c)].data() + st.plan.blockSize + st.fill, in, sizeof (float) * sz (n));
    }
}

void PartitionedConvolver::slotChunkOutput (const Slot& slot, int c, int n, float* dst) const noexcept
{
    const float* line = headLine[sz (c)].data();
    const float* taps = slot.paths[sz (c)].headTaps.data();
    headOutputs (line, taps, n, dst);
    for (int k = 0; k < stageCount; ++k)
    {
        const float* out = slot.stageOutput[sz (k)][sz (c)].data() + stages[sz (k)].fill;
        for (int i = 0; i < n; ++i)
            dst[i] += out[i];
    }
}

// Keeps the newest 127 samples as history. The ranges overlap when n is below 127, hence memmove.
void PartitionedConvolver::finishChunk (int n, bool bothSlots) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* line = headLine[sz (c)].data();
        std::memmove (line, line + n, sizeof (float) * sz (historyLength));
    }
    advance (n, bothSlots);
}

void PartitionedConvolver::advance (int n, bool bothSlots) noexcept
{
    for (int k = 0; k < stageCount; ++k)
    {
        Stage& st = stages[sz (k)];
        st.fill += n;
        if (st.fill >= st.plan.blockSize)
            stageBoundary (k, bothSlots);
    }
}

// Runs when a stage has filled a block: it stores the block's spectrum in the ring, then computes
// the outputs for the next block from it. With bothSlots false the spare slot's outputs are not
// updated.
void PartitionedConvolver::stageBoundary (int k, bool bothSlots) noexcept
{
    Stage& st = stages[sz (k)];
    const int B = st.plan.blockSize;
    const int F = st.plan.fftSize;
    st.fill = 0;
    for (int c = 0; c < channels; ++c)
        st.audioFft.forward (st.inputWindow[sz (c)].data(), st.spectrumRing[sz (c)].data() + sz (st.ringPos) * sz (F));

    Slot* served[2] = { &slots[sz (current)], bothSlots ? &slots[sz (1 - current)] : nullptr };
    for (Slot* slot : served)
    {
        if (slot == nullptr)
            continue;
        if (k == tailStage && slot->spreadCount > 0)
        {
            // Partitions 1 to spreadCount were added during the block that has just ended.
            // Partition 0, which needs the spectrum just stored, completes the sum.
            partitionStep (*slot, 0, st.ringPos, slot->tailAccumulator);
            for (int c = 0; c < channels; ++c)
                tailOut (k, slot->tailAccumulator[sz (c)].data(), slot->stageOutput[sz (k)][sz (c)].data());
        }
        else
        {
            stageOutputNow (*slot, k, st.ringPos);
        }
    }
    // From here on the tail ring holds real input, so a later swap with a spread tail has to warm
    // up.
    if (k == tailStage)
        fresh = false;

    // Overlap-save: the block just filled becomes the previous block of the next window.
    for (int c = 0; c < channels; ++c)
    {
        float* w = st.inputWindow[sz (c)].data();
        std::memcpy (w, w + B, sizeof (float) * sz (B));
    }
    st.ringPos = (st.ringPos + 1) % st.plan.partitions;

    // Follows the move of ringPos, because the sums starting now belong to the next boundary:
    // partition e uses the spectrum e entries before the one to be written there.
    if (k == tailStage)
        for (Slot* slot : served)
            if (slot != nullptr && slot->spreadCount > 0)
                resetSpread (*slot);
}

// ringEntry is the newest spectrum; partition i pairs with the input block i blocks older. A path
// without partitions here gets silence in place of its former output.
void PartitionedConvolver::stageOutputNow (Slot& slot, int k, int ringEntry) noexcept
{
    Stage& st = stages[sz (k)];
    const int F = st.plan.fftSize;
    for (int c = 0; c < channels; ++c)
    {
        const Path& path = slot.paths[sz (c)];
        const int count = path.partitionCount[sz (k)];
        float* dest = slot.stageOutput[sz (k)][sz (c)].data();
        if (count == 0)
        {
            std::fill (dest, dest + st.plan.blockSize, 0.0f);
            continue;
        }
        float* acc = accumulator.data();
        std::fill (acc, acc + F, 0.0f);
        const float* ring = st.spectrumRing[sz (c)].data();
        const float* spectra = path.partitionSpectra[sz (k)].data();
        for (int i = 0; i < count; ++i)
            st.audioFft.multiplyAccumulate (ring + sz (ringIndex (k, ringEntry - i)) * sz (F), spectra + sz (i) * sz (F), acc);
        tailOut (k, acc, dest);
    }
}

// Keeps the second half of the inverse, the B samples free of circular wrap-around.
void PartitionedConvolver::tailOut (int k, const float* acc, float* dest) noexcept
{
    Stage& st = stages[sz (k)];
    const int B = st.plan.blockSize;
    st.audioFft.inverse (acc, inverseBuffer.data());
    std::memcpy (dest, inverseBuffer.data() + B, sizeof (float) * sz (B));
}

void PartitionedConvolver::partitionStep (Slot& slot, int e, int ringEntry, std::array<AlignedBuffer, 2>& accs) noexcept
{
    Stage& st = stages[sz (tailStage)];
    const int F = st.plan.fftSize;
    for (int c = 0; c < channels; ++c)
    {
        const Path& path = slot.paths[sz (c)];
        if (e >= path.partitionCount[sz (tailStage)])
            continue;
        st.audioFft.multiplyAccumulate (st.spectrumRing[sz (c)].data() + sz (ringEntry) * sz (F),
                                        path.partitionSpectra[sz (tailStage)].data() + sz (e) * sz (F), accs[sz (c)].data());
    }
}

void PartitionedConvolver::resetSpread (Slot& slot) noexcept
{
    for (int c = 0; c < channels; ++c)
        slot.tailAccumulator[sz (c)].zero();
    slot.spreadDone = 0;
    slot.spreadRemainder = 0;
}

// Has to run before the chunk's finishChunk(), so that the last products are in the accumulator
// when the tail boundary reads it.
void PartitionedConvolver::spreadSteps (Slot& slot, int n) noexcept
{
    const int S = slot.spreadCount;
    if (S <= 0 || slot.spreadDone >= S)
        return;
    const Stage& tail = stages[sz (tailStage)];
    // Distributes S products evenly over B samples and carries the remainder, so exactly S are
    // done after B samples whatever the chunk sizes. With S = 40, B = 4096 and chunks of 128, four
    // chunks do 1, 1, 1 and 2 steps.
    const long long t = static_cast<long long> (S) * n + slot.spreadRemainder;
    slot.spreadRemainder = static_cast<int> (t % tail.plan.blockSize);
    const int steps = static_cast<int> (std::min<long long> (S - slot.spreadDone, t / tail.plan.blockSize));
    for (int s = 0; s < steps; ++s)
    {
        const int e = ++slot.spreadDone;
        partitionStep (slot, e, ringIndex (tailStage, tail.ringPos - e), slot.tailAccumulator);
    }
}

void PartitionedConvolver::steady (float* const* io, int pos, int end) noexcept
{
    Slot& slot = slots[sz (current)];
    while (pos < end)
    {
        const int n = std::min (end - pos, chunkLimit());
        if (slot.spreadCount > 0)
            spreadSteps (slot, n);
        pushChunk (io, pos, n);
        for (int c = 0; c < channels; ++c)
            slotChunkOutput (slot, c, n, io[c] + pos);
        finishChunk (n, false);
        pos += n;
    }
}

void PartitionedConvolver::process (float* const* io, int numSamples) noexcept
{
    if (! ready || io == nullptr || numSamples <= 0)
        return;
    int pos = 0;
    if (swapState.load (std::memory_order_acquire) == 1)
        enterSwap();
    // Only this thread leaves state 2, so a relaxed load will do. One call can pass through
    // warm-up, fade and steady playing; an IR that arrives meanwhile waits for the next call.
    while (pos < numSamples && swapState.load (std::memory_order_relaxed) == 2)
    {
        if (warming)
        {
            const int n = std::min ({ numSamples - pos, chunkLimit(), warmupCountdown });
            warmChunk (io, pos, n);
            pos += n;
            if (warmupCountdown == 0)
                finishWarmup();
        }
        else
        {
            const int n = std::min ({ numSamples - pos, chunkLimit(), fadeLength - fadePos });
            fadeChunk (io, pos, n);
            pos += n;
            if (fadePos >= fadeLength)
            {
                current = 1 - current;
                // Publishes `current` to the loader, which reads it after seeing 0.
                swapState.store (0, std::memory_order_release);
            }
        }
    }
    steady (io, pos, numSamples);
}

void PartitionedConvolver::enterSwap() noexcept
{
    fadeLength = configuredFade;
    fadePos = 0;
    Slot& next = slots[sz (1 - current)];
    int S = 0;
    if (tailStage >= 0 && (channels == 1 || next.pathCount >= 1))
    {
        const int Q = next.paths[0].partitionCount[sz (tailStage)];
        const int w = channels == 1 ? 1 : next.pathCount;
        if (spreadsTail (Q, stages[sz (tailStage)].plan.blockSize, w))
            S = Q - 1;
    }
    next.spreadCount = S;
    warming = newSpreadStarted = false;
    // Without spreading, the spare slot's outputs are computed at once from the newest spectra, at
    // ringPos - 1. The same holds before the first tail boundary, where the tail ring is still
    // empty: its output is zero and its spread counts as done.
    if (S == 0 || fresh)
    {
        for (int k = 0; k < stageCount; ++k)
        {
            if (k == tailStage && S > 0)
            {
                for (int c = 0; c < channels; ++c)
                    next.stageOutput[sz (k)][sz (c)].zero();
            }
            else
            {
                stageOutputNow (next, k, ringIndex (k, stages[sz (k)].ringPos - 1));
            }
        }
        if (S > 0)
        {
            resetSpread (next);
            next.spreadDone = S;
        }
    }
    else
    {
        // The tail of the new IR is too dear to compute at once, so the old IR plays on for one
        // tail block while the products are spread. That span holds exactly one tail boundary,
        // wherever it starts. The ring position is saved because ringPos moves on at that boundary
        // while the warm-up still counts back from the old place.
        warming = true;
        warmupCountdown = stages[sz (tailStage)].plan.blockSize;
        warmupDone = 0;
        warmupRemainder = 0;
        warmupRingPos = stages[sz (tailStage)].ringPos;
        for (int c = 0; c < channels; ++c)
            warmupAccumulator[sz (c)].zero();
    }
    swapState.store (2, std::memory_order_relaxed);
}

void PartitionedConvolver::warmChunk (float* const* io, int pos, int n) noexcept
{
    Slot& old = slots[sz (current)];
    Slot& next = slots[sz (1 - current)];
    const Stage& tail = stages[sz (tailStage)];
    const int B = tail.plan.blockSize;

    spreadSteps (old, n);
    const int S = next.spreadCount;
    const long long t = static_cast<long long> (S) * n + warmupRemainder;
    warmupRemainder = static_cast<int> (t % B);
    const int steps = static_cast<int> (std::min<long long> (S - warmupDone, t / B));
    for (int s = 0; s < steps; ++s)
    {
        const int e = ++warmupDone;
        partitionStep (next, e, ringIndex (tailStage, warmupRingPos - e), warmupAccumulator);
    }
    // After the boundary two sums run side by side for the new slot: the warm-up sum for the
    // current tail block and the regular one for the next.
    if (newSpreadStarted)
        spreadSteps (next, n);

    // Tested before finishChunk(), which sets the fill back to 0.
    const bool tailBoundary = tail.fill + n == B;
    pushChunk (io, pos, n);
    for (int c = 0; c < channels; ++c)
        slotChunkOutput (old, c, n, io[c] + pos);
    finishChunk (n, false);
    if (tailBoundary)
    {
        // stageBoundary() served the old slot alone, so the new slot's regular spread is started
        // here.
        resetSpread (next);
        newSpreadStarted = true;
    }
    warmupCountdown -= n;
}

void PartitionedConvolver::finishWarmup() noexcept
{
    Slot& next = slots[sz (1 - current)];
    for (int k = 0; k < stageCount; ++k)
    {
        if (k == tailStage)
        {
            // The boundary during the warm-up stored its spectrum at warmupRingPos; partition 0
            // with that entry completes the output for the tail block now playing. The smaller
            // stages are computed directly.
            partitionStep (next, 0, warmupRingPos, warmupAccumulator);
            for (int c = 0; c < channels; ++c)
                tailOut (k, warmupAccumulator[sz (c)].data(), next.stageOutput[sz (k)][sz (c)].data());
        }
        else
        {
            stageOutputNow (next, k, ringIndex (k, stages[sz (k)].ringPos - 1));
        }
    }
    warming = false;
    fadePos = 0;
}

void PartitionedConvolver::fadeChunk (float* const* io, int pos, int n) noexcept
{
    Slot& old = slots[sz (current)];
    Slot& next = slots[sz (1 - current)];
    pushChunk (io, pos, n);
    // The first fade sample has u = 0 and the last u = 1. The lower bound avoids a division by
    // zero for a fade of one sample.
    const float denom = static_cast<float> (std::max (fadeLength - 1, 1));
    for (int c = 0; c < channels; ++c)
    {
        float* yOld = chunkOld[sz (c)].data();
        float* yNew = chunkNew[sz (c)].data();
        slotChunkOutput (old, c, n, yOld);
        slotChunkOutput (next, c, n, yNew);
        float* out = io[c] + pos;
        for (int i = 0; i < n; ++i)
        {
            const float u = static_cast<float> (fadePos + i) / denom;
            // The weights s and 1 - s add up to 1, so equal outputs pass unchanged. A fade of 5
            // samples gives s = 0, 0.156, 0.5, 0.844 and 1.
            const float s = (3.0f - 2.0f * u) * u * u;
            out[i] = yOld[i] * (1.0f - s) + yNew[i] * s;
        }
    }
    // Both slots keep their spreads going and both are served at boundaries, so the new one can
    // play alone as soon as the fade ends.
    spreadSteps (old, n);
    spreadSteps (next, n);
    finishChunk (n, true);
    fadePos += n;
}
} // namespace dsp
