/*
 * Draws and runs two draggable cap controls and a level meter. In both sliders, mouse gestures and
 * outside calls end in changeTo, which clamps the value, drops negligible changes, stores the rest
 * and then reports if asked. Painting and hit testing share the same geometry helpers, so the cap
 * is drawn where a press expects it. A press opens a gesture with onBegin, may jump the value,
 * then fixes the start value that later drag distances are added to, and the release closes it
 * with onEnd. The meter runs on its own timer, which polls a level source and repaints when the
 * shown level visibly moves.
 */
#include "face/Linear.h"

#include "face/FaceKit.h"

#include <cmath>

namespace dunmere::face
{
namespace
{
constexpr float jumpThreshold = 16.0f;

// p is a place on the meter scale, 0 to 1. With the scale of SegmentMeter::fraction, 0.8 lies at
// -7.2 dB and 0.94 at about +2 dB.
juce::Colour segmentColour (float p)
{
    if (p > 0.94f)
        return juce::Colour (0xffff4646);
    if (p > 0.8f)
        return juce::Colour (0xffff8a3d);
    return juce::Colour (colours::accent);
}

// The cap picture with its visible centre on `centre`, scaled sx across and sy along.
void drawCap (juce::Graphics& g, const juce::Image& cap, juce::Point<float> centre, float sx, float sy, float angle)
{
    // The visible centre goes to the origin first, so scaling and rotation happen about it and
    // transparent borders in the picture cannot push the cap off its spot.
    const auto vb = visibleArtBounds (cap);
    // Images are drawn with the current opacity, so a translucent colour set earlier, such as the
    // one for the tick marks, would otherwise fade the cap.
    g.setOpacity (1.0f);
    g.drawImageTransformed (cap, juce::AffineTransform::translation (-vb.getCentreX(), -vb.getCentreY())
                                     .scaled (sx, sy)
                                     .rotated (angle)
                                     .translated (centre));
}

// Also guards the divisions by the visible width in the paint methods, as a fully clear picture
// has empty bounds.
bool capUsable (const juce::Image& cap)
{
    return cap.isValid() && ! visibleArtBounds (cap).isEmpty();
}
} // namespace

PlateSlider::PlateSlider (juce::Image c) : cap (std::move (c)) {}

float PlateSlider::travel() const
{
    // The cap centre keeps 26 px from both ends. At width 226 this is 200 - 26 = 174, so the
    // centre runs from 26 to 200; at width 40 the inner max gives 26 and the travel is 0.
    return std::max ((float) getWidth() - 26.0f, 26.0f) - 26.0f;
}

float PlateSlider::capX (float v) const
{
    return 26.0f + travel() * v;
}

int PlateSlider::stepIndex() const
{
    return steps >= 2 ? juce::roundToInt ((float) (steps - 1) * value) : 0;
}

void PlateSlider::changeTo (float v, bool notify)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    // Taken before value changes, so the step test below can compare old and new.
    const int before = stepIndex();
    // Snaps to the nearest step: with 5 steps, 0.6 gives round(2.4) = 2, stored as 0.5.
    if (steps >= 2)
        v = (float) juce::roundToInt ((float) (steps - 1) * v) / (float) (steps - 1);
    if (std::abs (v - value) < 0.000001f)
        return;
    // Stored before the callbacks run, so a handler that calls getValue sees the new value.
    value = v;
    repaint();
    if (! notify)
        return;
    if (steps >= 2)
    {
        // The value can move without the index changing: 0.3 held when steps becomes 5 is already
        // index 1, and snapping it to 0.25 reports nothing. Stepped sliders call onStep and not
        // onChange.
        if (stepIndex() != before && onStep)
            onStep (stepIndex());
    }
    else if (onChange)
        onChange (value);
}

void PlateSlider::setValue (float v, bool notify)
{
    // A NaN would pass both the clamp and the equality test and be stored, so non-finite input is
    // ignored.
    if (std::isfinite (v))
        changeTo (v, notify);
}

void PlateSlider::setStep (int index, bool notify)
{
    if (steps < 2)
        return;
    // An index out of range lands on the nearest end; index 3 of 5 steps becomes 0.75.
    changeTo ((float) juce::jlimit (0, steps - 1, index) / (float) (steps - 1), notify);
}

