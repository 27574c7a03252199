#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace dunmere::kestrine
{
// A tuner note held for a still: the note as given (its semitone is note mod 12) and the cents.
struct FixedTuner
{
    int note = 0;
    float cents = 0.0f;
    int semitone() const { return ((note % 12) + 12) % 12; }
};
// "note cents", split on any of " ,_"; nothing for a text that does not start with a whole number
// or whose cents are not a number.
std::optional<FixedTuner> parseFixedTuner (const juce::String& text);

// The cabin art's scale: 2 for a still, else the window's width in device pixels over the canvas
// width, up to the next eighth, within 0.25..2.
float cabinArtScale (bool still, int width, float displayScale);

// The stored landscape token's place in the landscape list ("world", "1993", "still"); 0 when absent.
int landscapeIndexOf (const juce::String& token);
const char* landscapeToken (int index);
} // namespace dunmere::kestrine
