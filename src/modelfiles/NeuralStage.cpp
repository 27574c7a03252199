#include "modelfiles/NeuralStage.h"

#include "modelfiles/ModelLoading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace corvanel::neural
{
namespace
{
constexpr int kRetireSlots = 64;
constexpr long long kMaxBlock = 1073741815;

// Flushes denormals to zero for the scope of one audio block.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#endif
};

double effectiveRate(double rate) { return rate <= 0.0 ? 48000.0 : rate; }

void runChannel(NeuralInstance& inst, int c, float* buffer, int n, float gain)
{
    auto& ch = inst.channels[c];
    auto& model = *inst.models[c];
    float* in = ch.modelInput.data();
    float* out = ch.modelOutput.data();
    if (!inst.resampling)
    {
        std::copy(buffer, buffer + n, in);
        model.process(&in, &out, n);
        for (int i = 0; i < n; ++i)
            buffer[i] = out[i] * gain;
        return;
    }
    ch.down.push(buffer, n);
    const int m = ch.down.pull(in, inst.modelBlock);
    if (m > 0)
    {
        model.process(&in, &out, m);
        ch.up.push(out, m);
    }
    const int got = ch.up.pull(buffer, n);
    std::fill(buffer + got, buffer + n, 0.0f);
    for (int i = 0; i < n; ++i)
        buffer[i] *= gain;
}

// Silence through channel c in block-size chunks; the output is discarded.
void feedSilence(NeuralInstance& inst, int c, long long length, std::atomic<int64_t>* counter)
{
    const int block = std::max(inst.blockSize, 1);
    while (length > 0)
    {
        const int n = static_cast<int>(std::min<long long>(length, block));
        std::fill(inst.scratch.begin(), inst.scratch.begin() + n, 0.0f);
        runChannel(inst, c, inst.scratch.data(), n, 1.0f);
        if (counter != nullptr)
            counter->fetch_add(n);
        length -= n;
    }
}

void flushInstance(NeuralInstance& inst)
{
    if (!inst.ready)
        return;
    for (int c = 0; c < 2; ++c)
    {
        if (!inst.models[c])
            continue;
        const long long length = inst.isLstm ? (inst.active[c] ? inst.settleLength : 0) : inst.remainingTail[c];
        feedSilence(inst, c, length, inst.flushCounter);
        for (auto* r : { &inst.channels[c].down, &inst.channels[c].up })
            if (r->ready() && r->historyCount() >= 64)
                r->settle();
        inst.remainingTail[c] = 0;
        inst.active[c] = inst.isLstm;
    }
}

bool playable(const ::neural::DSP* model)
{
    return model != nullptr && model->in_channels() == 1 && model->out_channels() == 1;
}

void prepareInstance(NeuralInstance& inst, double rate, int blockSize, int channels)
{
    inst.ready = false;
    if (channels >= 2 && !inst.models[1])
    {
        if (!inst.bytes)
            return;
        std::unique_ptr<::neural::DSP> created[2];
        ModelSummary summary;
        try
        {
            if (loadModels(inst.bytes->data(), inst.bytes->size(), 1, created, summary) != 1 || !playable(created[0].get()))
                return;
        }
        catch (const std::exception&)
        {
            return;
        }
        inst.models[1] = std::move(created[0]);
        inst.bytes.reset();
    }

    blockSize = std::max(blockSize, 1);
    inst.hostRate = rate;
    inst.blockSize = blockSize;
    const double m = effectiveRate(inst.modelRate);
    inst.processingRate = m;
    inst.resampling = std::fabs(rate - m) > 0.5;
    inst.latency = inst.resampling ? static_cast<int32_t>(std::lround(rate * 32.0 / m + 32.0)) : 0;
    const double modelBlock = (inst.resampling ? std::ceil(blockSize * m / rate) : double(blockSize)) + 16.0;
    if (!(modelBlock >= 1.0 && modelBlock <= double(kMaxBlock)) || blockSize > kMaxBlock)
        return;
    inst.modelBlock = static_cast<int32_t>(modelBlock);
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = inst.channels[c];
        if (!inst.models[c])
            continue;
        if (inst.resampling)
        {
            ch.down.setup(rate, m, 2 * blockSize + 16);
            ch.up.setup(m, rate, 2 * inst.modelBlock + 16);
        }
        ch.modelInput.assign(static_cast<size_t>(inst.modelBlock), 0.0f);
        ch.modelOutput.assign(static_cast<size_t>(inst.modelBlock), 0.0f);
    }
    double s = inst.receptiveField;
    if (inst.isLstm)
        s = std::max(s, m * 0.5);
    s += inst.extraSettle;
    if (inst.resampling)
        s = std::ceil(rate / m * (s + 64.0)) + 64.0;
    inst.settleLength = s < 1.0 ? 0 : static_cast<int32_t>(std::min(s, 2147483646.0));
    for (int c = 0; c < 2; ++c)
        inst.remainingTail[c] = inst.active[c] ? inst.settleLength : 0;
    inst.scratch.assign(static_cast<size_t>(blockSize), 0.0f);

    for (auto& model : inst.models)
    {
        if (!model)
            continue;
        model->reset(m, inst.modelBlock);
        if (model->warm_up_length() == 0 || !model->warm_up_on_reset())
        {
            std::vector<float> zeros(static_cast<size_t>(inst.modelBlock), 0.0f), out(zeros.size());
            float* in = zeros.data();
            float* o = out.data();
            model->process(&in, &o, inst.modelBlock);
        }
    }
    inst.ready = true;
    flushInstance(inst);
}
} // namespace