void PlateSlider::mouseDown (const juce::MouseEvent& e)
{
    // Returning before dragging is set means the following drag and release do nothing to the
    // value and send no onEnd. With no handler, a right press acts like a left one.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick (e);
        return;
    }
    dragging = true;
    if (onBegin)
        onBegin();
    // A press within 16 px of the cap centre grabs it without moving the value; one further away
    // jumps there. With a travel of 174 and value 0.5 the cap is at 113, so a press at 120 changes
    // nothing and one at 200 gives 1.
    const float L = travel();
    // A slider too short to travel keeps its value rather than dividing by nothing.
    if (L > 0.0f && std::abs ((float) e.x - capX (value)) > jumpThreshold)
        changeTo (((float) e.x - 26.0f) / L, true);
    // Read after the possible jump, so the drag carries on from where the cap now is.
    dragStartValue = value;
}

void PlateSlider::mouseDrag (const juce::MouseEvent& e)
{
    const float L = travel();
    if (! dragging || L <= 0.0f)
        return;
    // Uses the whole distance since the press, not the last move, so small moves add up on a
    // stepped slider instead of being rounded away. From 0.25, 87 px over a travel of 174 gives
    // 0.75.
    changeTo (dragStartValue + (float) e.getDistanceFromDragStartX() / L, true);
}

void PlateSlider::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        if (onEnd)
            onEnd();
    }
    // mouseExit stays silent while a button is held, so a release outside reports the end of the
    // hover here.
    if (onHover && ! getLocalBounds().contains (e.getPosition()))
        onHover (false);
    repaint();
}

void PlateSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (steps >= 2)
        return;
    if (onBegin)
        onBegin();
    // The reset sits in its own onBegin and onEnd pair, which is sent even when the value is
    // already the default.
    changeTo (defaultValue, true);
    if (onEnd)
        onEnd();
}

void PlateSlider::mouseEnter (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (true);
}

void PlateSlider::mouseExit (const juce::MouseEvent& e)
{
    repaint();
    if (onHover && ! e.mods.isAnyMouseButtonDown())
        onHover (false);
}

void PlateSlider::paint (juce::Graphics& g)
{
    const float mid = (float) getHeight() / 2.0f, L = travel(), x = capX (value);
    g.setColour (juce::Colour (0xff020205));
    // The groove reaches 6 px past the cap centre's range at both ends.
    g.fillRoundedRectangle (20.0f, mid - 3.5f, L + 12.0f, 7.0f, 3.5f);
    // Near zero the fill is skipped, as its gradient would have almost no length.
    if (x > 27.0f)
    {
        juce::Path track;
        track.addRoundedRectangle (22.0f, mid - 1.8f, x - 22.0f, 3.6f, 1.8f);
        juce::DropShadow (fillColour.withAlpha (0.9f), 7, {}).drawForPath (g, track);
        g.setGradientFill (juce::ColourGradient (fillStart, 26.0f, mid, fillColour, x, mid, false));
        g.fillPath (track);
    }
    // Marks share the cap's spacing, so the cap centre rests above mark k at step k. Needing two
    // steps also keeps steps - 1 from being zero.
    if (steps > 1)
        for (int k = 0; k < steps; ++k)
        {
            g.setColour (k == stepIndex() ? fillColour : juce::Colour (colours::accentSoft).withAlpha (0.45f));
            g.fillRoundedRectangle (26.0f + L * (float) k / (float) (steps - 1) - 1.5f, mid + 10.5f, 3.0f, 9.0f, 1.5f);
        }
    const float c = capSize > 0.0f ? capSize : (float) getHeight() - 4.0f;
    if (capUsable (cap))
    {
        const auto vb = visibleArtBounds (cap);
        // Scaled by the visible width, so c is the width of the art seen, not of the image with
        // its clear border.
        const float s = c / vb.getWidth();
        drawCap (g, cap, { x, mid }, s, s, capAngle);
        if ((isMouseOverOrDragging (true) || dragging) && ! glowColour.isTransparent())
        {
            const float w = vb.getWidth() * s - 1.6f, h = vb.getHeight() * s - 1.6f;
            juce::Path outline;
            // Built around the origin so that the rotation below turns it about the cap's centre,
            // matching the picture.
            outline.addRoundedRectangle (-w / 2.0f, -h / 2.0f, w, h, 0.12f * std::min (w, h));
            outline.applyTransform (juce::AffineTransform::rotation (capAngle).translated (x, mid));
            drawGlowOutline (g, outline, glowColour);
        }
    }
    else
    {
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (x - c / 2.0f, mid - 0.2f * c, c, 0.4f * c, 4.0f);
    }
}

