#pragma once

namespace dsp
{
// Linear trapezoidal state-variable filter for up to 16 channels sharing one coefficient set.
// Coefficients are designed in double; the two integrator states per channel are floats.
struct StateVariableFilter
{
    enum Type
    {
        bell = 0,
        lowShelf = 1,
        highShelf = 2,
        highPass = 3,
        lowPass = 4,
        bandPass = 5,
        notch = 6,
        allPass = 7,
        passThrough = 8
    };

    static constexpr int maxChannels = 16;

    double sampleRate = 44100.0;
    int channels = 1;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    float ic1[maxChannels] {};
    float ic2[maxChannels] {};

    void init (double rate, int numChannels) noexcept;
    void clearState() noexcept;
    void design (int type, double freqHz, double q, double gainDb) noexcept;

    float tick (int channel, float x) noexcept
    {
        const double v3 = (double) x - ic2[channel];
        const double v1 = a1 * ic1[channel] + a2 * v3;
        const double v2 = ic2[channel] + a2 * ic1[channel] + a3 * v3;
        ic1[channel] = (float) (2.0 * v1 - ic1[channel]);
        ic2[channel] = (float) (2.0 * v2 - ic2[channel]);
        return (float) (m0 * x + m1 * v1 + m2 * v2);
    }

    void flush() noexcept;
    void guardNonFinite() noexcept;
    bool isClear() const noexcept;
};
} // namespace dsp
