/*
 * Designs filter sections whose leading denominator coefficient is 1. Peaks and second-order
 * passes take their poles from matchedPoles, then solve the numerator so the magnitude is right at
 * chosen frequencies. That solving works on squared magnitudes, and square roots recover the
 * coefficients. Shelves fit numerator and denominator together, and designCutSections cascades
 * first- and second-order passes into steeper cuts.
 */
#include "dsp/BiquadDesign.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
namespace
{
constexpr double pi = 3.141592653589793;

// The denominator's squared magnitude at w0 is A0 * phi0 + A1 * phi1 + 4 * phi0 * phi1 * A2. A0 is
// its value at DC and A1 at Nyquist.
struct DenominatorTerms
{
    double A0, A1, A2, phi0, phi1;
};

DenominatorTerms denominatorTerms (PolePair p, double w0) noexcept
{
    const double s = std::sin (w0 / 2.0);
    const double phi1 = s * s;
    return { (1.0 + p.a1 + p.a2) * (1.0 + p.a1 + p.a2), (1.0 - p.a1 + p.a2) * (1.0 - p.a1 + p.a2), -4.0 * p.a2, 1.0 - phi1, phi1 };
}

// At a gain of exactly 1 matchedShelfTerms would divide 0 by 0, so gains that close are nudged to
// 1.00001.
double nearOneReplaced (double gain) noexcept
{
    return std::abs (gain - 1.0) <= 1e-6 ? 1.00001 : gain;
}
} // namespace

PolePair matchedPoles (double w0, double q) noexcept
{
    const double zeta = 1.0 / (2.0 * q);
    const double e = std::exp (-zeta * w0);
    // A q below 0.5 makes zeta exceed 1: the poles become real and cosh replaces cos, which also
    // keeps the square root's argument from going negative.
    const double c = zeta <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - zeta * zeta)) : std::cosh (w0 * std::sqrt (zeta * zeta - 1.0));
    return { -2.0 * e * c, std::exp (-2.0 * zeta * w0) };
}

BiquadCoefs matchedPeak (double f, double fs, double q, double G) noexcept
{
    if (G > 0.0 && G < 1.0)
    {
        // A cut is the exact inverse of the boost by 1/G.
        const BiquadCoefs b = matchedPeak (f, fs, q, 1.0 / G);
        // Swapping numerator and denominator inverts the filter, and dividing by b0 restores the
        // leading 1. A G of 0.5 reuses the design for 2, so the recursion is one level deep.
        return { 1.0 / b.b0, b.a1 / b.b0, b.a2 / b.b0, b.b1 / b.b0, b.b2 / b.b0 };
    }
    const double w0 = 2.0 * pi * f / fs;
    const PolePair p = matchedPoles (w0, q);
    const auto [A0, A1, A2, phi0, phi1] = denominatorTerms (p, w0);
    const double G2 = G * G;
    // R2 is the denominator's slope at w0 times G2. Giving the numerator that slope makes the gain
    // level off at G there, while DC stays at 1. With G = 1 the result is B1 = A1 and B2 = A2, a
    // flat response.
    const double R2 = G2 * ((phi0 - phi1) * 4.0 * A2 + (A1 - A0));
    const double B2 = ((A0 * phi0 + A1 * phi1 + 4.0 * phi0 * phi1 * A2) * G2 - R2 * phi1 - A0) / (4.0 * phi1 * phi1);
    const double B1 = (phi1 - phi0) * 4.0 * B2 + R2 + A0;
    const double r0 = std::sqrt (std::max (A0, 0.0));
    const double r1 = std::sqrt (std::max (B1, 0.0));
    const double W = (r0 + r1) / 2.0;
    BiquadCoefs c;
    // W equals b0 + b2 and W * W + B2 equals (b0 - b2) squared, so their roots separate the two.
    // The clamps stop a negative argument from turning into NaN.
    c.b0 = (W + std::sqrt (std::max (W * W + B2, 0.0))) / 2.0;
    c.b1 = (r0 - r1) / 2.0;
    c.b2 = c.b0 == 0.0 ? 0.0 : -B2 / (4.0 * c.b0);
    c.a1 = p.a1;
    c.a2 = p.a2;
    return c;
}

