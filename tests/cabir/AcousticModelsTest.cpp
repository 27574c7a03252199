/*
 * Checks the cabinet and microphone formulas, then the transform and filter tools. Each table row
 * goes from its key map through fillCab to a cab, and magnitudes computed from that cab are held
 * against stored numbers. The table tests see magnitudes only, so the identity tests subtract
 * complex values to catch a wrong phase as well. The remaining tests pin the FFT, minimum-phase
 * and biquad conventions at points where the answer is known in closed form.
 */
#include "cabir/AcousticModels.h"
#include "cabir/SynthTools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cabir;
using namespace cabir::synth;

namespace
{
// One row of boxGolden. load and transfer are compared only when keys produce an open-backed cab.
struct BoxGolden
{
    const char* name;
    KeyMap keys;
    double f, cone, port, load, transfer;
};

struct MicGolden
{
    const char* name;
    KeyMap keys;
    std::array<double, 3> axis, source;
    double f, magnitude;
};

#include "golden/AcousticGolden.inc"

constexpr double pi = 3.14159265358979323846;

// Relative comparison at one part in 1e9, so an expected 2 allows 2e-9. The 1e-12 floor keeps the
// tolerance above zero when the expected value is 0, where it becomes 1e-21.
void expectRelative (double actual, double expected, const std::string& where)
{
    EXPECT_NEAR (actual, expected, 1e-9 * std::max (std::abs (expected), 1e-12)) << where;
}
} // namespace

TEST (AcousticModels, EnclosureAndOpenBackMatchIndependentTable)
{
    for (const auto& g : boxGolden)
    {
        const auto cab = fillCab (g.keys);
        const auto [cone, port] = boxResponse (cab, g.f);
        const auto where = std::string (g.name) + " at " + std::to_string (g.f);
        expectRelative (std::abs (cone), g.cone, where + " cone");
        expectRelative (std::abs (port), g.port, where + " port");
        if (cab.open_back)
        {
            const auto [load, transfer] = openBackPath (cab, g.f);
            expectRelative (std::abs (load), g.load, where + " load");
            expectRelative (std::abs (transfer), g.transfer, where + " transfer");
        }
    }
}

TEST (AcousticModels, MicrophoneMatchesIndependentTable)
{
    for (const auto& g : micGolden)
    {
        const auto cab = fillCab (g.keys);
        const auto h = micResponse (cab, g.axis, g.source[0], g.source[1], g.source[2], g.f);
        expectRelative (std::abs (h), g.magnitude, std::string (g.name) + " at " + std::to_string (g.f));
    }
}

TEST (AcousticModels, EnclosureIdentities)
{
    // Closed box with alpha = 0: a plain second-order high-pass at fs, Q = Qts * box_q_factor.
    const auto closed = fillCab ({ { "ts", "55,0.5,0" }, { "box_q_factor", "1.2" } });
    // One frequency below, one at and one above the 55 Hz resonance; the expected Q is 0.5 * 1.2 =
    // 0.6.
    for (double f : { 10.0, 55.0, 300.0 })
        EXPECT_NEAR (std::abs (boxResponse (closed, f).first - highPass2 (f, 55, 0.6)), 0, 1e-12);

    // Vented: cone + port = s^4 / P(s), so cone / (cone + port) = 1 + (s wb / QL + wb^2) / s^2.
    const auto vented = fillCab ({ { "alignment", "ported" }, { "ts", "40,0.35,120" }, { "chamber", "80,1" }, { "fb_hz", "38" } });
    for (double f : { 15.0, 38.0, 120.0 })
    {
        const auto [cone, port] = boxResponse (vented, f);
        const Complex s (0, 2 * pi * f);
        const double wb = 2 * pi * 38;
        // At the 38 Hz tuning s^2 = -wb^2, so the expected ratio collapses to -j/8: the cone gives
        // an eighth of the total there. 8.0 takes the place of QL.
        const Complex expected = 1.0 + (s * wb / 8.0 + wb * wb) / (s * s);
        EXPECT_NEAR (std::abs (cone / (cone + port) - expected), 0, 1e-9 * std::abs (expected)) << f;
    }
    // The cone output dips at the tuning, so its magnitude at 38 Hz must lie below those at 30 and
    // 46 Hz.
    EXPECT_LT (std::abs (boxResponse (vented, 38).first), std::abs (boxResponse (vented, 30).first));
    EXPECT_LT (std::abs (boxResponse (vented, 38).first), std::abs (boxResponse (vented, 46).first));
}