struct NeuralStage::State
{
    // Published info, copied from the live instance.
    int32_t receptiveField = 0;
    int32_t fingerprint = 0;
    double modelRate = 0.0;
    double loudness = 0.0;
    bool hasLoudness = false;

    std::atomic<bool> applyLevel { true };
    std::atomic<int64_t> tailSamplesFed { 0 };
    std::atomic<int64_t> flushSamplesFed { 0 };

    double liveRate = 48000.0;
    int32_t liveBlock = 512;
    std::atomic<int32_t> liveChannels { 2 };
    std::atomic<NeuralInstance*> live { nullptr };
    std::atomic<uint64_t> blockCounter { 0 };
    std::atomic<int32_t> liveLatency { 0 };

    struct Retired
    {
        std::unique_ptr<NeuralInstance> instance;
        uint64_t stamp = 0;
    } retired[kRetireSlots];
    int retiredCount = 0;

    bool publishPending = false;
    std::unique_ptr<NeuralInstance> pending;

    double buildRate = 48000.0;
    int32_t buildBlock = 512;
    int32_t buildChannels = 2;

    void attach(NeuralInstance& inst)
    {
        inst.applyLevel = &applyLevel;
        inst.tailCounter = &tailSamplesFed;
        inst.flushCounter = &flushSamplesFed;
    }

    void freeRetired()
    {
        const uint64_t now = blockCounter.load();
        int kept = 0;
        for (int i = 0; i < retiredCount; ++i)
        {
            if (retired[i].stamp < now)
                retired[i].instance.reset();
            else
            {
                if (kept != i)
                    retired[kept] = std::move(retired[i]);
                ++kept;
            }
        }
        retiredCount = kept;
    }

    void retire(NeuralInstance* old)
    {
        if (old == nullptr)
            return;
        retired[retiredCount].instance.reset(old);
        retired[retiredCount].stamp = blockCounter.load();
        ++retiredCount;
    }

    void publishInfo(const NeuralInstance* inst)
    {
        receptiveField = inst ? inst->receptiveField : 0;
        fingerprint = inst ? inst->fingerprint : 0;
        modelRate = inst ? inst->modelRate : 0.0;
        loudness = inst ? inst->loudness : 0.0;
        hasLoudness = inst ? inst->hasLoudness : false;
    }
};

