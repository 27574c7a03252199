#pragma once

#include <cstdint>

namespace corvanel::rigplayer
{
// How the clean (dry) input lines up with one capture's model output.
struct CleanMatch
{
    int32_t lagSamples = 0; // delay of the clean signal, whole samples at sampleRate
    bool invert = false;
    double allpassHz1 = 0.0; // first-order allpass corners; 0 = none
    double allpassHz2 = 0.0;
    double sampleRate = 0.0; // 0 = not measured: the alignment table's rate applies
};
} // namespace corvanel::rigplayer
