/*
 * Draws and handles three clickable parts of the face: a logo with a hover glow, a title with a
 * value that can be clicked or dragged, and a word that acts as a button. Each reports to its
 * owner through callbacks that may be left empty. Timers drive the changes over time: the glow
 * advances a spring at 60 Hz until it rests, while the two flashes end at their first tick. The
 * logo and its glow are rendered into images once per scale and size, and painting then only
 * blends them.
 */
#include "face/Emblem.h"

#include <cmath>

namespace dunmere::face
{
Emblem::Emblem()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The outline is in the parent's coordinates, so the local point is shifted by this component's
// position first.
bool Emblem::onOutline (juce::Point<float> local) const
{
    return outline.contains (local + getPosition().toFloat(), 1.0f);
}

bool Emblem::hitTest (int x, int y)
{
    return onOutline ({ (float) x, (float) y });
}

void Emblem::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, wherever the pointer is by then,
    // so the outline is tested again.
    if (onOutline (e.position) && onClick)
        onClick();
}

void Emblem::mouseEnter (const juce::MouseEvent&)
{
    // Only the target changes. The spring keeps its position and velocity, so leaving halfway
    // through the rise lets the glow turn back from its present level without a jump.
    glow.target = 1.0f;
    startTimerHz (60);
}

void Emblem::mouseExit (const juce::MouseEvent&)
{
    glow.target = 0.0f;
    startTimerHz (60);
}

bool Emblem::stepGlow()
{
    return glow.step (1.0f / 60.0f);
}

void Emblem::timerCallback()
{
    if (! stepGlow())
        stopTimer();
    // Also runs on the last tick, when the spring has just snapped to its target, so the resting
    // level gets painted.
    repaint();
}

float Emblem::glowRiseSeconds() const
{
    // Works on a copy started from zero, so the glow on screen is not disturbed. The time limit
    // ends the loop for a spring that never reaches 0.95.
    Spring s = glow;
    s.position = s.velocity = 0.0f;
    s.target = 1.0f;
    float t = 0.0f;
    while (s.position < 0.95f && t < 5.0f)
    {
        s.step (1.0f / 60.0f);
        t += 1.0f / 60.0f;
    }
    return std::min (t, 5.0f);
}

const juce::Image& Emblem::logoImageFor (float scale)
{
    // The size is part of the key too, since a resize at the same scale needs new images.
    if (logoImage.isValid() && std::abs (scale - cachedScale) <= 0.001f && cachedSize == getLocalBounds())
        return logoImage;
    cachedScale = scale;
    cachedSize = getLocalBounds();
    ++renders;
    const int w = std::max (1, juce::roundToInt ((float) getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) getHeight() * scale));
    // Stays fully transparent when there is no logo; that result is cached like any other.
    juce::Image rendered (juce::Image::ARGB, w, h, true);
    if (auto logo = makerLogo())
    {
        juce::Graphics lg (rendered);
        logo->drawWithin (lg, rendered.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    // The logo's coverage as a mask, tinted for the face, and its glow drawn from that mask.
    logoImage = juce::Image (juce::Image::ARGB, w, h, true);
    glowImage = juce::Image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics lg (logoImage);
        lg.setColour (juce::Colour (colours::ink));
        // The final true fills the image's alpha with the current colour, so the logo's own
        // colours are dropped and only its shape remains.
        lg.drawImageAt (rendered.convertedToFormat (juce::Image::SingleChannel), 0, 0, true);
    }
    {
        juce::Graphics gg (glowImage);
        const auto mask = rendered.convertedToFormat (juce::Image::SingleChannel);
        // The images are in physical pixels, so the radii grow with the scale: a glowRadius of 10
        // at scale 2 gives 36 for the outer glow and 20 for the inner one.
        juce::DropShadow (glowColourOuter, std::max (1, juce::roundToInt (glowRadius * 1.8f * scale)), {}).drawForImage (gg, mask);
        juce::DropShadow (glowColour, std::max (1, juce::roundToInt (glowRadius * scale)), {}).drawForImage (gg, mask);
    }
    return logoImage;
}

