/*
 * Turns short texts and sizes into dashboard settings: a fixed tuner reading, the scale of the
 * cabin art and a landscape index, where unusable tuner text gives no reading and the others fall
 * back to a default or a limit.
 */
#include "editor/DashboardModes.h"

#include <cmath>

namespace dunmere::kestrine
{
namespace
{
juce::String unsigned_ (const juce::String& t) { return t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t; }

bool isWholeNumber (const juce::String& t)
{
    const auto digits = unsigned_ (t);
    // Six digits at most keep the value well inside an int.
    return digits.isNotEmpty() && digits.length() <= 6 && digits.containsOnly ("0123456789");
}

bool isNumber (const juce::String& t)
{
    const auto digits = unsigned_ (t);
    return digits.isNotEmpty() && digits != "." && digits.containsOnly ("0123456789.") && digits.indexOfChar ('.') == digits.lastIndexOfChar ('.');
}

constexpr const char* landscapeTokens[] { "world", "1993", "still" };
} // namespace

std::optional<FixedTuner> parseFixedTuner (const juce::String& text)
{
    // "69,-12.5" gives note 69 and cents -12.5; tokens after the second are ignored.
    auto parts = juce::StringArray::fromTokens (text.trim(), " ,_", "");
    parts.removeEmptyStrings();
    if (parts.isEmpty() || ! isWholeNumber (parts[0]))
        return std::nullopt;
    FixedTuner t;
    t.note = parts[0].getIntValue();
    if (parts.size() > 1)
    {
        if (! isNumber (parts[1]))
            return std::nullopt;
        t.cents = parts[1].getFloatValue();
    }
    return t;
}

float cabinArtScale (bool still, int width, float displayScale)
{
    if (still)
        return 2.0f;
    const float ds = std::isfinite (displayScale) && displayScale > 0.0f ? displayScale : 1.0f;
    // Rounds up to eighths so the art is not smaller than its shown width, up to the limit of 2:
    // 1000 wide at display scale 1.5 is 0.897 and becomes 1.0.
    const float s = std::ceil ((float) std::max (2, width) * ds / 1672.0f * 8.0f) / 8.0f;
    return juce::jlimit (0.25f, 2.0f, s);
}

int landscapeIndexOf (const juce::String& token)
{
    for (int i = 0; i < 3; ++i)
        if (token == landscapeTokens[i])
            return i;
    // An unknown token gives the same index as "world".
    return 0;
}

const char* landscapeToken (int index) { return landscapeTokens[juce::jlimit (0, 2, index)]; }
} // namespace dunmere::kestrine
