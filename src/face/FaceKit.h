#pragma once

#include <juce_graphics/juce_graphics.h>

// The small drawing kit the face widgets share. Message thread only.
namespace dunmere::face
{
// Face palette, ARGB.
namespace colours
{
constexpr juce::uint32 accent = 0xff9778ff;      // glows, rings, outlines
constexpr juce::uint32 accentSoft = 0xffb9a6ff;  // lit tint
constexpr juce::uint32 ink = 0xffece9f6;         // label and tag text
} // namespace colours

// The process-wide face typeface, made once from the font the program carries; empty when the
// font could not be loaded.
juce::Typeface::Ptr faceTypeface();

// The face typeface at this height, or the bold default font when the typeface is missing.
juce::Font faceFont (float height);

// Width of the text on one line, whitespace included, in faceFont (height) with the extra
// kerning factor (a fraction of the height added between letters).
float textWidth (const juce::String& text, float height, float kerning);
} // namespace dunmere::face
