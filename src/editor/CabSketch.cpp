/*
 * Draws the front of the selected cabinet as cream lines on a transparent image and shows it
 * centred. The timer polls textSource; a changed text selects the catalogue and model and discards
 * the old image. The next paint finds the scale reset to zero and calls render, which draws in
 * greys, turns brightness into opacity and crops to what is visible. A model index of -1 means
 * there is nothing to draw.
 */
#include "editor/CabSketch.h"

#include "cabir/CabCatalogue.h"
#include "cabir/CabDocuments.h"
#include "editor/Dashboard.h"
#include "processor/CabRequests.h"

#include <cmath>
#include <map>

namespace dunmere::kestrine
{
namespace
{
// A null catalogue means the text or its family was not recognised; a catalogue with model -1
// means the family is known but holds no model of that name.
struct Parsed
{
    const cabir::CabCatalogue* catalogue = nullptr;
    int model = -1;
};

// The catalogue of the definition's family and the model's place in it.
Parsed parse (const juce::String& text)
{
    const auto cab = parseCabState (text);
    if (! cab)
        return {};
    const int family = cabir::cabFamilyOf (cab->box);
    const cabir::CabCatalogue* catalogue = family == 1 ? &cabir::bassCatalogue() : family == 2 ? &cabir::guitarFamily() : nullptr;
    if (catalogue == nullptr)
        return {};
    for (size_t i = 0; i < catalogue->models.size(); ++i)
        if (catalogue->models[i].name == cab->box)
            return { catalogue, (int) i };
    return { catalogue, -1 };
}

// The largest model of each catalogue, found once.
juce::Point<float> largestOf (const cabir::CabCatalogue& c)
{
    // Keyed by address, so a catalogue must stay where it is for as long as its entry is used. The
    // map has no lock, which ties the callers to one thread.
    static std::map<const cabir::CabCatalogue*, juce::Point<float>> sizes;
    auto found = sizes.find (&c);
    if (found != sizes.end())
        return found->second;
    juce::Point<float> most;
    for (const auto& m : c.models)
        most = { std::max (most.x, m.width_m), std::max (most.y, m.height_m) };
    return sizes[&c] = most;
}

// The model's front filling r: the box, its drivers with cones and caps, the horn and the port,
// in light lines on nothing (the recolouring keeps only what is light).
void drawFront (juce::Graphics& g, juce::Rectangle<float> r, const cabir::CabModel& m)
{
    if (m.width_m <= 0.0f || m.height_m <= 0.0f || r.isEmpty())
        return;
    // Both axes use the scale taken from the width, so r must have the model's proportions, as
    // render provides.
    const float scale = r.getWidth() / m.width_m, line = std::max (1.0f, 0.012f * r.getWidth());
    // Model positions are metres from the centre with y upwards, hence the minus sign. At 200
    // units a metre, a driver at (0.1, 0.2) lands 20 units right of the centre and 40 above it.
    const auto at = [&] (float xm, float ym) { return juce::Point<float> (r.getCentreX() + xm * scale, r.getCentreY() - ym * scale); };
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (r.reduced (line / 2), std::min (r.getWidth(), r.getHeight()) * 0.04f, line);
    const float radius = m.speaker_radius_m * scale;
    for (const auto& [xm, ym] : m.speakers)
    {
        const auto p = at (xm, ym);
        g.setColour (juce::Colour (0xffe0e0e0));
        g.drawEllipse (juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (p), line);
        g.setColour (juce::Colour (0xffa0a0a0));
        g.drawEllipse (juce::Rectangle<float> (1.1f * radius, 1.1f * radius).withCentre (p), line * 0.8f);
        g.fillEllipse (juce::Rectangle<float> (0.36f * radius, 0.36f * radius).withCentre (p));
    }
    if (m.has_horn != 0)
    {
        // The horn is sized from the driver radius, with a floor of 5 % of the box width that
        // keeps it visible beside small drivers.
        const float hw = std::max (radius * 0.6f, 0.05f * r.getWidth()), hh = hw * 0.5f;
        g.setColour (juce::Colour (0xffd0d0d0));
        g.drawRoundedRectangle (juce::Rectangle<float> (2 * hw, 2 * hh).withCentre (at (m.horn_x, m.horn_y)), 1.0f, line);
    }
    if (m.has_port)
    {
        const float pr = std::max (radius * 0.25f, 0.02f * r.getWidth());
        g.setColour (juce::Colour (0xffc0c0c0));
        g.drawEllipse (juce::Rectangle<float> (2 * pr, 2 * pr).withCentre (at (m.port_x, m.port_y)), line);
    }
}
} // namespace

CabSketch::CabSketch()
{
    setComponentID ("cabinet-picture");
    setInterceptsMouseClicks (false, false);
    startTimerHz (4);
}

CabSketch::~CabSketch() { stopTimer(); }

void CabSketch::timerCallback()
{
    const auto text = textSource ? textSource() : juce::String();
    if (text == lastText)
        return;
    lastText = text;
    const auto p = parse (text);
    // The shared slot changes even when the model itself is not found; a text that gives no
    // catalogue leaves the earlier choice in place.
    if (p.catalogue != nullptr)
        cabir::activeCatalogueSlot() = p.catalogue;
    modelIndex = p.catalogue != nullptr ? p.model : -1;
    sketch = {};
    // Paint clamps its scale to at least 1, so zero is sure to trigger a render.
    sketchScale = 0.0f;
    repaint();
}

void CabSketch::render (float s)
{
    sketch = {};
    // Stored before the early returns, so a render that yields no image is not tried again on each
    // paint.
    sketchScale = s;
    const auto p = parse (lastText);
    modelIndex = p.catalogue != nullptr ? p.model : -1;
    if (modelIndex < 0)
        return;
    const auto most = largestOf (*p.catalogue);
    if (most.x <= 0.0f || most.y <= 0.0f)
        return;
    const auto& model = p.catalogue->models[(size_t) modelIndex];
    // One scale serves the whole catalogue, so a small cabinet looks smaller than a large one.
    // With 100 by 80 units inside the margins and largest sizes of 0.5 m by 0.8 m, the candidates
    // are 200 and 100, and k is 100.
    const float k = std::min (std::max ((float) getWidth() - 12.0f, 0.0f) / most.x, std::max ((float) getHeight() - 12.0f, 0.0f) / most.y);
    const float cw = 2.0f * k * most.x + 37.0f, ch = k * most.y + 6.0f;
    const int iw = (int) std::lround (cw * s), ih = (int) std::lround (ch * s);
    if (iw < 1 || ih < 1 || k <= 0.0f)
        return;
    juce::Image canvas (juce::Image::ARGB, iw, ih, true);
    {
        // The Graphics must be gone before the pixels are read below, since a context may finish
        // its drawing only when it is destroyed.
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (s));
        const float w = k * model.width_m, h = k * model.height_m;
        // The box is placed by its bottom right corner, whatever its size; the crop below removes
        // the empty space around it.
        drawFront (g, { 2.0f * k * most.x + 6.0f - w, k * most.y + 3.0f - h, w, h }, model);
    }

