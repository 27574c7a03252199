/*
 * Evaluates the cabinet's enclosure, rear duct and microphone as complex gains at one frequency in
 * hertz, so a caller sweeps f to build a spectrum. Each function depends only on its arguments and
 * can be called in any order. The enclosure and duct models share the driver values in cab.ts,
 * read as resonance, total Q and compliance volume.
 */
#include "cabir/AcousticModels.h"

#include <algorithm>
#include <cmath>

namespace cabir::synth
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr Complex j { 0.0, 1.0 };

// Takes angular frequency, unlike the public filters below. At s = j * omega the result is jQ, so
// Q is the gain at the corner.
Complex secondOrderHighPass (Complex s, double omega, double Q)
{
    return s * s / (s * s + s * omega / Q + omega * omega);
}

// tanh of (loss + j x) without overflow for large tan(x).
Complex lossyTanh (double loss, double x)
{
    const double t = std::tan (x);
    const double sh = std::sinh (loss);
    // A very large loss would overflow the squares, and tanh has by then settled at plus or minus
    // 1, so that limit is returned directly.
    if (! std::isfinite (sh * sh * (1 + t * t) + 1))
        return { loss < 0 ? -1.0 : (loss > 0 ? 1.0 : 0.0), 0.0 };
    const double T = std::tanh (loss);
    return Complex (T * (1 + t * t), t * (1 - T * T)) / (1 + T * T * t * t);
}
} // namespace

// f0 and Q must not be zero. At f = f0 the real part vanishes and the gain is -jQ.
Complex lowPass2 (double f, double f0, double Q)
{
    const double a = f / f0;
    return 1.0 / Complex (1 - a * a, a / Q);
}

Complex highPass2 (double f, double f0, double Q)
{
    const double a = f / f0;
    return -a * a / Complex (1 - a * a, a / Q);
}

Complex bandPass2 (double f, double f0, double Q)
{
    const double a = f / f0;
    return Complex (0, a / Q) / Complex (1 - a * a, a / Q);
}

Complex lowPass1 (double f, double fc)
{
    return 1.0 / Complex (1, f / fc);
}

std::pair<Complex, Complex> boxResponse (const ResolvedCab& cab, double f)
{
    const Complex s = j * (2 * pi * f);
    const double fs = cab.ts[0], qts = cab.ts[1], vas = cab.ts[2];
    // Ratio of the driver's compliance volume to the chamber volume, scaled by chamber[1].
    double alpha = cab.chamber[1] * vas / cab.chamber[0];

    // The order of cases matters: a fully open back wins over a port, and a port wins over a half
    // back, whose fraction is then unused.
    if (cab.open_back && ! cab.half_back)
        return { secondOrderHighPass (s, 2 * pi * fs, qts * cab.open_q_factor), 0.0 };

    if (cab.ported)
    {
        // Fourth-order vented box, normalised to w0, the geometric mean of the driver and port
        // tunings. The cone and port numerators add up to s^4, so their sum is a plain
        // fourth-order high-pass.
        const double ws = 2 * pi * fs, wb = 2 * pi * cab.fb_hz, w0 = std::sqrt (ws * wb);
        const double h = cab.fb_hz / fs, ql = cab.port_loss_Q, sh = std::sqrt (h);
        const double a1 = (ql + h * qts) / (sh * ql * qts);
        const double a2 = (h + (alpha + 1 + h * h) * ql * qts) / (h * ql * qts);
        const double a3 = (h * ql + qts) / (sh * ql * qts);
        const Complex s2 = s * s;
        const Complex p = s2 * s2 + a1 * w0 * s2 * s + a2 * w0 * w0 * s2 + a3 * w0 * w0 * w0 * s + w0 * w0 * w0 * w0;
        const Complex cone = s2 * (s2 + s * wb / ql + wb * wb) / p;
        const Complex port = -s2 * (wb * wb + s * wb / ql) / p;
        return { cone, port };
    }

    if (cab.half_back)
        alpha *= cab.half_back_closed_fraction;
    // The air spring raises resonance and Q by the same factor: alpha = 3 gives root = 2 and
    // doubles both.
    const double root = std::sqrt (1 + alpha);
    return { secondOrderHighPass (s, 2 * pi * fs * root, qts * root * cab.box_q_factor), 0.0 };
}

