/*
 * Hands alignment tables to the audio thread and supplies the filter and latency figures that go
 * with them. publish() swaps the pointer, then retires the old table under the epoch read
 * afterwards; collect() frees it once a larger epoch is passed in. Both change the retired list
 * without a lock, so they belong on one thread.
 */
#include "rigplayer/ModelDelayAlignment.h"

#include "modelfiles/NeuralStage.h"

#include <cmath>

namespace corvanel::rigplayer
{
ModelAlignTable::ModelAlignTable(int entries)
    : delays(static_cast<size_t>(std::max(entries, 0)), 0),
      invert(static_cast<size_t>(std::max(entries, 0)), 0),
      allpass(static_cast<size_t>(std::max(entries, 0)), std::array<float, 2> { 1.0f, 1.0f })
{
}

AlignmentPublisher::~AlignmentPublisher() { published.store(nullptr); }

void AlignmentPublisher::publish(std::unique_ptr<ModelAlignTable> table, const std::atomic<uint64_t>& epoch)
{
    published.store(table.get(), std::memory_order_seq_cst);
    // Stamped after the exchange: a block that may still read the old table began at or before this epoch.
    const uint64_t stamp = epoch.load(std::memory_order_seq_cst);
    if (live)
        retired.push_back({ std::move(live), stamp });
    live = std::move(table);
}

void AlignmentPublisher::collect(uint64_t epoch)
{
    // Stamp 7 survives epoch 7 and is freed at epoch 8; survivors are packed to the front.
    size_t kept = 0;
    for (size_t i = 0; i < retired.size(); ++i)
        if (retired[i].stamp >= epoch)
            retired[kept++] = std::move(retired[i]);
    retired.resize(kept);
}

float allpassCoefficient(double cornerHz, double rate) noexcept
{
    // Written as negations so that NaN also gives 1.
    if (! (cornerHz > 0.0) || ! (rate > 0.0) || ! (cornerHz < 0.49 * rate))
        return 1.0f;
    const double t = std::tan(3.14159265358979323846 * cornerHz / rate);
    return static_cast<float>((t - 1.0) / (t + 1.0));
}

int reportedLatency(double rate) noexcept
{
    if (! (rate > 0.0 && rate <= 3000000.0))
        rate = 48000.0;
    // 48000 Hz gives 64.0003, rounded to 64, plus 1: 65.
    return static_cast<int>(std::lround(rate * 32.0 / 47999.5 + 32.0)) + 1;
}

int64_t stageLatency(const neural::NeuralStage& stage, double processingRate, int maxBlock) noexcept
{
    const int field = stage.receptiveField();
    if (field <= 0)
        return 0;
    const double modelRate = stage.modelSampleRate();
    const double r = processingRate > 0.0 && modelRate > 0.0 ? processingRate / modelRate : 1.0;
    // A field of 100 model samples at twice the model rate counts as 200.
    return static_cast<int64_t>(std::ceil(field * r)) + stage.latencySamples() + maxBlock;
}
} // namespace corvanel::rigplayer
