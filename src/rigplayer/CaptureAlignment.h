#pragma once

// Per-capture lags, polarities and clean matches of a rig: how far each capture's model output
// must be moved so that all captures of the rig, and the clean signal, line up.

#include "rigplayer/CleanMatch.h"
#include "rigplayer/RigRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvanel::rigplayer
{
// Maps are keyed by capture name (the capture record's `file`).
struct AlignmentTable
{
    std::map<std::string, int32_t> lags; // samples at lagRate
    double lagRate = 0.0;                // 0: the caller's fallback rate
    bool valid = false;                  // built from a rig
    std::string reference;               // first named capture of the rig
    std::map<std::string, int32_t> inputLags;
    std::map<std::string, bool> inverted;
    bool lagsFromInputLags = false;
    std::map<std::string, CleanMatch> cleanMatches;

    // The capture's lag in samples at `rate`: its input lag when it has one, else its lag plus
    // extraLag, plus extraSamples, all at the table's rate; a clean match's lag (at the match's
    // own rate when it was measured) takes the place of both lags. Held to the int32 range.
    int32_t lagSamplesOf (const std::string& name, double rate, double fallbackRate, int32_t extraLag, int32_t extraSamples) const;
    // How much later than the latest capture this one is: the largest lag minus its own; 0 when
    // the capture has no lag.
    int32_t extraAlignmentOf (const std::string& name) const;
};

AlignmentTable buildAlignment (const std::vector<CaptureFile>& captures);

// Latency of a capture's model in samples at that model's rate.
using ModelLatencies = std::map<std::string, double>;
// The model rate of a capture; a rate <= 0 means the processing rate.
using ModelRateOf = std::function<double (const std::string&)>;

// Samples at the processing rate by which the named capture must be delayed to line up with
// the capture of the largest latency; 0 when the name is absent or nothing is known.
double alignmentDelayOf (const ModelLatencies& latencies, const std::string& name, double processingRate,
                         const ModelRateOf& modelRate);
} // namespace corvanel::rigplayer