BiquadCoefs matchedPeakDb (double f, double fs, double q, double gainDb) noexcept
{
    return matchedPeak (f, fs, q, std::pow (10.0, gainDb / 20.0));
}

ShelfTerms matchedShelfTerms (double x, double G) noexcept
{
    const double x4 = x * x * x * x;
    // Squared magnitude of the analog shelf, with u as a fraction of Nyquist: 1 at u = 0, G at the
    // corner u = x, and towards G squared far above it.
    const auto proto = [&] (double u) { const double u4 = u * u * u * u; return (u4 * G + x4) / (u4 / G + x4); };
    const auto sinSq = [] (double u) { const double s = std::sin (u * pi / 2.0); return s * s; };
    const double F = (x4 + G) / (x4 + 1.0 / G);
    // u1 and u2 are the inner matching points and stay below Nyquist for any x; x = 1 puts them
    // near 0.766 and 0.459.
    const double u1 = x / std::sqrt (1.543 * x * x + 0.16);
    const double s1 = sinSq (u1);
    const double P1 = proto (u1);
    const double u2 = x / std::sqrt (3.806 * x * x + 0.947);
    const double s2 = sinSq (u2);
    const double P2 = proto (u2);
    const double r = s2 * s2 * (F - P2);
    const double t = (1.0 - s1) * (P1 - 1.0);
    const double a = (P2 - 1.0) * (1.0 - s2);
    const double h = s1 * s1 * (F - P1);
    // rr and tt solve the two linear equations that make the digital shelf equal proto at u1 and
    // u2. DC is fixed at 1 and Nyquist at F, which is proto at u = 1.
    const double rr = (r * t - a * h) / (-r * s1 * t + s2 * a * h);
    const double tt = t * (1.0 + rr * s1) / h;
    ShelfTerms s;
    s.A2s = (rr - tt) / 4.0;
    s.B2s = (rr - tt * F) / 4.0;
    s.Wa = (std::sqrt (std::max (tt, 0.0)) + 1.0) / 2.0;
    s.Wb = (std::sqrt (std::max (tt * F, 0.0)) + 1.0) / 2.0;
    s.a0raw = (std::sqrt (std::max (s.Wa * s.Wa + s.A2s, 0.0)) + s.Wa) / 2.0;
    return s;
}

BiquadCoefs matchedHighShelf (double x, double gain) noexcept
{
    const ShelfTerms s = matchedShelfTerms (x, nearOneReplaced (gain));
    const double k = 1.0 / s.a0raw;
    const double braw = (std::sqrt (std::max (s.Wb * s.Wb + s.B2s, 0.0)) + s.Wb) / 2.0;
    BiquadCoefs c;
    c.b0 = braw * k;
    c.b1 = (1.0 - s.Wb) * k;
    c.b2 = -s.B2s / (4.0 * braw) * k;
    c.a1 = (1.0 - s.Wa) * k;
    c.a2 = -s.A2s / (4.0 * s.a0raw) * k;
    return c;
}

BiquadCoefs matchedLowShelf (double x, double gain) noexcept
{
    // A low shelf is a high shelf of the inverse gain, scaled back up: for gain 2, highs are
    // halved and then everything is doubled. Scaling by designGain's own inverse also cancels the
    // nudge near 1.
    const double designGain = nearOneReplaced (1.0 / gain);
    BiquadCoefs c = matchedHighShelf (x, designGain);
    const double back = 1.0 / designGain;
    c.b0 *= back;
    c.b1 *= back;
    c.b2 *= back;
    return c;
}

