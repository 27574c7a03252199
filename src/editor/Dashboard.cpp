/*
 * Supplies what the dashboard is drawn with: colour sets from the shared palette, the layout
 * record, the art bundle and the place of the canvas in the window. A window size passes through
 * dashboardFit to a canvas fit, which ViewportStore turns into whole pixels for the render thread.
 * Text art is read from disk on each call and comes back empty when its file is absent.
 */
#include "editor/Dashboard.h"

#include "face/Picture.h"

#include <cmath>

namespace dunmere::kestrine
{
WidgetColours defaultColours()
{
    using namespace palette;
    // Filled by position, so the order must stay face, text, accent, back, extra.
    return { juce::Colour (lilac), juce::Colour (pale), juce::Colour (accent), juce::Colour (transparent), juce::Colour (transparent) };
}

WidgetColours leverColours()
{
    using namespace palette;
    return { juce::Colour (cream), juce::Colour (cream), juce::Colour (accent), juce::Colour (shadow), juce::Colour (transparent) };
}

WidgetColours screenColours()
{
    using namespace palette;
    return { juce::Colour (dark), juce::Colour (dark), juce::Colour (accent), juce::Colour (transparent), juce::Colour (transparent) };
}

face::CanvasFit dashboardFit (int w, int h) { return face::fitCanvas (w, h); }

void ViewportStore::store (const face::CanvasFit& fit)
{
    x.exchange (fit.x);
    y.exchange (fit.y);
    // The canvas is 1672 by 941 design units; lround takes halves away from zero, so a scale of
    // 0.5 gives 836 by 471.
    w.exchange ((int) std::lround (1672.0f * fit.scale));
    h.exchange ((int) std::lround (941.0f * fit.scale));
}

face::ConsoleLayout dashboardLayout()
{
    auto l = face::productLayout();
    l.cabinet = { 1279.0f, 819.0f, 150.0f, 96.0f };
    l.tuner = { 117.0f, 610.0f, 300.0f, 135.0f };
    return l;
}

namespace
{
juce::String artText (const juce::String& name)
{
    const auto file = face::artFile (face::artProduct, name, face::artOverrideVariable);
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}

// A plain ring with a swept wing: the product's mark when the art set has none.
const char* builtInMark = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)"
                          R"(<circle cx="32" cy="32" r="28" fill="none" stroke="#ff8a3d" stroke-width="4"/>)"
                          R"(<path d="M10 36 L32 22 L54 36 L32 30 Z" fill="#efe4c9"/></svg>)";
} // namespace

juce::String markText()
{
    // An empty mark.svg counts the same as an absent one: both give the built-in mark.
    auto text = artText ("mark.svg");
    return text.isNotEmpty() ? text : juce::String (builtInMark);
}

juce::String midiText() { return artText ("midi.txt"); }

face::ConsoleStyle artBundle()
{
    face::ConsoleStyle style;
    style.driveKnob = face::loadArtImage (face::artProduct, "knob-drive.webp");
    style.toneKnob = face::loadArtImage (face::artProduct, "knob-tone.webp");
    style.sliderCap = face::loadArtImage (face::artProduct, "fader-cap.webp");
    // Shares the image just loaded, as copies of a juce::Image refer to the same pixels.
    style.faderCap = style.sliderCap;
    for (auto& lamp : style.lamps)
        lamp = face::loadArtImage (face::artProduct, "none.webp");
    style.accent = juce::Colour (palette::accent80);
    style.ink = juce::Colour (palette::cream);
    style.emblemLine = 1.5f;
    style.emblemGlow = 4.0f;
    style.mark = markText();
    return style;
}
} // namespace dunmere::kestrine