    // Light lines in cream, the dark body see-through: a glow drawing over the dashboard.
    const auto cream = juce::Colour (palette::cream);
    int x0 = iw, y0 = ih, x1 = -1, y1 = -1;
    {
        juce::Image::BitmapData data (canvas, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
            {
                const auto c = data.getPixelColour (x, y);
                const float luma = 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
                // Brightness from 0.1 to 0.65 maps to opacity 0 to 1. The inner cone's grey, 0xa0
                // or about 0.627, gives about 0.96, and the lighter greys reach 1.
                const float v = c.getFloatAlpha() * juce::jlimit (0.0f, 1.0f, (luma - 0.1f) / 0.55f);
                data.setPixelColour (x, y, cream.withMultipliedAlpha (v));
                if (v > 0.01f)
                {
                    x0 = std::min (x0, x);
                    y0 = std::min (y0, y);
                    x1 = std::max (x1, x);
                    y1 = std::max (y1, y);
                }
            }
    }
    // The bounds are inclusive, hence the + 1, and x1 stays at -1 if nothing was visible. A
    // clipped image shares the canvas pixels, so the copy lets the larger canvas go.
    if (x1 >= x0 && y1 >= y0)
        sketch = canvas.getClippedImage ({ x0, y0, x1 - x0 + 1, y1 - y0 + 1 }).createCopy();
}

void CabSketch::paint (juce::Graphics& g)
{
    if (modelIndex < 0)
        return;
    const float s = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (std::abs (s - sketchScale) > 0.0001f)
        render (s);
    if (! sketch.isValid())
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    // Dividing by s turns sketch pixels back into design units, so each is drawn at its own size
    // without stretching.
    const float iw = (float) sketch.getWidth() / s, ih = (float) sketch.getHeight() / s;
    // Rounding in device pixels keeps the thin lines from being blurred by a fractional offset.
    const float x = std::round ((std::max (w - 12.0f, 0.0f) / 2.0f + 6.0f - iw / 2.0f) * s) / s;
    const float y = std::round ((std::max (h - 12.0f, 0.0f) / 2.0f + 6.0f - ih / 2.0f) * s) / s;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (sketch, { x, y, iw, ih }, juce::RectanglePlacement::stretchToFit);
}
} // namespace dunmere::kestrine