void Emblem::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& logo = logoImageFor (scale);
    const auto area = getLocalBounds().toFloat();
    // A spring can pass its target, so the level is clamped before it is used as an opacity.
    const float level = juce::jlimit (0.0f, 1.0f, glow.position);
    if (level > 0.001f)
    {
        g.setOpacity (level);
        g.drawImage (glowImage, area);
    }
    g.setOpacity (0.85f + 0.15f * level);
    g.drawImage (logo, area);
}

// ---------------------------------------------------------------------------------------------

Legend::Legend (float textSize) : size (textSize)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Legend::setTexts (const juce::String& t, const juce::String& v)
{
    if (t == title && v == value)
        return;
    title = t;
    value = v;
    repaint();
}

void Legend::setColours (juce::Colour inkIn, juce::Colour dimIn, juce::Colour accentIn, juce::Colour alertIn)
{
    ink = inkIn;
    dim = dimIn;
    accent = accentIn;
    alert = alertIn;
    repaint();
}

void Legend::setValueColour (juce::Colour colour)
{
    if (colour == valueColour)
        return;
    valueColour = colour;
    repaint();
}

void Legend::setMark (bool on)
{
    if (on == mark)
        return;
    mark = on;
    repaint();
}

void Legend::flash()
{
    flashing = true;
    repaint();
    // Starting a running timer restarts its interval, so a second flash lasts its full 350 ms.
    startTimer (350);
}

void Legend::timerCallback()
{
    // JUCE timers repeat until stopped; this makes the flash a single shot.
    stopTimer();
    flashing = false;
    repaint();
}

void Legend::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    if (flashing)
    {
        g.setColour (accent.withAlpha (0.22f));
        g.fillRoundedRectangle (r, 4.0f);
    }
    // A box too low for two rows sets the title before the value on one line.
    const float dot = mark ? std::max (4.0f, size * 0.3f) : 0.0f;
    // For a text size of 20 the dot is 6 pixels wide and takes 10 pixels of room.
    const float room = mark ? dot + 4.0f : 0.0f;
    // With a text size of 20, a box 28 pixels high gets the single line and one of 30 gets two
    // rows. Without a title the two-row layout is used at any height.
    if (title.isNotEmpty() && r.getHeight() < size * 1.5f)
    {
        float h = std::min (size, r.getHeight());
        const float gap = 0.3f * h;
        // Reads h by reference, and gap belongs to the starting h, so it has to be called before h
        // is reduced.
        auto widthAt = [&] (float height) {
            return faceFont (0.7f * height).getStringWidthFloat (title) + gap * height / h + faceFont (height).getStringWidthFloat (value);
        };
        const float wide = widthAt (h);
        const float fits = r.getWidth() - room;
        // Text width grows about in step with height: 120 pixels of text in 90 pixels of space
        // reduces h to three quarters.
        if (wide > fits && wide > 0.0f)
            h *= std::max (0.0f, fits / wide);
        const auto titleFont = faceFont (0.7f * h), valueFont = faceFont (h);
        const float tw = titleFont.getStringWidthFloat (title), vw = valueFont.getStringWidthFloat (value);
        const float x = r.getCentreX() - (tw + 0.3f * h + vw + room) / 2.0f;
        g.setColour (dim);
        g.setFont (titleFont);
        g.drawText (title, juce::Rectangle<float> (x, r.getY(), tw + 1.0f, r.getHeight()), juce::Justification::centredLeft, false);
        g.setColour (flashing ? juce::Colour (colours::accentSoft) : getValueColour());
        g.setFont (valueFont);
        const float vx = x + tw + 0.3f * h;
        g.drawText (value, juce::Rectangle<float> (vx, r.getY(), vw + 1.0f, r.getHeight()), juce::Justification::centredLeft, false);
        if (mark)
        {
            g.setColour (alert);
            g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ vx + vw + 3.0f + dot / 2.0f, r.getCentreY() - valueFont.getAscent() * 0.25f }));
        }
        return;
    }
    const float titleHeight = size * 0.7f;
    const auto titleBox = r.withHeight (r.getHeight() * 0.42f);
    const auto valueBox = r.withTrimmedTop (titleBox.getHeight());
    g.setColour (dim);
    g.setFont (faceFont (fitFontHeight (title, titleHeight, r.getWidth(), 0.0f)));
    g.drawText (title, titleBox, juce::Justification::centred, false);
    // The mark sits after the value, so the value leaves room for it.
    const auto font = faceFont (fitFontHeight (value, size, r.getWidth() - 2.0f * room, 0.0f));
    g.setColour (flashing ? juce::Colour (colours::accentSoft) : getValueColour());
    g.setFont (font);
    g.drawText (value, valueBox, juce::Justification::centred, false);
    if (mark)
    {
        // The value is centred, so its room was taken off both sides. The same limit applies here
        // to keep the dot next to the text as fitted.
        const float w = std::min (font.getStringWidthFloat (value), valueBox.getWidth() - 2.0f * room);
        g.setColour (alert);
        g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ valueBox.getCentreX() + w / 2.0f + 3.0f + dot / 2.0f,
                                                                     valueBox.getCentreY() - font.getAscent() * 0.25f }));
    }
}