// ---------------------------------------------------------------------------------------------

ColumnFader::ColumnFader (juce::Image c) : cap (std::move (c))
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

float ColumnFader::drawnCapSize() const
{
    return capSize > 0.0f ? capSize : crossSize() - 8.0f;
}

float ColumnFader::margin() const
{
    // A squashed cap needs only half its drawn height plus a small gap. Visible art of 100 x 60
    // drawn 40 wide at squash 0.5 and scale 1 gives 30 * 40 / 100 * 0.5 + 3 = 9.
    if (capSquash < 1.0f && capUsable (cap))
    {
        const auto vb = visibleArtBounds (cap);
        return (vb.getHeight() / 2.0f * drawnCapSize() / std::max (vb.getWidth(), 1.0f)) * capSquash + 3.0f * scale;
    }
    return 26.0f * scale;
}

float ColumnFader::end() const
{
    // Never less than margin(), so the span is never negative; a fader too short to move has a
    // span of 0.
    return std::max (length() - margin(), margin());
}

float ColumnFader::capPosition (float v) const
{
    // Runs backwards, as positions grow downwards while values grow upwards. With margin 26 and
    // end 174, value 0.25 sits at 174 - 37 = 137.
    return end() - (end() - margin()) * v;
}

float ColumnFader::along (const juce::MouseEvent& e) const
{
    // Measured from the right end when horizontal, to agree with the rotation in paint.
    return horizontal ? (float) getWidth() - e.position.x : e.position.y;
}

void ColumnFader::changeTo (float v, bool notify)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    if (std::abs (v - value) < 0.000001f)
        return;
    value = v;
    repaint();
    if (notify && onChange)
        onChange (value);
}

void ColumnFader::setValue (float v, bool notify)
{
    if (std::isfinite (v))
        changeTo (v, notify);
}

void ColumnFader::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick (e);
        return;
    }
    dragging = true;
    if (onBegin)
        onBegin();
    const float span = end() - margin();
    // Inverse of capPosition: with margin 26 and end 174, a press at 100 gives 74 / 148 = 0.5.
    const float p = along (e);
    // No travel: keep the value rather than divide by nothing.
    if (span > 0.0f && std::abs (p - capPosition (value)) > jumpThreshold)
        changeTo ((end() - p) / span, true);
    dragStartValue = value;
}

void ColumnFader::mouseDrag (const juce::MouseEvent& e)
{
    const float span = end() - margin();
    if (! dragging || span <= 0.0f)
        return;
    // Negated when horizontal because the axis starts at the right, so dragging right or up both
    // raise the value. Up 37 px over a span of 148 adds 0.25.
    const float d = horizontal ? -(float) e.getDistanceFromDragStartX() : (float) e.getDistanceFromDragStartY();
    changeTo (dragStartValue - d / span, true);
}

void ColumnFader::mouseUp (const juce::MouseEvent&)
{
    // A press handed to onRightClick never set dragging, so it gets no onEnd.
    if (dragging)
    {
        dragging = false;
        if (onEnd)
            onEnd();
    }
    repaint();
}

void ColumnFader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onBegin)
        onBegin();
    changeTo (defaultValue, true);
    if (onEnd)
        onEnd();
}

void ColumnFader::mouseEnter (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (true);
}

void ColumnFader::mouseExit (const juce::MouseEvent&)
{
    repaint();
    // Sent even while a button is held, unlike PlateSlider, so mouseUp has no hover report to
    // make.
    if (onHover)
        onHover (false);
}

