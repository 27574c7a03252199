#pragma once

namespace dsp
{
// One filter section H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// A first-order section has b2 = a2 = 0.
struct BiquadCoefs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct PolePair
{
    double a1 = 0.0, a2 = 0.0;
};

struct ShelfTerms
{
    double Wa = 0.0, Wb = 0.0, a0raw = 0.0, A2s = 0.0, B2s = 0.0;
};

struct CutSections
{
    BiquadCoefs sections[4];
    int count = 1;
};

// Matched design: poles by impulse invariance, zeros chosen so that the magnitude matches
// the analogue prototype at DC, Nyquist and one or two more frequencies. Double precision,
// never per sample.
PolePair matchedPoles (double w0, double q) noexcept;
BiquadCoefs matchedPeak (double freqHz, double sampleRate, double q, double gain) noexcept;
BiquadCoefs matchedPeakDb (double freqHz, double sampleRate, double q, double gainDb) noexcept;
// x: corner as a fraction of the Nyquist frequency; gain linear.
ShelfTerms matchedShelfTerms (double x, double gain) noexcept;
BiquadCoefs matchedHighShelf (double x, double gain) noexcept;
BiquadCoefs matchedLowShelf (double x, double gain) noexcept;
BiquadCoefs matchedLowPass1 (double cutoffHz, double sampleRate) noexcept;
BiquadCoefs bilinearHighPass1 (double cutoffHz, double sampleRate) noexcept;
BiquadCoefs matchedPass2 (bool highPass, double freqHz, double sampleRate, double q) noexcept;
// Butterworth cut of 6, 12, 18, 24 or 48 dB per octave (other slopes act as 12); the
// frequency is clamped into [10 Hz, 0.49 fs].
CutSections designCutSections (bool highPass, double freqHz, double sampleRate, int slopeDbPerOctave) noexcept;
} // namespace dsp