TEST (AcousticModels, MicrophonePatterns)
{
    // The microphone looks along -z, so a source at z = -50 is in front, one at z = 0.3 behind and
    // one at x = 10 exactly to the side.
    const std::array<double, 3> axis { 0, 0, -1 };
    const auto cardioid = fillCab ({});
    // On axis, far: tends to 1.
    EXPECT_NEAR (std::abs (micResponse (cardioid, axis, 0, 0, -50, 5000)), 1.0, 1e-3);
    // Behind: 0.5 - 0.5 Prox, with no high-frequency loss below 1 kHz.
    const double k = 2 * pi * 500 / speedOfSound;
    // Directly behind, the direction cosine is -1, so the proximity-weighted half is subtracted
    // from the constant half.
    const Complex prox = 1.0 + 0.55 / (Complex (0, 1) * k * (0.3 + 0.02));
    EXPECT_NEAR (std::abs (micResponse (cardioid, axis, 0, 0, 0.3, 500) - (0.5 - 0.5 * prox)), 0, 1e-12);
    // 90 degrees at 8 kHz: 4 dB loss on the 0.5 pattern term; none at 800 Hz.
    EXPECT_NEAR (std::abs (micResponse (cardioid, axis, 10, 0, 0, 8000)), 0.5 * std::pow (10, -4.0 / 20), 1e-12);
    EXPECT_NEAR (std::abs (micResponse (cardioid, axis, 10, 0, 0, 800)), 0.5, 1e-12);

    const auto figure8 = fillCab ({ { "mic_pattern", "figure8" } });
    EXPECT_NEAR (std::abs (micResponse (figure8, axis, 1, 0, 0, 1000)), 0, 1e-15);
}

TEST (AcousticModels, BesselJ1AndPrototypes)
{
    EXPECT_EQ (besselJ1 (0), 0);
    // 3.8317 lies next to the first positive zero of J1, so the tolerance has to be absolute; a
    // relative one would shrink to almost nothing there.
    for (double x : { 0.1, 1.0, 3.8317, 7.9, 8.0, 12.5, 40.0 })
    {
        EXPECT_NEAR (besselJ1 (x), std::cyl_bessel_j (1.0, x), 2e-8) << x;
        EXPECT_EQ (besselJ1 (-x), -besselJ1 (x));
    }

    EXPECT_NEAR (std::abs (bandPass2 (300, 300, 3) - 1.0), 0, 1e-15);
    EXPECT_NEAR (std::abs (lowPass2 (0, 300, 0.7) - 1.0), 0, 1e-15);
    // At its corner a second-order high-pass has magnitude Q, here 2, while the first-order
    // low-pass below is 3 dB down.
    EXPECT_NEAR (std::abs (highPass2 (300, 300, 2)), 2, 1e-12);
    EXPECT_NEAR (std::abs (lowPass1 (1000, 1000)), std::sqrt (0.5), 1e-15);
}

