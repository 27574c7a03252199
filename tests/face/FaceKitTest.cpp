#include "face/FaceKit.h"

#include <gtest/gtest.h>

namespace
{
using namespace dunmere::face;

TEST (FaceKit, CarriesItsTypefaceWithTheGlyphsTheFaceWrites)
{
    const auto typeface = faceTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Michroma");
    EXPECT_EQ (faceTypeface(), typeface);  // made once

    // Every letter the face draws has its own glyph (0 is the missing-glyph box).
    const auto text = juce::String (juce::CharPointer_UTF8 ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-\xe2\x80\x94"));
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), text.length());
    for (int i = 0; i < glyphs.size(); ++i)
        EXPECT_GT (glyphs[i], 0) << "character " << i;

    const auto font = faceFont (21.5f);
    EXPECT_EQ (font.getTypefaceName(), "Michroma");
    EXPECT_FLOAT_EQ (font.getHeight(), 21.5f);
}

TEST (FaceKit, TextWidthScalesWithHeightAndKerning)
{
    EXPECT_FLOAT_EQ (textWidth ({}, 20.0f, 0.0f), 0.0f);
    const auto plain = textWidth ("LEARN", 20.0f, 0.0f);
    EXPECT_GT (plain, 20.0f);
    EXPECT_NEAR (textWidth ("LEARN", 40.0f, 0.0f), 2.0f * plain, 0.01f * plain);
    EXPECT_GT (textWidth ("LEARN", 20.0f, 0.1f), plain + 4.0f * 0.1f * 20.0f - 0.5f);
    EXPECT_GT (textWidth ("A B", 20.0f, 0.0f), textWidth ("AB", 20.0f, 0.0f));  // whitespace counts
}
} // namespace