void ColumnFader::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    // Maps column point (x, y) to (width - y, x): the column's top lands at the right end and its
    // left edge on top. The code below can then draw a vertical fader in both cases, and the cap
    // picture turns with it.
    if (horizontal)
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated ((float) getWidth(), 0.0f));
    const float s = scale, m = margin(), e = end(), cross = crossSize(), a = cross / 2.0f;
    g.setColour (juce::Colour (0xff020205));
    g.fillRoundedRectangle (a - 3.0f * s, m - 8.0f * s, 6.0f * s, e - m + 16.0f * s, 3.0f * s);
    // Draws tickCount + 1 marks, from i = 0 at value 0 to i = tickCount at value 1. With the
    // defaults, the highlighted mark 5 of 10 stands at 0.5.
    if (tickCount > 0)
        for (int i = 0; i <= tickCount; ++i)
        {
            const bool hi = i == highlightedTick;
            const float len = hi ? 12.0f * s : 7.0f * s;
            g.setColour (juce::Colour (0xffff8a3d).withAlpha (hi ? 0.95f : 0.6f));
            g.fillRect (cross - 6.0f * s - len, e - (e - m) * (float) i / (float) tickCount - 0.8f, len, 1.6f);
        }
    const float y = capPosition (value), c = drawnCapSize();
    if (capUsable (cap))
    {
        const auto vb = visibleArtBounds (cap);
        // The squash shortens the cap along the travel only; its width stays c.
        const float sx = c / vb.getWidth(), sy = sx * capSquash;
        drawCap (g, cap, { a, y }, sx, sy, 0.0f);
        if ((isMouseOverOrDragging (true) || dragging) && ! glowColour.isTransparent())
        {
            const float w = vb.getWidth() * sx - 1.6f, h = vb.getHeight() * sy - 1.6f;
            juce::Path outline;
            outline.addRoundedRectangle (a - w / 2.0f, y - h / 2.0f, w, h, 0.12f * std::min (w, h));
            drawGlowOutline (g, outline, glowColour);
        }
    }
    else
    {
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (a - c / 2.0f, y - 0.2f * c, c, 0.4f * c, 4.0f);
    }
}

// ---------------------------------------------------------------------------------------------

SegmentMeter::SegmentMeter (std::function<float()> source) : levelSource (std::move (source))
{
    // The meter is display only, so clicks go through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

float SegmentMeter::fraction() const
{
    // -60 dB gives 0, -27 dB gives 33 / 66 = 0.5 and +6 dB gives 1; levels beyond are clamped.
    return juce::jlimit (0.0f, 1.0f, (shown + 60.0f) / 66.0f);
}

bool SegmentMeter::tick()
{
    float d = levelSource ? levelSource() : -90.0f;
    // A NaN reading counts as silence, so the display falls at its usual rate.
    if (std::isnan (d))
        d = -90.0f;
    // Rises show at once, while falls are limited to 1.3 dB a tick, about 39 dB a second at 30 Hz.
    const float before = shown;
    // Kept within the meter's own floor, so a long silence costs nothing.
    shown = std::max (-90.0f, std::max (shown - 1.3f, d));
    // The earlier level counts too, so the tick that drops below -60 still repaints and clears the
    // last lit part.
    const bool visible = shown > -60.0f || before > -60.0f;
    if (std::abs (shown - before) > 0.05f && visible)
    {
        repaint();
        return true;
    }
    return false;
}

void SegmentMeter::paint (juce::Graphics& g)
{
    const float f = fraction(), w = (float) getWidth(), h = (float) getHeight();
    if (dots <= 0)
    {
        const float b = w >= 36.0f ? 12.0f : w * 0.2f;
        const float gh = std::max (h - 28.0f, 0.0f);
        for (int i = 0; i < segments; ++i)
        {
            // A segment lights once the level reaches its middle: at f = 0.5, 13 of the 26 are
            // lit. The others stay faintly drawn.
            const float p = ((float) i + 0.5f) / (float) segments;
            g.setColour (segmentColour (p).withMultipliedAlpha (p > f ? 0.1f : 1.0f));
            g.fillRoundedRectangle (b, 14.0f + gh - gh * (float) (i + 1) / (float) segments + 1.5f, std::max (w - 2.0f * b, 0.0f),
                                    gh / (float) segments - 3.0f, 1.5f);
        }
        return;
    }
    // A dot lights as soon as the level passes its lower edge, so 10 dots at f = 0.45 show 5.
    // Unlit dots are not drawn.
    for (int n = 1; (float) (n - 1) / (float) dots < f && n <= dots; ++n)
    {
        const float p = (float) n / (float) dots;
        const auto dot = juce::Rectangle<float> (dotSize, dotSize).withCentre ({ w / 2.0f, h - h / (float) dots * ((float) n - 0.5f) });
        juce::Path path;
        path.addEllipse (dot);
        // DropShadow expects a radius above zero, so tiny dots still get 1.
        juce::DropShadow (segmentColour (p), std::max (1, juce::roundToInt (0.6f * dotSize)), {}).drawForPath (g, path);
        g.setColour (segmentColour (p));
        g.fillPath (path);
    }
}
} // namespace dunmere::face
