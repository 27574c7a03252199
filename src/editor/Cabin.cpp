/*
 * Paints the cabin picture and the controls' surroundings in a fixed space of 1672 by 941 units.
 * The note drums are drawn first and layer 0 over them, then the yoke, glow and needles.
 * Cabin::paint handles the drums and layer 0 and leaves the dials to CabinLayers::paint, which
 * adds the wells, slots and labels on top; paintCached draws backdrop, drums and dials in one
 * pass. Angles, drum positions and light level come from a shared DashboardState, and the images
 * from the CabinSource.
 */
#include "editor/Cabin.h"

#include "editor/Dashboard.h"
#include "editor/Signs.h"
#include "face/FaceKit.h"

#include <cmath>

namespace dunmere::kestrine
{
// The order is a contract: entry i belongs to layer 4 + i and to needleAngles[i] in paintDials.
// The pivot is the centre of rotation, while the radius serves only to decide whether the needle
// touches the clip area.
const std::array<Gauge, 7>& gauges()
{
    static const std::array<Gauge, 7> table { { { "compass", { 836, 699 }, 42 },
                                                { "incline", { 978, 609 }, 108 },
                                                { "vario", { 692, 707 }, 31 },
                                                { "alt_short", { 592, 707 }, 31 },
                                                { "alt_long", { 592, 707 }, 31 },
                                                { "gas_main", { 1088, 707 }, 31 },
                                                { "tuner", { 267, 770 }, 145 } } };
    return table;
}

// At p = 0 the first colour of each pair is used, at p = 1 the second. The gradient ends at
// 583.42, and the rest of the height keeps its last colour.
void paintStandInSky (juce::Graphics& g, float p)
{
    const auto mix = [p] (juce::uint32 a, juce::uint32 b) { return juce::Colour (a).interpolatedWith (juce::Colour (b), p); };
    juce::ColourGradient grad (mix (0xff3a1d10, 0xff1c0f0b), 0.0f, 0.0f, mix (0xff8a4a22, 0xff4a2618), 0.0f, 583.42f, false);
    grad.addColour (0.55, mix (0xff6b3519, 0xff2e1811));
    g.setGradientFill (grad);
    g.fillRect (0.0f, 0.0f, 1672.0f, 941.0f);
}

// Projects a flat strip onto a drum seen from the front. The strip counts as 256 units tall, eight
// cells of 32, and wraps round; position is measured in cells. Out is kept between calls and
// replaced only when its size or format no longer fits.
void renderDrum (const juce::Image& strip, float h, float position, juce::Image& out)
{
    const int iw = strip.getWidth(), ih = strip.getHeight();
    const float k = (float) ih / 256.0f;
    const int n = std::max (1, (int) std::lround (h * k));
    // The new image is not cleared, because the loop below writes every pixel.
    if (! out.isValid() || out.getWidth() != iw || out.getHeight() != n || out.getFormat() != juce::Image::ARGB)
        out = juce::Image (juce::Image::ARGB, iw, n, false, juce::SoftwareImageType());
    // This is 256 / (2 pi), so the strip goes round exactly once and shows at its natural size in
    // the middle of the drum.
    constexpr float radius = 40.743664f;
    const juce::Image::BitmapData src (strip, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    for (int j = 0; j < n; ++j)
    {
        // The height of the row's centre above or below the axis, as a fraction of the radius; its
        // arcsine is the angle on the drum.
        const float o = (((float) j + 0.5f) / (float) n * h - h / 2.0f) / radius;
        const float theta = std::asin (juce::jlimit (-1.0f, 1.0f, o));
        const float c = std::cos (theta);
        // Full brightness in the middle, falling towards the edges: for h = 34 the edge has a
        // cosine of about 0.91 and a shade of about 0.83.
        const float shade = 0.3f + 0.7f * c * c * c;
        // An eighth of a turn is one cell, and the 0.5 puts the cell's middle at the centre. At
        // position 3 with k = 1 the centre gives 3.5 * 32 - 0.5 = 111.5, halfway between rows 111
        // and 112 of the cell from 96 to 127.
        const float v = (theta * 4.0f / juce::MathConstants<float>::pi + position + 0.5f) * 32.0f * k - 0.5f;
        const float fv = std::floor (v);
        // fmod keeps the sign of its argument, so negative rows need the correction: v = -0.5
        // gives row -1, which becomes the last row, blended half and half with row 0.
        int r0 = (int) std::fmod ((double) fv, (double) ih);
        if (r0 < 0)
            r0 += ih;
        const int r1 = (r0 + 1) % ih;
        const float t = v - fv;
        const auto* row0 = src.getLinePointer (r0);
        const auto* row1 = src.getLinePointer (r1);
        auto* d = dst.getLinePointer (j);
        for (int x = 0; x < iw; ++x)
        {
            const auto* p0 = row0 + x * src.pixelStride;
            const auto* p1 = row1 + x * src.pixelStride;
            auto* q = d + x * dst.pixelStride;
            // Bytes are B, G, R, A in JUCE's ARGB layout on little-endian machines.
            for (int ch = 0; ch < 3; ++ch)
                q[ch] = roundedByte (((float) p0[ch] + ((float) p1[ch] - (float) p0[ch]) * t) * shade);
            q[3] = 255;
        }
    }
}

void paintDrums (juce::Graphics& g, const CabinLight& set, const DashboardState& state, DrumScratch& scratch)
{
    // Centre and size are in design units; position is the drum's turn in strip cells.
    struct Drum
    {
        int layer;
        float cx, cy, w, h, position;
    };
    const Drum drums[2] { { 11, 253, 709, 32, 34, state.noteDrum }, { 12, 286, 709, 22, 34, state.sharpDrum } };
    for (int i = 0; i < 2; ++i)
    {
        const auto& strip = set.layers[(size_t) drums[i].layer].image;
        if (! strip.isValid())
            continue;
        // Each drum has its own scratch image, since the two differ in width and sharing one could
        // force a new allocation on each paint.
        renderDrum (strip, drums[i].h, drums[i].position, scratch.rows[i]);
        const auto& d = drums[i];
        g.drawImage (scratch.rows[i], { d.cx - d.w / 2, d.cy - d.h / 2, d.w, d.h }, juce::RectanglePlacement::stretchToFit);
    }
}

namespace
{
// The image is first fitted to its unrotated bounds and then turned about a pivot in design units,
// so the order of the steps matters. Positive degrees turn clockwise. The image must be valid, as
// its size is a divisor.
void drawRotated (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> b, float degrees, juce::Point<float> pivot)
{
    const auto t = juce::AffineTransform::scale (b.getWidth() / (float) image.getWidth(), b.getHeight() / (float) image.getHeight())
                       .translated (b.getX(), b.getY())
                       .rotated (degrees * 0.017453292f, pivot.x, pivot.y);
    g.drawImageTransformed (image, t);
}

void drawStretched (juce::Graphics& g, const PlacedLayer& layer)
{
    g.drawImage (layer.image, layer.bounds, juce::RectanglePlacement::stretchToFit);
}
} // namespace

// Layers go from back to front: 1, the glow, 2, the needles 4 to 10, and 3 over them all. Parts
// outside clip are skipped, so a small repaint need not resample each image.
void paintDials (juce::Graphics& g, const CabinLight& set, const DashboardState& state, juce::Rectangle<float> clip)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto& L = set.layers;
    // The square is centred on the pivot, so one fixed test area serves the yoke at each angle.
    if (L[1].image.isValid() && clip.intersects (juce::Rectangle<float> (534, 275, 604, 604)))
        drawRotated (g, L[1].image, L[1].bounds, state.yokeAngle, juce::Point<float> (836, 577));
    const auto& art = CabinArt::get();
    // An opacity of 0.004 is about one step of an 8-bit channel, so less would hardly show.
    if (state.glowOpacity >= 0.004f && art.lampGlow.isValid())
    {
        const auto b = art.lampGlowBounds;
        // Half the diagonal reaches the corners at any angle when the glow is centred on the
        // pivot: 60 by 80 gives 50, plus a margin of 2, for a side of 104.
        const float side = 2.0f * (std::hypot (b.getWidth() / 2, b.getHeight() / 2) + 2.0f);
        if (clip.intersects (juce::Rectangle<float> (side, side).withCentre ({ 836, 577 })))
        {
            g.setOpacity (std::min (state.glowOpacity, 1.0f));
            drawRotated (g, art.lampGlow, b, state.yokeAngle, { 836, 577 });
            // Without this reset the layers drawn next would fade with the glow.
            g.setOpacity (1.0f);
        }
    }
    if (L[2].image.isValid() && clip.intersects (L[2].bounds))
        drawStretched (g, L[2]);
    for (int i = 0; i < 7; ++i)
    {
        const auto& layer = L[(size_t) (4 + i)];
        const auto& gauge = gauges()[(size_t) i];
        const auto area = juce::Rectangle<float> (gauge.pivot.x - gauge.radius - 2, gauge.pivot.y - gauge.radius - 2,
                                                  2 * gauge.radius + 4, 2 * gauge.radius + 4);
        if (layer.image.isValid() && clip.intersects (area))
            drawRotated (g, layer.image, layer.bounds, state.needleAngles[(size_t) i], gauge.pivot);
    }
    if (L[3].image.isValid() && clip.intersects (L[3].bounds))
        drawStretched (g, L[3]);
}

// Draws a soft halo, a dark disc and two rim arcs, a light one below and a dark one above, so that
// the disc reads as a hollow.
void paintKnobWell (juce::Graphics& g, juce::Point<float> c, float d)
{
    const float r = d / 2;
    juce::ColourGradient halo (juce::Colour (0x8c000000), c.x, c.y - 1, juce::Colours::transparentBlack, c.x + r + 6, c.y - 1, true);
    // Holds the halo at full strength up to the disc's radius, then lets it fade over the last 6
    // units: for d = 76 the stop is at 38 / 44, about 0.86.
    halo.addColour (r / (r + 6), juce::Colour (0x8c000000));
    g.setGradientFill (halo);
    g.fillEllipse (juce::Rectangle<float> (d + 12, d + 12).withCentre ({ c.x, c.y - 1 }));
    juce::ColourGradient body (juce::Colour (0xff040302), c.x, c.y - 0.55f * r, juce::Colour (0xff22150d), c.x, c.y + r, false);
    body.addColour (0.6, juce::Colour (0xff0a0705));
    g.setGradientFill (body);
    g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (c));
    const auto arc = [&] (float radius, float from, float to, float width, juce::uint32 colour)
    {
        juce::Path p;
        // Arc angles run clockwise from twelve o'clock, so 110 to 250 is the bottom and -70 to 70
        // the top.
        p.addCentredArc (c.x, c.y, radius, radius, 0.0f, juce::degreesToRadians (from), juce::degreesToRadians (to), true);
        g.setColour (juce::Colour (colour));
        g.strokePath (p, juce::PathStrokeType (width));
    };
    arc (r + 0.6f, 110, 250, 1.2f, 0x66ffd2a0);
    arc (r - 1, -70, 70, 2, 0x99000000);
}

