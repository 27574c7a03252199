#pragma once

#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"

#include <array>
#include <atomic>
#include <vector>

namespace dsp
{
// Zero-latency convolution of one or two channels with a long impulse response: a
// 128-tap direct head, up to three 128-sample partitions, up to seven of 512 samples and a
// uniformly partitioned tail of 4096-sample blocks, whose work is spread over its block
// period when it is long. Two IR slots: a
// loader thread fills the spare one and the audio thread swaps it in with a crossfade.
class PartitionedConvolver
{
public:
    static constexpr int headLength = 128;
    static constexpr int maxStages = 16;
    static constexpr int maxIrLengthLimit = 16777216; // 2^24
    // Partition products below which a tail is cheap enough to compute at its boundary
    // (in partition bins: 64 partitions of 2048).
    static constexpr long long spreadWork = 64LL * 2048;

    struct StagePlan
    {
        int blockSize = 0, partitions = 0, offset = 0, fftSize = 0;
    };

    // Whether a tail of this many partitions of blockSize, for this many IR paths, spreads
    // its products over the block period (and an IR swap then warms up for one block).
    static bool spreadsTail (int partitions, int blockSize, int paths) noexcept;

    // The stage layout for a maximum IR length: the number of stages (0 for up to 128
    // taps), or -1 when the length cannot be covered. Allocates nothing.
    static int planStages (int maxIrLength, std::array<StagePlan, maxStages>& plan) noexcept;

    PartitionedConvolver() = default;
    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    // Allocates everything; not concurrent with anything else.
    bool setup (int maxIrLength, int fadeLength, int channels);
    // Fills the spare slot from irs[0..channels); from one non-audio thread. False (and
    // nothing touched) when not ready, a swap is waiting or running, or pointers are missing.
    bool loadImpulse (const float* const* irs, int supplied, int length);
    // Forgets the input history (audio thread, or while audio is stopped).
    void clearState() noexcept;
    // Convolves the prepared number of channels in place; brings in a waiting IR.
    void process (float* const* io, int numSamples) noexcept;

    bool isReady() const noexcept { return ready; }
    bool isMono() const noexcept { return channels == 1; }
    int getChannels() const noexcept { return channels; }
    int getStageCount() const noexcept { return stageCount; }
    const StagePlan& getStage (int k) const noexcept { return stages[static_cast<std::size_t> (k)].plan; }
    int getTailStage() const noexcept { return tailStage; }
    int getConfiguredFade() const noexcept { return configuredFade; }
    // 0 steady, 1 an IR waiting in the spare slot, 2 swapping.
    int getSwapState() const noexcept { return swapState.load (std::memory_order_acquire); }
    bool isWarmingUp() const noexcept { return warming; }
    // Tail partitions of the playing IR whose products are spread over the block period.
    int getSpreadCount() const noexcept { return slots[static_cast<std::size_t> (current)].spreadCount; }

private:
    struct Stage
    {
        StagePlan plan;
        RealFft audioFft, loaderFft;
        std::array<AlignedBuffer, 2> inputWindow;  // 2B: previous block, block being filled
        std::array<AlignedBuffer, 2> spectrumRing; // P spectra of 2B
        int fill = 0, ringPos = 0;
    };

    struct Path
    {
        AlignedBuffer headTaps; // IR samples 0..127, stored reversed for the running dot product
        std::array<int, maxStages> partitionCount {};
        std::array<AlignedBuffer, maxStages> partitionSpectra;
    };

    struct Slot
    {
        int pathCount = 0;
        std::array<Path, 2> paths;
        std::array<std::array<AlignedBuffer, 2>, maxStages> stageOutput; // B floats
        int spreadCount = 0, spreadDone = 0, spreadRemainder = 0;
        std::array<AlignedBuffer, 2> tailAccumulator;
    };

    int chunkLimit() const noexcept;
    void pushChunk (float* const* io, int pos, int n) noexcept;
    void slotChunkOutput (const Slot& slot, int c, int n, float* dst) const noexcept;
    void finishChunk (int n, bool bothSlots) noexcept;
    void advance (int n, bool bothSlots) noexcept;
    void stageBoundary (int k, bool bothSlots) noexcept;
    void stageOutputNow (Slot& slot, int k, int ringEntry) noexcept;
    void tailOut (int k, const float* acc, float* dest) noexcept;
    void partitionStep (Slot& slot, int e, int ringEntry, std::array<AlignedBuffer, 2>& accs) noexcept;
    void resetSpread (Slot& slot) noexcept;
    void spreadSteps (Slot& slot, int n) noexcept;
    void steady (float* const* io, int pos, int end) noexcept;
    void enterSwap() noexcept;
    void warmChunk (float* const* io, int pos, int n) noexcept;
    void finishWarmup() noexcept;
    void fadeChunk (float* const* io, int pos, int n) noexcept;
    int ringIndex (int k, int entry) const noexcept;
    int startFill (int k) const noexcept;

    int channels = 1;
    int stageCount = 0;
    std::vector<Stage> stages;
    int tailStage = -1;
    std::array<Slot, 2> slots;
    int current = 0;

    std::atomic<int> swapState { 0 };
    int fadeLength = 1, configuredFade = 1, fadePos = 0;
    bool warming = false, newSpreadStarted = false;
    int warmupCountdown = 0, warmupDone = 0, warmupRemainder = 0, warmupRingPos = 0;
    std::array<AlignedBuffer, 2> warmupAccumulator;
    bool fresh = true;
    bool ready = false;

    // Head history per channel: the previous 127 inputs followed by the current chunk.
    std::array<AlignedBuffer, 2> headLine;
    std::array<AlignedBuffer, 2> chunkIn, chunkOld, chunkNew;
    AlignedBuffer accumulator, inverseBuffer; // audio thread
    AlignedBuffer loaderBuffer;               // loader only
};
} // namespace dsp
