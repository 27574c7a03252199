#pragma once

#include <array>
#include <atomic>

namespace dunmere::core
{
// Min/max columns of the dry input and of the processed output, the output scaled to the input's
// smoothed level so that shapes, not the amplifier's gain, are compared. Written on the audio
// thread only; a reader polls `published` and reads the columns behind `writeColumn`.
struct EnvelopeHistory
{
    static constexpr int capacity = 4096;

    std::array<float, capacity> inMin {}, inMax {}, outMin {}, outMax {};
    int samplesPerColumn = 240;
    int columns = 640;
    double sampleRate = 48000.0;
    int writeColumn = 0;
    int filled = 0;
    double inSquares = 0.0, outSquares = 0.0;
    float inLevel = 0.0f, outLevel = 0.0f;
    float gain = 1.0f;
    float smoothing = 0.99f;
    std::atomic<int> published { 0 };

    void push(const float* input, const float* output, int numSamples) noexcept;
};
} // namespace dunmere::core