void paintSlot (juce::Graphics& g, juce::Rectangle<float> r)
{
    // Half the shorter side makes the ends full half circles.
    const float e = std::min (r.getWidth(), r.getHeight()) / 2;
    auto grown = r.expanded (2);
    grown.setSize (std::max (0.0f, grown.getWidth()), std::max (0.0f, grown.getHeight()));
    g.setColour (juce::Colour (0x59000000));
    g.fillRoundedRectangle (grown, e + 2);
    const bool vertical = r.getHeight() >= r.getWidth();
    juce::ColourGradient body (juce::Colour (0xff040302), 0, r.getY(), juce::Colour (0xff1a110b), 0, r.getBottom(), false);
    if (vertical)
        body.addColour (0.7, juce::Colour (0xff0a0705));
    g.setGradientFill (body);
    g.fillRoundedRectangle (r, e);
    if (! vertical)
    {
        g.setColour (juce::Colour (0x66ffd2a0));
        // The edge lines stop where the rounded ends begin: a slot at x = 1244, 220 wide and 12
        // high, gets lines from 1250 to 1458.
        g.drawHorizontalLine ((int) std::lround (r.getBottom()), r.getX() + e, r.getRight() - e);
        g.setColour (juce::Colour (0x99000000));
        g.drawHorizontalLine ((int) std::lround (r.getY() + 1), r.getX() + e, r.getRight() - e);
        return;
    }
    const auto arc = [&] (float cy, float radius, float from, float to, float width, juce::uint32 colour)
    {
        juce::Path p;
        p.addCentredArc (r.getCentreX(), cy, radius, radius, 0.0f, juce::degreesToRadians (from), juce::degreesToRadians (to), true);
        g.setColour (juce::Colour (colour));
        g.strokePath (p, juce::PathStrokeType (width));
    };
    // An upright slot has its highlights on the curved ends, so each arc is centred on the middle
    // of its end cap.
    arc (r.getBottom() - e, e + 0.6f, 100, 260, 1.2f, 0x66ffd2a0);
    arc (r.getY() + e, e - 1, -80, 80, 2, 0x99000000);
}

