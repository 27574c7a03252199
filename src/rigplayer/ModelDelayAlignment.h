#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvanel::neural
{
class NeuralStage;
}

namespace corvanel::rigplayer
{
// Per model of the model list: delay of its clean path, polarity and two allpass coefficients
// (1 = pass-through). Written whole before it is published; never changed after.
struct ModelAlignTable
{
    static constexpr int delayCapacity = 2048;

    explicit ModelAlignTable(int entries);

    int capacity() const noexcept { return static_cast<int>(delays.size()); }

    std::vector<int32_t> delays;
    std::vector<uint8_t> invert;
    std::vector<std::array<float, 2>> allpass;
};

// Publishes alignment tables to the audio thread by pointer exchange; a replaced table waits,
// stamped with the player's epoch, until the audio thread has begun a later block.
class AlignmentPublisher
{
public:
    AlignmentPublisher() = default;
    ~AlignmentPublisher();
    AlignmentPublisher(const AlignmentPublisher&) = delete;
    AlignmentPublisher& operator=(const AlignmentPublisher&) = delete;

    // Audio thread: load once per block.
    const ModelAlignTable* current() const noexcept { return published.load(std::memory_order_acquire); }
    // Message thread.
    const ModelAlignTable* owned() const noexcept { return live.get(); }
    void publish(std::unique_ptr<ModelAlignTable> table, const std::atomic<uint64_t>& epoch);
    void collect(uint64_t epoch);
    size_t retiredCount() const noexcept { return retired.size(); }

private:
    struct Retired
    {
        std::unique_ptr<ModelAlignTable> table;
        uint64_t stamp = 0;
    };
    std::atomic<const ModelAlignTable*> published { nullptr };
    std::unique_ptr<ModelAlignTable> live;
    std::vector<Retired> retired;
};

// Allpass coefficient of a clean-match corner; 1 (off) for corners outside the usable range.
float allpassCoefficient(double cornerHz, double processingRate) noexcept;

// Capacity of the player's latency delay lines at a rate.
int reportedLatency(double rate) noexcept;

// Samples a freshly switched-in stage needs before it may be heard.
int64_t stageLatency(const neural::NeuralStage& stage, double processingRate, int maxBlock) noexcept;
} // namespace corvanel::rigplayer
