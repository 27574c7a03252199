#pragma once

#include "rigplayer/CaptureAlignment.h"
#include "rigplayer/CleanMatch.h"
#include "rigplayer/RigRecords.h"

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvanel::neural
{
class NeuralStage;
}

namespace corvanel::rigplayer
{
// The fixed low-frequency probe list of the clean-match fit, in hertz.
const std::vector<double>& cleanMatchProbeFrequencies();

// Response of a loaded model stage at each probe frequency: a sine of `amplitude`, settled for
// 0.1 s, then correlated over a whole number of periods. Rate <= 0 means 48 kHz.
void probeResponse(std::vector<std::complex<double>>& responses, neural::NeuralStage& stage,
                   const std::vector<double>& frequencies, double amplitude, double rate);

struct CleanMatchOutcome
{
    CleanMatch match;
    bool valid = false;
};

// Objective of the fit over prepared probe data: the signed correlation of the measured unit
// phasors with a lag and up to two first-order allpasses.
class CleanMatchObjective
{
public:
    CleanMatchObjective(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& responses,
                        double rate);

    bool usable() const { return n > 0 && usableFlag; }
    int count() const { return n; }
    double correlationOf(int lag, double f1, double f2) const;

    static std::complex<double> allpass(double f, double corner, double rate);

private:
    friend CleanMatchOutcome fitCleanMatch(const std::vector<double>&, const std::vector<std::complex<double>>&, int,
                                           bool, double);
    int n = 0;
    bool usableFlag = false;
    double fs = 48000.0;
    std::vector<double> freqs;
    std::vector<std::complex<double>> units;
};

// Lag, polarity and allpass corners that best line the clean input up with the measured responses.
CleanMatchOutcome fitCleanMatch(const std::vector<double>& frequencies,
                                const std::vector<std::complex<double>>& responses, int initialLag, bool invertedHint,
                                double rate);

// Gives a copy of the bytes of a capture's model file by name; empty when there is none.
using ByteFetcher = std::function<std::vector<uint8_t>(const std::string&)>;

// One pass over the captures of a rig: each named capture's model is probed and fitted. Stored
// clean matches of the table never seed the fit; a capture that cannot be fetched, loaded or
// fitted is left out. Rate <= 0 means 48 kHz.
CleanMatches fitCleanMatches(const CaptureSet& rig, const ByteFetcher& fetchBytes, const AlignmentTable& alignment,
                             double levelOffsetDb, double rate);
} // namespace corvanel::rigplayer
