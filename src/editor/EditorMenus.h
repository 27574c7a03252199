#pragma once

#include <juce_core/juce_core.h>

namespace dunmere::kestrine
{
// The stored "landscape" token of landscape 0..2 ("world", "1993", "still") and back (an
// unknown token is the first landscape).
juce::String landscapeToken (int index);
int landscapeIndexOf (const juce::String& token);
// The windscreen's rate for a stored "landscape_fps": 30 below 60, else 60.
int frameRateFor (int stored);
} // namespace dunmere::kestrine