TEST (SynthTools, FftRoundTripAndKnownTransform)
{
    Spectrum one { { 3, -1 } };
    fft (one, false);
    EXPECT_EQ (one[0], std::complex<double> (3, -1));

    Spectrum x (64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = { std::sin (0.3 * double (i)) + 0.1 * double (i % 5), std::cos (0.7 * double (i)) };
    auto y = x;
    fft (y, false);
    // Bin 3 against the direct sum.
    std::complex<double> direct;
    // The direct sum fixes two conventions of the forward transform: a negative exponent and no
    // scaling. The factor 1/64 therefore belongs to the inverse, which the round trip then
    // confirms.
    for (size_t i = 0; i < x.size(); ++i)
        direct += x[i] * std::polar (1.0, -2 * pi * 3 * double (i) / 64);
    EXPECT_NEAR (std::abs (y[3] - direct), 0, 1e-12);
    fft (y, true);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (std::abs (y[i] - x[i]), 0, 1e-13);
}

TEST (SynthTools, MinimumPhase)
{
    // A transform of 16 takes 16 / 2 + 1 = 9 magnitudes, from bin 0 to the middle bin. A flat
    // magnitude of 1 must come out with zero phase.
    for (auto& v : minimumPhase (std::vector<double> (9, 1.0), 16))
        EXPECT_NEAR (std::abs (v - 1.0), 0, 1e-14);

    // Magnitude is kept, zeros floor at -180 dB, and the impulse is front-loaded.
    std::vector<double> mag (33);
    for (size_t i = 0; i < mag.size(); ++i)
        mag[i] = i < 20 ? 1.0 / (1 + double (i) * 0.3) : 0.0;
    auto h = minimumPhase (mag, 64);
    // Bins 20 to 32 were given 0 and must read 1e-9. The 1e-3 floor in the tolerance allows them
    // 1e-9 of error, while bin 0 is allowed 1e-6.
    for (size_t i = 0; i <= 32; ++i)
        EXPECT_NEAR (std::abs (h[i]), std::max (mag[i], 1e-9), 1e-6 * std::max (mag[i], 1e-3)) << i;

    // A smooth low-pass magnitude gives a response whose energy sits at the start.
    for (size_t i = 0; i < mag.size(); ++i)
        mag[i] = 1.0 / (1 + std::pow (double (i) / 6, 2));
    h = minimumPhase (mag, 64);
    fft (h, true);
    double early = 0, total = 0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        // The impulse is real only if the upper bins mirror the lower ones as conjugates.
        EXPECT_NEAR (h[i].imag(), 0, 1e-12);
        total += std::norm (h[i]);
        early += i < 8 ? std::norm (h[i]) : 0;
    }
    EXPECT_GT (early, 0.95 * total);
}

TEST (SynthTools, Biquads)
{
    const double fs = 48000;
    const auto flat = designBiquad ("peak", 1000, 0.7, 0, fs);
    EXPECT_TRUE (flat.b0 == 1 && flat.b1 == flat.a1 && flat.b2 == flat.a2);
    EXPECT_NEAR (std::abs (biquadResponse (designBiquad ("peak", 1000, 0.7, 0, fs), 3000, fs) - 1.0), 0, 1e-12);
    // Type names are matched exactly, case included; an unrecognised one yields the default Biquad
    // instead of an error.
    EXPECT_EQ (designBiquad ("bell", 1000, 1, 6, fs), Biquad {});
    EXPECT_EQ (designBiquad ("", 1000, 1, 6, fs), Biquad {});
    EXPECT_EQ (designBiquad ("Peak", 1000, 1, 6, fs), Biquad {});

    const auto lp = designBiquad ("lp", 2000, 0.707, 0, fs);
    EXPECT_NEAR (std::abs (biquadResponse (lp, 0, fs)), 1, 1e-12);
    EXPECT_NEAR (std::abs (biquadResponse (lp, fs / 2, fs)), 0, 1e-12);
    const auto hp = designBiquad ("hp", 2000, 0.707, 0, fs);
    EXPECT_NEAR (std::abs (biquadResponse (hp, 0, fs)), 0, 1e-12);
    EXPECT_NEAR (std::abs (biquadResponse (hp, fs / 2, fs)), 1, 1e-12);
    EXPECT_NEAR (std::abs (biquadResponse (designBiquad ("peak", 1000, 2, 6, fs), 1000, fs)), std::pow (10, 6.0 / 20), 1e-9);

    // Shelves: full gain on their side, unity on the other.
    const auto low = designBiquad ("lowshelf", 200, 0.707, 6, fs);
    const auto high = designBiquad ("highshelf", 5000, 0.707, -6, fs);
    EXPECT_NEAR (std::abs (biquadResponse (low, 0, fs)), std::pow (10, 6.0 / 20), 1e-9);
    EXPECT_NEAR (std::abs (biquadResponse (low, fs / 2, fs)), 1, 1e-3);
    EXPECT_NEAR (std::abs (biquadResponse (high, fs / 2, fs)), std::pow (10, -6.0 / 20), 1e-9);
    EXPECT_NEAR (std::abs (biquadResponse (high, 0, fs)), 1, 1e-9);
}
