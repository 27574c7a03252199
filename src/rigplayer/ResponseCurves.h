#pragma once

// Measured decibel responses on logarithmic grids, and their short minimum-phase FIR filters.

#include <complex>
#include <vector>

namespace corvanel::rigplayer
{
// count points from lo to hi, log-spaced (at least two).
std::vector<double> makeLogGrid(double lo, double hi, int count);

// The response held flat below lo and above hi (grid frequencies); zeros when lo >= hi > 0.
std::vector<double> flattenOutside(const std::vector<double>& response, const std::vector<double>& grid, double lo, double hi);

// 1024 taps of a minimum-phase filter with the response; empty when no filter is needed.
std::vector<float> responseToFir(const std::vector<double>& response, const std::vector<double>& grid, double rate, double lo,
                                 double hi);

// The member of the family at position x, interpolated between the two around it.
std::vector<double> interpolateResponse(const std::vector<std::vector<double>>& family, const std::vector<double>& positions,
                                        double x);

// 4097 magnitudes of an 8192-point spectrum into a minimum-phase spectrum in `spectrum` (8192 bins).
void minimumPhaseSpectrum(std::vector<std::complex<float>>& spectrum, const std::vector<float>& magnitudes);
} // namespace corvanel::rigplayer
