/*
 * Builds small vector signs from filled and stroked paths, measures them and paints them centred,
 * scaled and shadowed. partsOf turns a kind number into shapes, and both bounds and paint start
 * from its result, so a changed shape also changes the centring. The section signs are found by
 * name through kindOf, while kinds 10 and 11 are lever marks reached through markBounds. The park
 * mark takes a separate path: it is a font glyph, shaped once and then reused at a fixed place on
 * the dashboard.
 */
#include "editor/Signs.h"

#include "face/FaceKit.h"

#include <cmath>

namespace dunmere::kestrine::signs
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::Path line (float x0, float y0, float x1, float y1)
{
    juce::Path p;
    p.startNewSubPath (x0, y0);
    p.lineTo (x1, y1);
    return p;
}

juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path p;
    bool firstPoint = true;
    for (auto pt : points)
    {
        if (firstPoint)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        firstPoint = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

juce::Path circle (float cx, float cy, float r)
{
    juce::Path p;
    p.addEllipse (cx - r, cy - r, 2 * r, 2 * r);
    return p;
}

// Shared by bounds and paint so that the measured outline has the same joints and caps as the
// drawn one. The rounded caps reach half the width past a line's ends.
juce::PathStrokeType strokeOf (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

// Several names may share a kind, such as "mid" and "middle". Kinds 10 and 11 have no name here
// because markBounds asks for them by number.
std::optional<int> kindOf (const juce::String& n)
{
    static const std::pair<const char*, int> names[] = {
        { "in", 0 },       { "input", 0 },     { "gain", 1 },   { "bass", 2 },     { "middle", 3 },
        { "mid", 3 },      { "treble", 4 },    { "presence", 5 }, { "reverb", 6 }, { "out", 7 },
        { "output", 7 },   { "gate", 8 },      { "limiter", 9 }, { "delay", 12 },  { "phaser", 13 },
        { "comp", 14 },    { "tone", 15 },     { "bass cut", 16 }, { "bright", 17 },
    };
    for (const auto& [name, kind] : names)
        if (n == name)
            return kind;
    return std::nullopt;
}

// Samples f at both ends and at even steps between, which makes segments + 1 points: -14 to 14 in
// 84 segments is a point every third of a unit. At least one segment is used, so the step never
// divides by zero.
juce::Path plot (const std::function<float (float)>& f, float from, float to, int segments)
{
    juce::Path p;
    segments = std::max (1, segments);
    for (int i = 0; i <= segments; ++i)
    {
        const float x = from + (float) i * (to - from) / (float) segments;
        if (i == 0)
            p.startNewSubPath (x, f (x));
        else
            p.lineTo (x, f (x));
    }
    return p;
}

// The wave starts at zero at x = -14 and fits `cycles` periods into 28 units. The minus sign makes
// the first half-wave rise, since y points down. Segments grow with the cycles to keep fast waves
// smooth: 48 for one cycle, 120 for four.
juce::Path sine (float cycles, float amplitude)
{
    return plot ([=] (float x) { return -amplitude * std::sin (cycles * 2.0f * pi * (x + 14.0f) / 28.0f); }, -14.0f, 14.0f,
                 (int) std::lround (24.0f * cycles + 24.0f));
}

Parts ringOfDots (int dots)
{
    Parts parts;
    for (int i = 0; i < 5; ++i)
    {
        // Starting at -90 degrees puts the first of the five circles at the top, and 72 degrees
        // between them closes the ring round (-5, 0).
        const float angle = juce::degreesToRadians (-90.0f + 72.0f * (float) i);
        parts.strokes.push_back ({ circle (-5.0f + 4.6f * std::cos (angle), 4.6f * std::sin (angle), 3.6f), 2.0f, false });
    }
    parts.fills.push_back (circle (-5.0f, 0.0f, 2.2f));
    // The dots run to the right of the ring, so two of them sit at x = 8 and x = 14.
    for (int i = 0; i < dots; ++i)
        parts.fills.push_back (circle (8.0f + 6.0f * (float) i, 0.0f, 2.3f));
    return parts;
}

// Each case adds shapes in sign space; where fills and strokes mix, paint draws the fills first
// whatever the order here. An unknown kind comes back empty, which paint takes as nothing to draw.
Parts partsOf (int kind)
{
    Parts p;
    const auto stroke = [&p] (juce::Path path, float width, bool accent = false) { p.strokes.push_back ({ std::move (path), width, accent }); };
    switch (kind)
    {
        case 0:
        {
            juce::Path box;
            box.addRoundedRectangle (-15.0f, -5.0f, 10.0f, 10.0f, 1.0f);
            p.fills.push_back (box);
            stroke (line (-5, 0, 7, 0), 3.2f);
            stroke (line (7, 0, 10, 0), 2.2f);
            p.fills.push_back (polyline ({ { 10, -2.6f }, { 13.5f, 0 }, { 10, 2.6f } }, true));
            stroke (line (3, -3, 3, 3), 1.4f, true);
            break;
        }
        case 1: p.fills.push_back (polyline ({ { -13, 6.5f }, { 13, 6.5f }, { 13, -7 } }, true)); break;
        case 2: stroke (sine (1, 5.5f), 2.6f); break;
        case 3: stroke (sine (2, 4.5f), 2.6f); break;
        case 4: stroke (sine (4, 3.2f), 2.2f); break;
        case 5:
            // A smooth step: s runs from 0 at x = -5 to 1 at x = 5 and is held outside, so the
            // curve is flat at 4.5, passes 0 in the middle and is flat again at -4.5.
            stroke (plot ([] (float x)
                          {
                              const float s = juce::jlimit (0.0f, 1.0f, (x + 5.0f) / 10.0f);
                              return 4.5f - 9.0f * s * s * (3.0f - 2.0f * s);
                          }, -14, 14, 84), 2.6f);
            break;
        case 6:
            // Three and a half periods under an envelope that falls by a factor e every 8 units,
            // leaving about 0.2 of the initial 6.5 at the right end.
            stroke (plot ([] (float x) { return -6.5f * std::exp (-(x + 14.0f) / 8.0f) * std::sin ((x + 14.0f) * 7.0f * pi / 28.0f); },
                          -14, 14, 120), 2.2f);
            break;
        case 7:
            p.fills.push_back (polyline ({ { -13, -3.6f }, { -8.5f, -3.6f }, { -3, -8.5f }, { -3, 8.5f }, { -8.5f, 3.6f }, { -13, 3.6f } }, true));
            for (float r : { 4.5f, 8.5f, 12.5f })
            {
                juce::Path arc;
                // The angles run clockwise from the top, so the arc is centred on a quarter turn,
                // pointing right, and spans 0.8 radians to each side.
                arc.addCentredArc (-1.0f, 0.0f, r, r, 0.0f, 0.7708f, 2.3708f, true);
                stroke (arc, 2.2f);
            }
            break;
        case 8:
            // One and a half periods end exactly at height 0 when x = 0, where the flat line takes
            // over without a jump.
            stroke (plot ([] (float x) { return -5.0f * std::sin ((x + 14.0f) * 3.0f * pi / 14.0f); }, -14, 0, 40), 2.6f);
            stroke (line (0, 0, 14, 0), 2.6f);
            stroke (line (0, -7.5f, 0, 7.5f), 2.2f);
            break;
        case 9:
            stroke (line (-15, -6.5f, 15, -6.5f), 1.6f);
            // With y downwards, max cuts the upper peaks at 3.6 above the centre line, while the
            // lower ones keep their full 6.5.
            stroke (plot ([] (float x) { return std::max (-6.5f * std::sin ((x + 14.0f) * 4.0f * pi / 28.0f), -3.6f); }, -14, 14, 90), 2.6f);
            break;
        // The same wave as kind 3, kept as a kind of its own for lever mark 1.
        case 10: stroke (sine (2, 4.5f), 2.6f); break;
        case 11:
            stroke (polyline ({ { -14, 0 }, { -12.5f, -5 }, { -7.5f, -5 }, { -6, 0 }, { -4.5f, 5 }, { 0.5f, 5 }, { 2, 0 }, { 3.5f, -5 },
                                { 8.5f, -5 }, { 10, 0 }, { 11.5f, 5 }, { 14, 5 } }, false), 2.6f);
            break;
        case 12: return ringOfDots (1);
        case 13: return ringOfDots (2);
        case 14:
            stroke (line (-15, 0, -4, 0), 2.6f);
            stroke (polyline ({ { -8, -4 }, { -4, 0 }, { -8, 4 } }, false), 2.6f);
            stroke (line (15, 0, 4, 0), 2.6f);
            stroke (polyline ({ { 8, -4 }, { 4, 0 }, { 8, 4 } }, false), 2.6f);
            stroke (line (0, -7, 0, 7), 2.2f);
            break;
        case 15:
        {
            // The line from (-14, 5) to (14, -5), broken where it passes the circle.
            const juce::Point<float> a (-14, 5), b (14, -5);
            // dir has length 1, so the gap of 3.2 equals the circle's radius and both line ends
            // meet the ring. Change the two numbers together.
            const auto dir = (b - a) / a.getDistanceFrom (b);
            const auto gap = dir * 3.2f;
            stroke (line (a.x, a.y, -gap.x, -gap.y), 2.6f);
            stroke (line (gap.x, gap.y, b.x, b.y), 2.6f);
            stroke (circle (0, 0, 3.2f), 2.0f);
            break;
        }
        case 16:
            // Rises steeply from 5.5 at the left edge and levels off towards -4.5; 2.6 units in it
            // has already reached about -0.8.
            stroke (plot ([] (float x) { return 5.5f - 10.0f * (1.0f - std::exp (-(x + 14.0f) / 2.6f)); }, -14, 14, 84), 2.6f);
            break;
        case 17:
            stroke (polyline ({ { 0, -6 }, { 1.6f, -1.6f }, { 6, 0 }, { 1.6f, 1.6f }, { 0, 6 }, { -1.6f, 1.6f }, { -6, 0 }, { -1.6f, -1.6f } }, true),
                    1.8f);
            break;
        default: break;
    }
    return p;
}

// Strokes are measured by their outlines because a path's own box leaves out the line width. The
// result is an empty rectangle when the kind has no parts.
juce::Rectangle<float> bounds (int kind)
{
    const auto parts = partsOf (kind);
    juce::Rectangle<float> box;
    bool any = false;
    const auto add = [&] (juce::Rectangle<float> r)
    {
        box = any ? box.getUnion (r) : r;
        any = true;
    };
    for (const auto& f : parts.fills)
        add (f.getBounds());
    for (const auto& s : parts.strokes)
    {
        juce::Path outline;
        strokeOf (s.width).createStrokedPath (outline, s.path);
        add (outline.getBounds());
    }
    return box;
}

void paint (juce::Graphics& g, int kind, juce::Point<float> place, float scale, juce::Colour colour, juce::Colour shadow)
{
    const auto parts = partsOf (kind);
    if (parts.fills.empty() && parts.strokes.empty())
        return;
    const auto centre = bounds (kind).getCentre();
    // The order matters: the sign's centre goes to the origin first, so scaling does not shift it,
    // and the move to `place` comes last. As dy is added after the scaling, the shadow stays one
    // unit below at any scale.
    const auto at = [&] (float dy)
    { return juce::AffineTransform::translation (-centre).scaled (scale).translated (place.x, place.y + dy); };
    const auto draw = [&] (juce::Colour main, juce::Colour accent, float dy)
    {
        const auto t = at (dy);
        g.setColour (main);
        for (const auto& f : parts.fills)
            g.fillPath (f, t);
        for (const auto& s : parts.strokes)
        {
            g.setColour (s.accent ? accent : main);
            // The path is transformed before it is stroked, so the width has to be scaled by hand.
            g.strokePath (s.path, strokeOf (scale * s.width), t);
        }
    };
    // A colour brighter than 0.4 takes the fixed dark shadow and ignores the one passed in; darker
    // colours use the caller's.
    const auto shade = colour.getBrightness() > 0.4f ? juce::Colour (shadowDark) : shadow;
    if (! shade.isTransparent())
    {
        // The shadow takes on the sign's alpha so that both fade together, and accent strokes cast
        // the same shadow as the rest.
        const auto s = shade.withAlpha (colour.getFloatAlpha());
        draw (s, s, 1.0f);
    }
    draw (colour, juce::Colour (accentColour).withAlpha (colour.getFloatAlpha()), 0.0f);
}

const juce::Path& parkMark()
{
    static const juce::Path mark = []
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (face::faceFont (100.0f), "P", 0.0f, 0.0f);
        juce::Path p;
        glyphs.createPath (p);
        const auto b = p.getBounds();
        // A glyph without an outline is returned as it is, as its zero height would be a divisor
        // below.
        if (b.isEmpty())
            return p;
        // Centred first, the letter is scaled to 14 units high and then slanted about its middle:
        // the top, at y = -7, moves 1.4 to the right and the bottom as far to the left.
        p.applyTransform (juce::AffineTransform::translation (-b.getCentre()).scaled (14.0f / b.getHeight()).sheared (-0.2f, 0.0f));
        // The slant moves the left edge, so it can be set to x = 0 only afterwards.
        p.applyTransform (juce::AffineTransform::translation (-p.getBounds().getX(), 0.0f));
        return p;
    }();
    return mark;
}

// The 1.1 stroke thickens the letter by 0.55 all round. Starting at 237.55 therefore puts the
// visible left edge at 237, in line with the other two marks.
void paintParkMark (juce::Graphics& g, juce::Point<float> offset, juce::Colour colour)
{
    const auto t = juce::AffineTransform::translation (237.55f + offset.x, 796.0f + offset.y);
    g.setColour (colour);
    g.fillPath (parkMark(), t);
    g.strokePath (parkMark(), juce::PathStrokeType (1.1f), t);
}

// Index 0 has a fixed place and ignores positionY; its box grows by half the stroke width used in
// paintParkMark. The other marks use just the size of their sign, enlarged 1.2 times, with the
// left edge at 237 and the height centred on positionY.
juce::Rectangle<float> markBounds (int index, float positionY)
{
    if (index <= 0)
        return parkMark().getBounds().translated (237.55f, 796.0f).expanded (0.55f);
    const auto size = bounds (index == 1 ? 10 : 11) * 1.2f;
    return { 237.0f, positionY - size.getHeight() * 0.5f, size.getWidth(), size.getHeight() };
}
} // namespace dunmere::kestrine::signs
