#pragma once

// Double-precision tools of the cabinet synthesis. The FFT here is deliberately
// the synthesis' own (plain radix-2, twiddles by recurrence): the sound of every
// factory cabinet depends on its exact rounding, so it must not follow changes
// of the audio path's FFTs.

#include <complex>
#include <string_view>
#include <vector>

namespace cabir::synth
{

using Spectrum = std::vector<std::complex<double>>;

// Normalised so that a0 = 1: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    bool operator== (const Biquad&) const = default;
};

// In-place radix-2 transform of a power-of-two length (other lengths are left
// untouched); the inverse divides by N.
void fft (Spectrum& x, bool inverse);

// Minimum-phase spectrum of N bins from magnitudes of bins 0..N/2 (real cepstrum).
Spectrum minimumPhase (const std::vector<double>& magnitude, size_t n);

// Cookbook biquad: "hp", "lp", "peak", "lowshelf", "highshelf"; other names give the identity.
Biquad designBiquad (std::string_view type, double f, double Q, double gainDb, double sampleRate);

std::complex<double> biquadResponse (const Biquad& b, double f, double sampleRate);

} // namespace cabir::synth