// f must be above zero, because the compliance term divides by omega.
std::pair<Complex, Complex> openBackPath (const ResolvedCab& cab, double f)
{
    const double omega = 2 * pi * f;
    const double fs = cab.ts[0], qts = cab.ts[1], vas = cab.ts[2];
    const double omegaS = 2 * pi * fs;
    const double r = cab.effective_radius_m;
    const double sd = pi * r * r;
    // Derives the moving parts from the driver values: vas in litres gives the compliance, and
    // resonance then gives the mass. Using the total Q puts electrical and mechanical damping into
    // one resistance.
    const double cms = (vas / 1000) / (airStiffness * sd * sd);
    const double mms = 1 / (omegaS * omegaS * cms);
    const double rms = mms * omegaS / qts;
    const Complex zm (rms, omega * mms - 1 / (omega * cms));

    const double area = cab.baffle_width_m * cab.baffle_height_m;
    const double a = std::sqrt (area / pi);
    // The added 0.6 * a is the end correction for air moving just outside the opening, with `a`
    // the radius of a circle of equal area.
    const double length = cab.baffle_depth_m + 0.6 * a;
    const double k = omega / speedOfSound;
    const Complex gammaL (cab.open_back_loss, k * length);

    // The duct area is shared equally between drivers; an empty list counts as one, which avoids a
    // division by zero.
    const double drivers = static_cast<double> (std::max<size_t> (cab.driver_xy.size(), 1));
    const double sb = area / drivers;
    const Complex zt = (airImpedance / sb) * lossyTanh (cab.open_back_loss, k * length);

    const Complex load = zm / (zm + sd * sd * zt);
    // The loss bounds the duct resonance: where k * length is a quarter wave, the magnitude is 1 /
    // sinh(loss), about 10 for a loss of 0.1.
    const Complex transfer = 1.0 / std::cosh (gammaL);
    return { load, transfer };
}

Complex micResponse (const ResolvedCab& cab, const std::array<double, 3>& axis, double x, double y, double z, double f)
{
    const double r = std::sqrt (x * x + y * y + z * z);
    // Rounding can push the quotient just past 1, where acos would return NaN. A zero distance
    // counts as on axis.
    const double cosTheta = r > 0 ? std::clamp ((x * axis[0] + y * axis[1] + z * axis[2]) / r, -1.0, 1.0) : 1.0;
    const double theta = std::acos (cosTheta);

    // This high-pass cancels the 1/f growth of the proximity term, so the bass boost levels off
    // below the corner. A corner of zero or less removes that limit. The 0.02 added to r keeps the
    // term finite at zero distance.
    const Complex hp = cab.proximity_corner_hz <= 0 ? Complex (1.0)
                                                    : Complex (0, f / cab.proximity_corner_hz) / Complex (1, f / cab.proximity_corner_hz);
    const double k = 2 * pi * f / speedOfSound;
    const Complex prox = 1.0 + hp * (0.55 * cab.proximity_strength) / (j * (k * (r + 0.02)));

    if (cab.figure8)
        return prox * cosTheta;

    const double deg = theta * 180 / pi;
    // Piecewise linear in angle through 2.5 at 60 degrees, 4 at 90 and 6 at 180. Dividing by 4 in
    // `g` makes mic_off_axis[0] the loss in dB at 90 degrees.
    const double loss = deg <= 60 ? 2.5 * deg / 60 : (deg <= 90 ? 2.5 + 1.5 * (deg - 60) / 30 : 4 + 2 * (deg - 90) / 90);
    const double g = cab.mic_off_axis[0] / 4;
    const double top = std::log2 (cab.mic_off_axis[1] / 1000);
    const double octaves = std::log2 (f / 1000);
    // Fades the loss in by octaves from 1 kHz up to mic_off_axis[1]: with 16000 there, 4 kHz gives
    // 2 / 4 = 0.5. If that limit is 1 kHz or lower, it becomes a step just above 1 kHz.
    const double w = top > 0 ? std::clamp (octaves / top, 0.0, 1.0) : (octaves > 0 ? 1.0 : 0.0);
    // Proximity acts only on the directional half of the cardioid, not on the constant half.
    return (0.5 + 0.5 * cosTheta * prox) * std::pow (10.0, -g * loss * w / 20);
}

// Uses a rational fit below 8 and a damped-cosine form beyond. J1 is odd: the first branch gets
// its sign from the factor x, the second works on |x| and restores the sign at the end.
double besselJ1 (double x)
{
    const double ax = std::abs (x);
    if (ax < 8.0)
    {
        const double y = x * x;
        const double p = x * (72362614232.0 + y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
        const double q = 144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y * 1.0))));
        return p / q;
    }
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 2.356194491;
    const double p = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
    const double q = 0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
    const double v = std::sqrt (0.636619772 / ax) * (std::cos (xx) * p - z * std::sin (xx) * q);
    return x < 0 ? -v : v;
}

} // namespace cabir::synth
