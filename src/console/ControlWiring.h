#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace dunmere::face
{
// The reverb legend's value: the name at the index, clamped to the list, in capitals.
juce::String reverbTypeText (const juce::StringArray& names, int index);

// The tempo legend's drag: three pixels make one beat per minute; what is left over carries on.
struct TempoDrag
{
    double remainder = 0.0;
    // The tempo to set after a move of `pixels` from `current` (40 to 240), or none yet.
    std::optional<float> moveBy (float pixels, float current);
};

// The drive knob's shown value: with steps (span above 0), the nearest capture step of u x span
// over the span; otherwise u. Always within 0..1.
float shownDrive (float u, double span, const std::function<double (double)>& nearestStep);

// The delay row centred in `row`: caption width a, division width b, tempo width c (0 hidden).
struct DelayRowPlaces
{
    juce::Rectangle<float> caption, division, tempo;
};
DelayRowPlaces placeDelayRow (juce::Rectangle<float> row, float a, float b, float c);
} // namespace dunmere::face