BiquadCoefs matchedLowPass1 (double fc, double fs) noexcept
{
    const double c = std::min (fc, 0.495 * fs);
    const double ratio = fs / (2.0 * c);
    // m is the analog filter's magnitude at Nyquist, which the digital one reproduces; fc = fs / 4
    // gives ratio 2 and m about 0.447.
    const double m = 1.0 / std::sqrt (1.0 + ratio * ratio);
    const double cw = std::cos (2.0 * pi * c / fs);
    const double g = m * m * (1.0 - cw) / 2.0;
    const double h = (1.0 + cw) / 2.0;
    const double p = 2.0 * (g - h) + cw;
    const double s = g + h - 0.5;
    const double d = std::sqrt (std::max (p * p - 4.0 * s * s, 0.0));
    // o is the pole that puts half power at c. The two roots multiply to 1, and this form picks
    // the one inside the unit circle without dividing by s, which may be 0.
    const double o = d - p > 1e-12 ? 2.0 * s / (d - p) : 0.0;
    BiquadCoefs r;
    r.b0 = ((1.0 + o) * m + (1.0 - o)) / 2.0;
    r.b1 = ((1.0 - o) - (1.0 + o) * m) / 2.0;
    r.a1 = -o;
    return r;
}

BiquadCoefs bilinearHighPass1 (double fc, double fs) noexcept
{
    // tan prewarps the corner so it lands exactly on fc, which must stay below fs / 2; fc = fs / 4
    // gives K = 1, b0 = 0.5 and a1 = 0.
    const double K = std::tan (pi * fc / fs);
    BiquadCoefs r;
    r.b0 = 1.0 / (K + 1.0);
    r.b1 = -r.b0;
    r.a1 = (K - 1.0) / (K + 1.0);
    return r;
}

BiquadCoefs matchedPass2 (bool highPass, double f, double fs, double q) noexcept
{
    const double w0 = 2.0 * pi * f / fs;
    const PolePair p = matchedPoles (w0, q);
    const auto [A0, A1, A2, phi0, phi1] = denominatorTerms (p, w0);
    const double D = A0 * phi0 + A1 * phi1 + 4.0 * phi0 * phi1 * A2;
    BiquadCoefs c;
    c.a1 = p.a1;
    c.a2 = p.a2;
    if (highPass)
    {
        // The double zero at DC has magnitude 4 * phi1 at w0, so this b0 makes the gain there q.
        c.b0 = std::sqrt (std::max (D, 0.0)) * q / (4.0 * phi1);
        c.b1 = -2.0 * c.b0;
        c.b2 = c.b0;
    }
    else
    {
        // B1 is chosen so the gain at w0 is q; b0 + b1 = r0 then keeps DC at 1.
        const double B1 = (D * q * q - A0 * phi0) / phi1;
        const double r0 = 1.0 + p.a1 + p.a2;
        const double r1 = std::sqrt (std::max (B1, 0.0));
        c.b0 = (r0 + r1) / 2.0;
        c.b1 = r0 - c.b0;
        c.b2 = 0.0;
    }
    return c;
}

CutSections designCutSections (bool highPass, double f, double fs, int slope) noexcept
{
    // Keeps tan and the pole formulas below Nyquist; fs must be high enough that 0.49 * fs is at
    // least 10. The lambdas capture by reference and see the clamped f.
    f = std::clamp (f, 10.0, 0.49 * fs);
    const auto firstOrder = [&] { return highPass ? bilinearHighPass1 (f, fs) : matchedLowPass1 (f, fs); };
    const auto second = [&] (double q) { return matchedPass2 (highPass, f, fs, q); };
    CutSections r;
    switch (slope)
    {
        case 6:
            r.sections[0] = firstOrder();
            r.count = 1;
            break;
        case 18:
            r.sections[0] = firstOrder();
            r.sections[1] = second (1.0);
            r.count = 2;
            break;
        case 24:
            // Each second-order section has gain q at f, so the q values multiply to the cascade's
            // gain: 0.5412 * 1.3066 is about 0.7071, or -3 dB.
            r.sections[0] = second (0.5411961);
            r.sections[1] = second (1.30656296);
            r.count = 2;
            break;
        case 48:
            r.sections[0] = second (0.50979558);
            r.sections[1] = second (0.60134489);
            r.sections[2] = second (0.89997622);
            r.sections[3] = second (2.56291545);
            r.count = 4;
            break;
        default:
            r.sections[0] = second (0.70710678);
            r.count = 1;
            break;
    }
    return r;
}
} // namespace dsp