// Alpha runs from 0.35 unlit to 0.8 fully lit, in the steps that quantisedLit gives.
juce::Colour labelShadow (float lit)
{
    const float q = juce::jlimit (0.0f, 1.0f, quantisedLit (lit));
    return juce::Colour (0xffffc08a).withAlpha (q * 0.45f + 0.35f);
}

namespace
{
constexpr float labelHeight = 21.2265625f;

void engrave (juce::Graphics& g, const juce::String& text, float height, juce::Point<float> centre, float limit, juce::Colour colour,
              juce::Colour shadow)
{
    const auto font = face::faceFont (height);
    const float m = font.getStringWidthFloat (text);
    // Text that is too wide is narrowed but keeps its height: 110 units in a limit of 88 gives
    // 0.8.
    const float squeeze = (m > limit && m > 0) ? limit / m : 1.0f;
    // The box takes the unsqueezed width, so drawText has room for the whole text before the
    // transform narrows it about the centre.
    const auto box = juce::Rectangle<float> (std::max (m, limit) + 4, 1.3f * height).withCentre (centre);
    g.setFont (font);
    const auto draw = [&] (juce::Rectangle<float> b, juce::Colour c)
    {
        g.setColour (c);
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (squeeze, 1.0f, b.getCentreX(), b.getCentreY()));
        g.drawText (text, b, juce::Justification::centred, false);
    };
    // The shadow goes first, one unit lower, and takes on the ink's alpha so that a faded label
    // fades as a whole.
    if (! shadow.isTransparent())
        draw (box.translated (0, 1), shadow.withMultipliedAlpha (colour.getFloatAlpha()));
    draw (box, colour);
}
} // namespace

