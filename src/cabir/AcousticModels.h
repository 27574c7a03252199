#pragma once

// Closed-form complex responses of a cabinet, evaluated per frequency: the
// enclosure (closed, vented or open baffle), the open-back duct, the microphone
// pattern with proximity, the J1 Bessel function and four analogue prototypes.

#include "cabir/ResolvedCab.h"

#include <array>
#include <complex>
#include <utility>

namespace cabir::synth
{

using Complex = std::complex<double>;

constexpr double speedOfSound = 343.0;
constexpr double airImpedance = 411.6;        // rho * c
constexpr double airStiffness = 141178.8;     // rho * c^2

// Cone and port outputs of the enclosure.
std::pair<Complex, Complex> boxResponse (const ResolvedCab& cab, double f);

// Cone velocity under the rear duct's load relative to free air, and the share
// of volume velocity that reaches the open end.
std::pair<Complex, Complex> openBackPath (const ResolvedCab& cab, double f);

// Pattern and proximity response; `axis` is the microphone's unit axis, (x, y, z)
// the vector from the microphone to the radiating point.
Complex micResponse (const ResolvedCab& cab, const std::array<double, 3>& axis, double x, double y, double z, double f);

double besselJ1 (double x);

Complex lowPass2 (double f, double f0, double Q);
Complex highPass2 (double f, double f0, double Q);
Complex bandPass2 (double f, double f0, double Q); // unity at f0
Complex lowPass1 (double f, double fc);

} // namespace cabir::synth
