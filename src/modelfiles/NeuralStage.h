#pragma once

#include "modelfiles/RateResampler.h"
#include "neural/DSP.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvanel::neural
{
// One capture, built off the audio thread: one model per channel, level gain and resampling
// between the host rate and the model's rate.
struct NeuralInstance
{
    std::unique_ptr<::neural::DSP> models[2];
    std::shared_ptr<const std::vector<uint8_t>> bytes; // kept only while slot 1 is empty
    const std::atomic<bool>* applyLevel = nullptr;
    std::atomic<int64_t>* tailCounter = nullptr;
    std::atomic<int64_t>* flushCounter = nullptr;
    bool ready = false;
    float levelGain = 1.0f;
    double modelRate = 48000.0;
    double loudness = 0.0;
    bool hasLoudness = false;
    int32_t receptiveField = 0;
    double hostRate = 48000.0;
    int32_t blockSize = 512;
    bool resampling = false;
    double processingRate = 48000.0;
    int32_t latency = 0;
    int32_t modelBlock = 0;
    int32_t settleLength = 0;
    int32_t extraSettle = 0;
    bool isLstm = false;
    int32_t fingerprint = 1;
    int32_t remainingTail[2] = { 0, 0 };
    bool active[2] = { false, false };
    std::vector<float> scratch;
    struct Channel
    {
        RateResampler down, up;
        std::vector<float> modelInput, modelOutput;
    } channels[2];

    int modelCount() const { return (models[0] ? 1 : 0) + (models[1] ? 1 : 0); }
};

// Plays one model slot on the audio thread. Instances are published by one atomic pointer swap
// and retired ones are freed only after the audio thread has begun a later block.
class NeuralStage
{
public:
    NeuralStage();
    ~NeuralStage();

    NeuralStage(const NeuralStage&) = delete;
    NeuralStage& operator=(const NeuralStage&) = delete;

    // Owner thread, while the audio thread does not process this stage.
    void prepare(double rate, int blockSize);
    void prepare(double rate, int blockSize, int channels);

    // Worker thread: null when the bytes give no playable capture.
    static std::unique_ptr<NeuralInstance> buildInstance(std::shared_ptr<const std::vector<uint8_t>> bytes, double rate,
                                                         int blockSize, float levelDb, int channels, int fastStart);
    bool loadNow(const void* bytes, size_t size, float levelDb);
    bool install(std::unique_ptr<NeuralInstance> instance);
    bool clear();
    bool publishPending();
    void flushTails();

    // Audio thread, in place. False for bad arguments or an instance that cannot play them.
    bool process(float* const* channels, int numChannels, int numSamples, bool applyLevel);

    int latencySamples() const;
    double modelSampleRate() const;
    int receptiveField() const;
    int fingerprint() const;
    int64_t tailSamplesFed() const;
    int64_t flushSamplesFed() const;
    bool hasPending() const;

    struct ResampleInfo
    {
        double modelRate;
        bool resample;
        int latency;
    };
    static ResampleInfo resampleInfo(double hostRate, double modelRate);
    static int latencyAt48k(double hostRate);

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace corvanel::neural
