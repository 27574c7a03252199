/*
 * Draws the console's button faces and the three signs of the lever. A button is painted from its
 * ButtonFace value alone, with historyArrow giving the shape for UNDO and REDO and text used for
 * other labels. LeverLamps takes its bounds from its rows, and follow() compares the position
 * callback with the value last painted, so an unmoved lever costs no repaint.
 */
#include "editor/DashboardLamps.h"

#include "editor/Signs.h"
#include "face/FaceKit.h"

#include <cmath>

namespace dunmere::kestrine
{
namespace
{
const juce::Colour buttonColour (0xffa07c46), litColour (0xffff8a3d), focusColour (0xccff8a3d);
} // namespace

juce::Path historyArrow (juce::Point<float> c, bool redo)
{
    // JUCE measures arc angles clockwise from twelve o'clock, so this sweeps 210 degrees, from
    // -140 to 70.
    constexpr float radius = 7.0f, from = -2.443461f, to = 1.2217305f;
    juce::Path p;
    p.addCentredArc (c.x, c.y, radius, radius, 0.0f, from, to, true);
    // The head at the arc's end: the tip a little along the turning direction, two barbs back.
    const juce::Point<float> end (c.x + radius * std::sin (to), c.y - radius * std::cos (to));
    const juce::Point<float> along (std::cos (to), std::sin (to));
    const juce::Point<float> across (-along.y, along.x);
    // The tip lands about 0.79 past the arc's end; the barbs start 3.689 behind it and 2.21 to
    // either side.
    const auto tip = end + along * (5.95f - radius + 3.689f * 0.5f);
    p.startNewSubPath (tip - along * 3.689f + across * 3.689f * 0.6f);
    p.lineTo (tip);
    p.lineTo (tip - along * 3.689f - across * 3.689f * 0.6f);
    // The arc as given turns clockwise on screen (y down); undo turns back, so it is the mirror.
    if (! redo)
        p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, c.x, c.y));
    return p;
}

void paintButtonFace (juce::Graphics& g, juce::Rectangle<float> b, const ButtonFace& face)
{
    // Only an enabled face sinks when pressed, by one unit; label and focus ring follow because
    // they are placed from `outer`.
    const float d = face.pressed && face.enabled ? 1.0f : 0.0f;
    g.saveState();
    // A disabled face as a whole at 0.4: fills set their own colours, so a layer, not the opacity.
    if (! face.enabled)
        g.beginTransparencyLayer (0.4f);
    const juce::Rectangle<float> outer (b.getX() + 0.5f, b.getY() + 0.5f + d, b.getWidth() - 1.0f, b.getHeight() - 1.0f);
    g.setColour (juce::Colour (0xff120a05));
    g.fillRoundedRectangle (outer, 4.0f);
    const auto inner = outer.reduced (0.6f);
    // Lit wins over disabled here, so a lit disabled face keeps its orange and is faded by the
    // layer alone.
    const auto fill = face.lit ? litColour : buttonColour.withMultipliedBrightness (face.enabled ? 0.9f : 0.5f);
    g.setColour (fill);
    g.fillRoundedRectangle (inner, 3.4f);
    g.setColour (fill.darker (0.6f));
    g.drawRoundedRectangle (inner, 3.4f, 1.2f);

    const juce::Colour ink (0xff120a05);
    const auto centre = outer.getCentre();
    if (face.label == "UNDO" || face.label == "REDO")
    {
        g.setColour (ink);
        g.strokePath (historyArrow (centre, face.label == "REDO"),
                      juce::PathStrokeType (1.82f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        const auto font = face::faceFont (21.226563f);
        const float width = face::textWidth (face.label, 21.226563f, 0.0f);
        const float limit = b.getWidth() - 6.0f;
        const float m = std::max (limit, width) + 4.0f;
        const juce::Rectangle<float> box (centre.x - m / 2.0f, centre.y - 13.797265f, m, 27.59453f);
        // A label is narrowed to keep 3 units free at each side: a button 60 wide has a limit of
        // 54, so text 72 wide is scaled to 0.75. Testing width above zero avoids dividing by zero
        // for an empty label when the limit is negative.
        const auto squeezed = width > limit && width > 0.0f ? font.withHorizontalScale (limit / width) : font;
        g.setFont (squeezed);
        if (ink.getPerceivedBrightness() > 0.4f)
        {
            g.setColour (juce::Colour (0x99000000));
            g.drawText (face.label, box.translated (0.0f, 1.0f), juce::Justification::centred, false);
        }
        g.setColour (ink);
        g.drawText (face.label, box, juce::Justification::centred, false);
    }
    if (face.focused && face.enabled)
    {
        g.setColour (focusColour);
        // The stroke reaches 1.75 units outside `b` at the sides, so a clip set to `b` would cut
        // it.
        g.drawRoundedRectangle (outer.expanded (1.5f), 5.5f, 1.5f);
    }
    if (! face.enabled)
        g.endTransparencyLayer();
    g.restoreState();
}

LeverLamps::LeverLamps()
{
    setInterceptsMouseClicks (false, false);
    setBounds (area().getSmallestIntegerContainer());
}

void LeverLamps::setRows (std::array<float, 3> r)
{
    // Stored before setBounds, because area() reads the rows.
    rows = r;
    setBounds (area().getSmallestIntegerContainer());
    repaint();
}

juce::Rectangle<float> LeverLamps::area() const
{
    auto r = signs::markBounds (0, rows[0]);
    for (int i = 1; i < 3; ++i)
        r = r.getUnion (signs::markBounds (i, rows[(size_t) i]));
    return r.expanded (3.0f);
}

juce::Colour LeverLamps::colourFor (int i, int p) const
{
    const auto c = colours[(size_t) juce::jlimit (0, 2, i)];
    return i == p ? c : c.withMultipliedBrightness (0.45f);
}

void LeverLamps::follow()
{
    // `painted` starts at -1, so a position of 0 still asks for the first repaint; without a
    // callback nothing is asked.
    if (position && position() != painted)
        repaint();
}

void LeverLamps::paint (juce::Graphics& g)
{
    painted = position ? position() : 0;
    // Sign places are in the parent's coordinates, so the component's own position is taken off.
    // That is the whole-number position after rounding outwards, not the corner of area().
    const auto origin = getPosition().toFloat();
    const auto shadow = juce::Colour (0x99000000);
    signs::paintParkMark (g, -origin, colourFor (0, painted));
    for (int i = 1; i < 3; ++i)
    {
        const auto place = signs::markBounds (i, rows[(size_t) i]).getCentre() - origin;
        signs::paint (g, i == 1 ? 10 : 11, place, 1.2f, colourFor (i, painted), shadow);
    }
}
} // namespace dunmere::kestrine
