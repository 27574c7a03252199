#pragma once

// Synthetic test signals for the tuner tests: plucked-string-like tones with stiff-string
// partials, per-partial decay and a little noise.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tunertest
{
inline double midiToHz (double note, double reference = 440.0)
{
    return reference * std::pow (2.0, (note - 69.0) / 12.0);
}

// Deterministic uniform noise in [-1, 1).
struct Noise
{
    std::uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};

struct Pluck
{
    double f0 = 110.0;          // Hz of the (virtual) harmonic fundamental
    double inharmonicity = 1e-4; // B in f_k = k f0 sqrt(1 + B k^2)
    double amplitude = 0.3;
    double decay = 1.5;          // nepers per second of the fundamental
    double decayPerPartial = 0.4; // extra nepers per second per partial number
    int partials = 24;
    double secondHarmonicGain = 1.0; // scales partial 2
    double phaseSeed = 0.3;
};

// Adds a pluck starting at sample `start` to out (samples before start get nothing).
inline void addPluck (std::vector<float>& out, double rate, const Pluck& p, long start = 0)
{
    for (int k = 1; k <= p.partials; ++k)
    {
        const double fk = k * p.f0 * std::sqrt (1.0 + p.inharmonicity * k * k);
        if (fk >= 0.45 * rate)
            break;
        double a = p.amplitude / k;
        if (k == 2)
            a *= p.secondHarmonicGain;
        const double alpha = p.decay + p.decayPerPartial * (k - 1);
        const double phase = p.phaseSeed * k * k;
        const double w = 2.0 * std::numbers::pi * fk / rate;
        for (size_t i = (size_t) std::max (0L, start); i < out.size(); ++i)
        {
            const double t = (double) ((long) i - start);
            out[i] += (float) (a * std::exp (-alpha * t / rate) * std::sin (w * t + phase));
        }
    }
}

inline void addNoise (std::vector<float>& out, float level, std::uint32_t seed = 777)
{
    Noise n { seed };
    for (auto& s : out)
        s += level * n.next();
}

inline void addSine (std::vector<float>& out, double rate, double hz, double amplitude, double phase = 0.0)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += (float) (amplitude * std::sin (w * (double) i + phase));
}
} // namespace tunertest