// A text that names a sign is drawn as that sign, shrunk to fit r but never enlarged; other text
// is engraved. maxWidth applies only to text.
void paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float maxWidth, juce::Colour colour,
                 juce::Colour shadow)
{
    if (const auto kind = signs::kindOf (text.trim().toLowerCase()))
    {
        const auto b = signs::bounds (*kind);
        if (b.getWidth() > 0 && b.getHeight() > 0)
        {
            const float scale = std::min ({ (r.getHeight() - 6) / b.getHeight(), (r.getWidth() - 14) / b.getWidth(), 1.0f });
            signs::paint (g, *kind, r.getCentre(), scale, colour, shadow);
        }
        // Returns even if the sign has empty bounds, so a sign's name is never written out
        // instead.
        return;
    }
    // Light ink gets a dark shadow, because the warm light one would not stand out against it.
    const auto s = colour.getPerceivedBrightness() > 0.4f ? juce::Colour (0x99000000) : shadow;
    engrave (g, text, labelHeight, r.getCentre(), maxWidth, colour, s);
}

void Cabin::paint (juce::Graphics& g)
{
    // Comes before the hold-back test, so the source learns the display scale even while nothing
    // is painted.
    source.setPictureScale (g.getInternalContext().getPhysicalPixelScaleFactor());
    if (holdBack && holdBack())
        return;
    const auto* set = source.cabinPicture();
    if (set == nullptr || ! set->layers[0].image.isValid())
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    paintDrums (g, *set, state, scratch);
    drawStretched (g, set->layers[0]);
}

void Cabin::paintCached (juce::Graphics& g, float)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (backdrop.isValid())
        g.drawImage (backdrop, { 0, 0, 1672, 941 }, juce::RectanglePlacement::stretchToFit);
    else
        paintStandInSky (g, quantisedLit (state.lit));
    const auto* set = source.cabinPicture();
    if (set == nullptr)
        return;
    paintDrums (g, *set, state, scratch);
    if (set->layers[0].image.isValid())
        drawStretched (g, set->layers[0]);
    paintDials (g, *set, state, { 0, 0, 1672, 941 });
}

// Trims the name and capitalises its first letter alone: " MID " becomes "Mid", and an empty name
// stays empty.
juce::String toneLabel (const juce::String& name)
{
    const auto t = name.trim().toLowerCase();
    return t.substring (0, 1).toUpperCase() + t.substring (1);
}