NeuralStage::NeuralStage() : state(std::make_unique<State>()) {}

NeuralStage::~NeuralStage()
{
    delete state->live.exchange(nullptr);
}

void NeuralStage::prepare(double rate, int blockSize) { prepare(rate, blockSize, 2); }

void NeuralStage::prepare(double rate, int blockSize, int channels)
{
    auto& s = *state;
    blockSize = std::max(blockSize, 1);
    channels = channels == 1 ? 1 : 2;
    s.buildRate = rate;
    s.buildBlock = blockSize;
    s.buildChannels = channels;
    if (s.pending)
        prepareInstance(*s.pending, rate, blockSize, channels);
    s.liveRate = rate;
    s.liveBlock = blockSize;
    s.liveChannels = channels;
    if (NeuralInstance* live = s.live.load())
    {
        prepareInstance(*live, rate, blockSize, channels);
        s.liveLatency = live->ready ? live->latency : 0;
    }
    publishPending();
}

std::unique_ptr<NeuralInstance> NeuralStage::buildInstance(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                           double rate, int blockSize, float levelDb, int channels,
                                                           int fastStart)
{
    if (!bytes)
        return nullptr;
    auto inst = std::make_unique<NeuralInstance>();
    ModelSummary summary;
    int created = 0;
    try
    {
        created = loadModels(bytes->data(), bytes->size(), channels == 1 ? 1 : 2, inst->models, summary);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    if (!playable(inst->models[0].get()) || (created == 2 && !playable(inst->models[1].get())))
        return nullptr;
    const double modelRate = effectiveRate(inst->models[0]->expected_sample_rate());
    if (std::fabs(modelRate - 48000.0) > 0.5)
        return nullptr;
    if (created == 1)
        inst->bytes = std::move(bytes);

    const auto& model = *inst->models[0];
    inst->hasLoudness = model.has_loudness();
    inst->loudness = inst->hasLoudness ? model.loudness() : 0.0;
    const double gainDb = inst->hasLoudness ? levelDb - 18.0 - inst->loudness : double(levelDb);
    inst->levelGain = static_cast<float>(std::pow(10.0, gainDb * 0.05));
    inst->modelRate = modelRate;
    inst->receptiveField = std::max(summary.receptiveField, model.warm_up_length());
    inst->extraSettle = summary.extraSettle;
    inst->isLstm = summary.isLstm;
    inst->fingerprint = summary.fingerprint;

    if (fastStart == 1 && !inst->isLstm)
    {
        for (auto& m : inst->models)
            if (m)
                m->set_warm_up_on_reset(false);
        prepareInstance(*inst, rate, std::max(blockSize, 1), created);
        for (auto& m : inst->models)
            if (m)
                m->set_warm_up_on_reset(true);
    }
    else
        prepareInstance(*inst, rate, blockSize, created);
    return inst->ready ? std::move(inst) : nullptr;
}

bool NeuralStage::loadNow(const void* bytes, size_t size, float levelDb)
{
    if (bytes == nullptr && size > 0)
        return false;
    const auto* b = static_cast<const uint8_t*>(bytes);
    auto shared = std::make_shared<const std::vector<uint8_t>>(b, b + size);
    const auto& s = *state;
    return install(buildInstance(std::move(shared), s.buildRate, s.buildBlock, levelDb, s.buildChannels, 0));
}

bool NeuralStage::install(std::unique_ptr<NeuralInstance> instance)
{
    if (!instance)
        return false;
    auto& s = *state;
    s.attach(*instance);
    if (instance->hostRate != s.buildRate || instance->blockSize != s.buildBlock
        || instance->modelCount() < s.buildChannels || !instance->ready)
        prepareInstance(*instance, s.buildRate, s.buildBlock, s.buildChannels);
    if (!instance->ready)
        return false;
    s.pending = std::move(instance);
    s.publishPending = true;
    publishPending();
    return true;
}

bool NeuralStage::clear()
{
    auto& s = *state;
    s.pending.reset();
    s.publishPending = true;
    return publishPending();
}

bool NeuralStage::publishPending()
{
    auto& s = *state;
    s.freeRetired();
    if (!s.publishPending)
        return true;
    // Outstanding instances are the live one and those retired; the retire list must keep room
    // for the one an instance publication displaces.
    const bool hasLive = s.live.load() != nullptr;
    const int outstanding = s.retiredCount + (s.pending && hasLive ? 1 : 0);
    if (hasLive && outstanding >= kRetireSlots)
        return false;
    NeuralInstance* incoming = s.pending.release();
    NeuralInstance* old = s.live.exchange(incoming);
    s.liveLatency = incoming ? incoming->latency : 0;
    s.retire(old);
    s.publishInfo(incoming);
    s.publishPending = false;
    return true;
}

void NeuralStage::flushTails()
{
    if (NeuralInstance* live = state->live.load())
        flushInstance(*live);
}

bool NeuralStage::process(float* const* channels, int numChannels, int numSamples, bool applyLevel)
{
    auto& s = *state;
    if ((channels == nullptr && numChannels > 0 && numSamples > 0) || numChannels < 0 || numSamples < 0
        || numChannels > s.liveChannels.load(std::memory_order_relaxed))
        return false;
    s.applyLevel.store(applyLevel, std::memory_order_relaxed);
    s.blockCounter.fetch_add(1);
    NeuralInstance* inst = s.live.load();
    if (inst == nullptr)
        return true;
    if (!inst->ready || numChannels > 2 || (numChannels == 2 && !inst->models[1]))
        return false;
    if (numSamples == 0)
        return true;

    ScopedFlushDenormals noDenormals;
    const float gain = applyLevel ? inst->levelGain : 1.0f;
    const int block = std::max(inst->blockSize, 1);
    for (int offset = 0; offset < numSamples; offset += block)
    {
        const int n = std::min(block, numSamples - offset);
        for (int c = 0; c < 2; ++c)
        {
            if (!inst->models[c])
                continue;
            if (c < numChannels)
            {
                runChannel(*inst, c, channels[c] + offset, n, gain);
                inst->remainingTail[c] = inst->settleLength;
                inst->active[c] = true;
            }
            else if (inst->remainingTail[c] > 0)
            {
                const int k = std::min(inst->remainingTail[c], n);
                feedSilence(*inst, c, k, inst->tailCounter);
                inst->remainingTail[c] -= k;
                if (inst->remainingTail[c] == 0 && !inst->isLstm)
                    inst->active[c] = false;
            }
        }
    }
    return true;
}

int NeuralStage::latencySamples() const { return state->liveLatency.load(); }
double NeuralStage::modelSampleRate() const { return state->modelRate; }
int NeuralStage::receptiveField() const { return state->receptiveField; }
int NeuralStage::fingerprint() const { return state->fingerprint; }
int64_t NeuralStage::tailSamplesFed() const { return state->tailSamplesFed.load(); }
int64_t NeuralStage::flushSamplesFed() const { return state->flushSamplesFed.load(); }
bool NeuralStage::hasPending() const { return state->publishPending; }

NeuralStage::ResampleInfo NeuralStage::resampleInfo(double hostRate, double modelRate)
{
    ResampleInfo info;
    info.modelRate = effectiveRate(modelRate);
    info.resample = std::fabs(hostRate - info.modelRate) > 0.5;
    info.latency = info.resample ? static_cast<int>(std::lround(32.0 + hostRate * 32.0 / info.modelRate)) : 0;
    return info;
}

int NeuralStage::latencyAt48k(double hostRate) { return static_cast<int>(std::lround(hostRate * 32.0 / 47999.5 + 32.0)); }
} // namespace corvanel::neural
