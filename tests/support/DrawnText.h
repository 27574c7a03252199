#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace qvtest
{
// One line of text as it reached the renderer: its glyphs turned back into characters (whitespace
// is never drawn), with the font and colour they were drawn in.
struct DrawnRun
{
    juce::String text;
    juce::String typefaceName;
    float height = 0.0f;
    float kerning = 0.0f;
    juce::uint32 argb = 0;
    float baselineY = 0.0f;  // of the first glyph
};

// Renders into an image like the software renderer and notes every glyph it draws.
class RecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    RecordingRenderer (const juce::Image& image, juce::Typeface::Ptr typeface)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
    {
        if (typeface == nullptr)
            return;
        for (juce::juce_wchar c = 33; c < 127; ++c)
            note (*typeface, c);
        note (*typeface, 0x2014);  // em dash
    }

    void setFill (const juce::FillType& fill) override
    {
        colour = fill.colour.getARGB();
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }
    void saveState() override
    {
        saved.push_back (colour);
        juce::LowLevelGraphicsSoftwareRenderer::saveState();
    }
    void restoreState() override
    {
        if (! saved.empty())
        {
            colour = saved.back();
            saved.pop_back();
        }
        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
    }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        const auto found = characters.find (glyph);
        const juce::String ch = found == characters.end() ? juce::String ("?") : juce::String::charToString (found->second);
        if (runs.empty() || runs.back().height != font.getHeight() || runs.back().argb != colour
            || runs.back().typefaceName != font.getTypefaceName() || runs.back().kerning != font.getExtraKerningFactor())
            runs.push_back ({ {}, font.getTypefaceName(), font.getHeight(), font.getExtraKerningFactor(), colour,
                              t.getTranslationY() });
        runs.back().text += ch;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    std::vector<DrawnRun> runs;

private:
    void note (juce::Typeface& typeface, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        if (glyphs.size() == 1 && glyphs[0] > 0)
            characters.emplace (glyphs[0], c);
    }

    std::map<int, juce::juce_wchar> characters;
    juce::uint32 colour = 0;
    std::vector<juce::uint32> saved;
};
} // namespace qvtest
