#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

// The small vector signs of the dashboard's sections, drawn in a sign space of about 30 x 15
// units round the origin, y downwards.
namespace dunmere::kestrine::signs
{
struct Stroke
{
    juce::Path path;
    float width = 1.0f;
    bool accent = false;
};

struct Parts
{
    std::vector<Stroke> strokes;
    std::vector<juce::Path> fills;
};

constexpr int kindCount = 18;

// The sign of a section name, compared exactly; none for other names.
std::optional<int> kindOf (const juce::String& sectionName);
Parts partsOf (int kind);

juce::Path plot (const std::function<float (float)>& f, float from, float to, int segments);
juce::Path sine (float cycles, float amplitude);
Parts ringOfDots (int dots);

// The fills' boxes and the strokes' outlines at their widths.
juce::Rectangle<float> bounds (int kind);

// The sign centred on `place`, `scale` times its size, with a shadow one unit below unless the
// shadow is transparent.
void paint (juce::Graphics& g, int kind, juce::Point<float> place, float scale, juce::Colour colour, juce::Colour shadow);

// The slanted "P" of the lever's park position, its left edge at x = 0; made once.
const juce::Path& parkMark();
void paintParkMark (juce::Graphics& g, juce::Point<float> offset, juce::Colour colour);
// The box of lever mark 0, 1 or 2; positionY is the height of that lever position.
juce::Rectangle<float> markBounds (int index, float positionY);

constexpr juce::uint32 shadowDark = 0xff120a05;
constexpr juce::uint32 accentColour = 0xffff8a3d;
} // namespace dunmere::kestrine::signs