// State and source are held by reference and must outlive this component. Mouse clicks pass
// through to what lies beneath.
CabinLayers::CabinLayers (DashboardState& s, CabinSource& src, juce::String maker, juce::String product)
    : makerLine (std::move (maker)), productLine (std::move (product)), state (s), source (src)
{
    setInterceptsMouseClicks (false, false);
}

void CabinLayers::setToneKnobs (const std::vector<std::pair<juce::Rectangle<float>, juce::String>>& places, float size)
{
    // The gap between the first two places stands for the whole row, so they must come from left
    // to right. A gap of 80 gives labels 72 wide; with fewer than two places the width is the full
    // 96.
    const float spacing = places.size() >= 2 ? places[1].first.getCentreX() - places[0].first.getCentreX() : 468.0f;
    const float width = std::min (spacing - 8, 96.0f);
    toneWells.clear();
    for (const auto& [rect, name] : places)
        toneWells.push_back ({ toneLabel (name), rect.getCentreX(), rect.getCentreY(), size * 76.0f, width });
    repaint();
}

void CabinLayers::paintNameplates (juce::Graphics& g, juce::Colour shadow)
{
    // Both plates take the smaller of the two fitted heights, so the longer line sets the size and
    // the two match.
    const float h = std::min (face::fitFontHeight (productLine, 17.960938f, 193, 0), face::fitFontHeight (makerLine, 17.960938f, 185, 0));
    const auto ink = juce::Colour (palette::dark).withAlpha (0.8f);
    engrave (g, makerLine, h, { 130.5f, 719 }, 185, ink, shadow);
    engrave (g, productLine, h, { 405.5f, 719 }, 193, ink, shadow);
}

void CabinLayers::paint (juce::Graphics& g)
{
    // Holding back suppresses only the dials; wells, slots and labels are still drawn.
    if (! (holdBack && holdBack()))
        if (const auto* set = source.cabinPicture())
            paintDials (g, *set, state, g.getClipBounds().toFloat());
    const auto shadow = labelShadow (state.lit);
    const auto ink = juce::Colour (palette::dark);
    const auto cream = juce::Colour (palette::cream);
    for (const auto& w : toneWells)
    {
        paintKnobWell (g, { w.x, w.y }, w.diameter);
        // The tone row sits on the dark wood: a name without a sign is engraved light there, as
        // legible as the signs beside it; the signs keep their ink.
        const bool hasSign = signs::kindOf (w.label.trim().toLowerCase()).has_value();
        paintLabel (g, w.label, { w.x - w.width / 2, 763, w.width, 20 }, w.width - 6, hasSign ? ink : cream, shadow);
    }
    paintKnobWell (g, { 354.66666f, 843 }, 76);
    paintSlot (g, { 400.66666f, 799, 10, 88 });
    paintLabel (g, "Comp", { 316.66666f, 763, 94, 20 }, 88, ink, shadow);
    paintKnobWell (g, { 485.33334f, 843 }, 112);
    paintLabel (g, "Gain", { 429.33334f, 763, 112, 20 }, 106, ink, shadow);
    for (float x : { 1074.0f, 1114.0f, 1154.0f })
        paintSlot (g, { x, 789, 16, 116 });
    paintSlot (g, { 1244, 797, 220, 12 });
    paintLabel (g, "In", { 52, 763, 72, 20 }, 66, ink, shadow);
    paintLabel (g, "Out", { 1548, 763, 72, 20 }, 66, ink, shadow);
    const auto faderSign = [&] (int kind, float x, juce::Colour colour)
    {
        const auto b = signs::bounds (kind);
        if (b.getWidth() <= 0 || b.getHeight() <= 0)
            return;
        // Fits the sign into about 23.3 by 14 units and never enlarges it: one of 28 by 28 is
        // drawn at half size.
        signs::paint (g, kind, { x, 773 }, std::min ({ 23.333332f / b.getWidth(), 14.0f / b.getHeight(), 1.0f }), colour, shadow);
    };
    faderSign (12, 1082, ink);
    // Only this sign takes its opacity from phaserSignAlpha; its neighbours keep the full ink.
    faderSign (13, 1122, ink.withMultipliedAlpha (phaserSignAlpha));
    faderSign (6, 1162, ink);
    paintLabel (g, "Gate", { 62, 894, 72, 26 }, 62, cream, shadow);
    paintLabel (g, "Limiter", { 1558, 894, 72, 26 }, 62, cream, shadow);
    paintNameplates (g, shadow);
}
} // namespace dunmere::kestrine