void Legend::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Screen coordinates keep the distance right even if the legend itself moves during the drag.
    pressY = lastY = e.getScreenY();
}

void Legend::mouseDrag (const juce::MouseEvent& e)
{
    // Without onDragBy no drag ever starts, so a release inside the legend still counts as a
    // click.
    if (! onDragBy)
        return;
    const int y = e.getScreenY();
    if (! dragging)
    {
        // Less than 4 pixels of movement remains a click.
        if (std::abs (y - pressY) < 4)
            return;
        dragging = true;
        if (onDragBegin)
            onDragBegin();
    }
    if (y != lastY)
    {
        // Up is positive. lastY still holds the press position at the first step, so the threshold
        // distance is not lost: pressed at 200 and moved to 195, the first call reports 5.
        onDragBy ((float) (lastY - y));
        lastY = y;
    }
}

void Legend::mouseUp (const juce::MouseEvent& e)
{
    // A release ends a drag or makes a click, never both.
    if (dragging)
    {
        dragging = false;
        if (onDragEnd)
            onDragEnd();
    }
    else if (onClick && getLocalBounds().contains (e.getPosition()))
        onClick();
    repaint();
}

void Legend::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! onDragBy || juce::approximatelyEqual (wheel.deltaY, 0.0f))
    {
        // The base class hands the event on to the parent, so an enclosing view can still scroll.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // Each wheel event is a complete gesture of its own. A deltaY of 0.25 counts as a drag of 10
    // pixels.
    if (onDragBegin)
        onDragBegin();
    onDragBy (40.0f * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY));
    if (onDragEnd)
        onDragEnd();
}

void Legend::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onDoubleClick)
        onDoubleClick (e);
}

void Legend::mouseEnter (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (true);
}

void Legend::mouseExit (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (false);
}

// ---------------------------------------------------------------------------------------------

namespace panel
{
WordKey::WordKey (const juce::String& c) : caption (c)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void WordKey::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const bool flashingNow = flashText.isNotEmpty();
    const auto& text = flashingNow ? flashText : caption;
    // Measured with the same kerning of 0.06 that is used for drawing; the two must stay equal or
    // the fitted text may overrun.
    const float height = fitFontHeight (text, r.getHeight() * 0.62f, r.getWidth() - 4.0f, 0.06f);
    g.setColour (flashingNow ? juce::Colour (0xffff8a3d)
                             : juce::Colour (colours::ink).withAlpha (isEnabled() ? (isMouseOver() ? 1.0f : 0.82f) : 0.3f));
    drawCentredText (g, text, faceFont (height).withExtraKerningFactor (0.06f), r, 0.0f);
}

void WordKey::mouseUp (const juce::MouseEvent& e)
{
    if (isEnabled() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void WordKey::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

// Nothing in this class starts the timer, so whoever sets flashText must start it as well, or the
// flash text stays.
void WordKey::timerCallback()
{
    stopTimer();
    flashText.clear();
    repaint();
}
} // namespace panel
} // namespace dunmere::face
