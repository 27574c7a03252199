#include "face/FaceKit.h"

#include "FaceFonts.h"

namespace dunmere::face
{
juce::Typeface::Ptr faceTypeface()
{
    static const juce::Typeface::Ptr typeface = []
    {
        auto made = juce::Typeface::createSystemTypefaceFor (FaceFonts::MichromaRegular_ttf,
                                                             (size_t) FaceFonts::MichromaRegular_ttfSize);
        // A font the renderer could not read comes back nameless.
        return made != nullptr && made->getName().isNotEmpty() ? made : juce::Typeface::Ptr();
    }();
    return typeface;
}

juce::Font faceFont (float height)
{
    if (auto typeface = faceTypeface())
    {
        juce::Font font (typeface);
        font.setHeight (height);
        return font;
    }
    return juce::Font (height, juce::Font::bold);
}

float textWidth (const juce::String& text, float height, float kerning)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (faceFont (height).withExtraKerningFactor (kerning), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace dunmere::face
