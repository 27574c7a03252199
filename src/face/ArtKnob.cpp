/*
 * Turns mouse drags, wheel steps and double clicks into a value of 0..1 and paints it as a needle
 * over the knob picture. The gestures go through changeTo, which snaps the value and reports it by
 * onChange, and onBegin and onEnd bracket each gesture. setValue is the silent way in from
 * outside. paint records the value it drew, so refresh can tell whether the picture is out of
 * date.
 */
#include "face/ArtKnob.h"

#include "face/FaceKit.h"

#include <cmath>

namespace dunmere::face
{
ArtKnob::ArtKnob (juce::Image a, Pointer p) : art (std::move (a)), pointer (p)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

float ArtKnob::snapped (float v) const
{
    return juce::jlimit (0.0f, 1.0f, snap ? snap (v) : v);
}

// rawValue keeps the unsnapped position so that small wheel steps add up. With a snap to tenths,
// steps of 0.03 from 0.5 give 0.53, still shown as 0.5, then 0.56, which becomes 0.6.
void ArtKnob::changeTo (float r)
{
    rawValue = r;
    const float v = snapped (r);
    if (std::abs (v - value) < 0.000001f)
        return;
    value = v;
    repaint();
    if (onChange)
        onChange (value);
}

void ArtKnob::setValue (float v)
{
    // A NaN would slip through the clamp, so non-finite values leave the knob as it was. onChange
    // is not called from here, so a value sent by the host is not echoed back.
    if (! std::isfinite (v))
        return;
    value = rawValue = juce::jlimit (0.0f, 1.0f, v);
    refresh();
}

void ArtKnob::refresh()
{
    if (std::abs (snapped (value) - paintedValue) > 0.000001f)
        repaint();
}

float ArtKnob::pointerAngle() const
{
    return snapped (value) * 270.0f - 135.0f;
}

void ArtKnob::mouseDown (const juce::MouseEvent& e)
{
    // A right press returns before dragging is set, so the drag and release that follow do nothing
    // and onEnd never comes without onBegin.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick();
        return;
    }
    dragging = true;
    dragStartValue = snapped (value);
    dragStartY = e.getScreenY();
    if (onBegin)
        onBegin();
}

void ArtKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // 280 pixels cover the whole range, or 1400 with Shift. Screen y grows downwards, so moving up
    // 140 pixels adds 0.5 to the value held at the press.
    const float span = e.mods.isShiftDown() ? 1400.0f : 280.0f;
    changeTo (juce::jlimit (0.0f, 1.0f, (float) (dragStartY - e.getScreenY()) / span + dragStartValue));
}

void ArtKnob::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (onEnd)
        onEnd();
}

void ArtKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onBegin)
        onBegin();
    changeTo (juce::jlimit (0.0f, 1.0f, defaultValue));
    if (onEnd)
        onEnd();
}

void ArtKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (onBegin)
        onBegin();
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    changeTo (juce::jlimit (0.0f, 1.0f, rawValue + 0.12f * delta));
    if (onEnd)
        onEnd();
}

void ArtKnob::mouseEnter (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (true);
}

void ArtKnob::mouseExit (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (false);
}

void ArtKnob::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float c = std::min (w, h), left = (w - c) / 2.0f, top = (h - c) / 2.0f, u = c / 2.0f;
    const juce::Point<float> centre (left + u, top + u);
    const auto vb = visibleArtBounds (art);
    if (art.isValid() && ! vb.isEmpty())
    {
        const float s = std::min (c / vb.getHeight(), c / vb.getWidth());
        g.setOpacity (1.0f);
        g.drawImageTransformed (art, juce::AffineTransform::translation (-vb.getX(), -vb.getY())
                                         .scaled (s)
                                         .translated (centre.x - vb.getWidth() * s / 2.0f, centre.y - vb.getHeight() * s / 2.0f));
    }
    else
    {
        g.setColour (juce::Colour (0xff1a1822));
        g.fillEllipse (left, top, c, c);
    }
    // refresh compares against this; its start value of -1 lies outside the range and so forces
    // the first repaint.
    paintedValue = snapped (value);
    const float pw = u * pointer.width;
    juce::Path needle;
    // Built pointing up from the origin, so the rotation turns it about the knob's centre before
    // it is moved there.
    needle.addRoundedRectangle (-pw / 2.0f, -u * pointer.outer, pw, u * (pointer.outer - pointer.inner), pw / 2.0f);
    needle.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (paintedValue * 270.0f - 135.0f))
                               .translated (centre));
    const bool hot = isMouseOverOrDragging();
    juce::DropShadow (juce::Colour (colours::accent).withAlpha (hot ? 1.0f : 0.85f), std::max (1, juce::roundToInt (u * 0.1f)), {})
        .drawForPath (g, needle);
    const juce::Colour fill (0xffd9c8ff);
    g.setColour (hot ? fill.brighter (0.15f) : fill);
    g.fillPath (needle);
}
} // namespace dunmere::face
