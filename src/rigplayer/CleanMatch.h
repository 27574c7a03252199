#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace corvanel::rigplayer
{
// How the clean (dry) input lines up with one capture's output below a few hundred hertz.
struct CleanMatch
{
    int32_t lagSamples = 0;
    bool invert = false;
    double allpassHz1 = 0.0; // 0 = none
    double allpassHz2 = 0.0; // 0 = none; above allpassHz1 when both are set
    double sampleRate = 0.0; // 0 = not measured
};

using CleanMatches = std::map<std::string, CleanMatch>;
} // namespace corvanel::rigplayer
