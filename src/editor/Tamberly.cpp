/*
 * Draws and runs four small controls: a lever with named positions, a clickable one-line text
 * screen, a plain text readout and a level column. They hold no link to the processor: values come
 * in through source callbacks or setters, and user actions go out through callbacks that may be
 * left empty. The lever keeps its chosen position apart from the handle's shown place, which a
 * timer-driven spring brings into line. The text controls and the column repaint only when their
 * content changes.
 */
#include "editor/Tamberly.h"

#include "face/FaceKit.h"

namespace dunmere::tamberly
{
ChannelLever::ChannelLever (juce::StringArray positions, kestrine::WidgetColours c, float topIn, float bottomIn, float pivot)
    : names (std::move (positions)), colours (c), top (topIn), bottom (bottomIn), pivotY (pivot)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// p may be fractional, as the moving handle needs. With a reach of 0.8, a height of 200 and three
// names, the margins are 20 and the rows lie at 20, 100 and 180. n is at least 1, so a single name
// does not divide by zero.
float ChannelLever::rowY (float p) const
{
    // The handle's travel, top to bottom, as the fraction of the lever's reach the geometry gives.
    const float n = (float) juce::jmax (1, names.size() - 1);
    const float h = (float) getHeight();
    const float reach = juce::jlimit (0.5f, 0.9f, (top - bottom + 100.0f) / (pivotY / 6.0f));
    const float y0 = h * (1.0f - reach) / 2.0f, y1 = h - y0;
    return y0 + (y1 - y0) * p / n;
}

// The nearest row wins, and a tie goes to the upper one: with rows at 20, 100 and 180, y = 60
// gives 0 and y = 130 gives 1. An empty list also gives 0.
int ChannelLever::positionAt (float y) const
{
    int best = 0;
    for (int i = 1; i < names.size(); ++i)
        if (std::abs (rowY ((float) i) - y) < std::abs (rowY ((float) best) - y))
            best = i;
    return best;
}

void ChannelLever::moveTo (int p, bool notify)
{
    p = juce::jlimit (0, juce::jmax (0, names.size() - 1), p);
    const bool changed = p != position;
    position = p;
    // The timer starts even when the position is unchanged, because a drag may have left the
    // handle on another row and it has to travel back.
    startTimerHz (60);
    if (changed && notify && onChange)
        onChange (position);
}

void ChannelLever::timerCallback()
{
    constexpr float dt = 1.0f / 60.0f, stiffness = 220.0f, damping = 26.0f;
    // The velocity is updated first and then moves the handle, which keeps the stiff spring stable
    // at this step. Going from 0 to 1, the first tick gives a velocity of about 3.67 and a move of
    // about 0.06. The damping is slightly under critical, so the handle overshoots a little.
    velocity += (((float) position - shown) * stiffness - velocity * damping) * dt;
    shown += velocity * dt;
    // Both tests are needed: an overshooting handle passes its target at speed and must not stop
    // there. Snapping to the exact position removes the remainder before the timer stops.
    if (std::abs ((float) position - shown) < 0.001f && std::abs (velocity) < 0.01f)
    {
        shown = (float) position;
        velocity = 0;
        stopTimer();
    }
    repaint();
}

void ChannelLever::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.setColour (colours.back);
    g.fillRoundedRectangle (w * 0.22f, rowY (0) - 6, 12, rowY ((float) names.size() - 1) - rowY (0) + 12, 6);
    for (int i = 0; i < names.size(); ++i)
    {
        g.setColour (i == position ? colours.accent : colours.text);
        g.setFont (face::faceFont (14.0f));
        // The names start clear of the handle (0.08 to 0.48 of the width), which would cover them.
        g.drawText (names[i], juce::Rectangle<float> (w * 0.5f, rowY ((float) i) - 10, w * 0.46f, 20), juce::Justification::centredLeft);
    }
    const float y = rowY (shown);
    g.setColour (colours.face);
    g.fillRoundedRectangle (w * 0.08f, y - 8, w * 0.4f, 16, 5);
    g.setColour (colours.accent);
    g.fillRect (w * 0.1f, y - 1, w * 0.36f, 2.0f);
}

void ChannelLever::mouseDown (const juce::MouseEvent&) { dragging = true; }

void ChannelLever::mouseDrag (const juce::MouseEvent& e)
{
    // The handle jumps from row to row under the pointer, but the position and onChange wait for
    // the release.
    shown = juce::jlimit (0.0f, (float) juce::jmax (0, names.size() - 1), (float) positionAt (e.position.y));
    repaint();
}

void ChannelLever::mouseUp (const juce::MouseEvent& e)
{
    dragging = false;
    moveTo (positionAt (e.position.y), true);
}

// At least one row is kept because paint divides by the count.
CabinetScreen::CabinetScreen (kestrine::WidgetColours c, int r, float q) : colours (c), rows (juce::jmax (1, r)), ratio (q)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startTimerHz (4);
}

void CabinetScreen::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu();
    }
    else if (getLocalBounds().contains (e.getPosition()) && onTake)
        onTake();
}

void CabinetScreen::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The axis with the larger movement decides, vertical on a tie. Each event gives one step
    // whatever its size: deltaY 0.3 scrolls by -1, deltaX 0.5 by 1.
    const float d = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (d != 0.0f && onScroll)
        onScroll (d > 0 ? -1 : 1);
}

void CabinetScreen::poll()
{
    // Without a source the text becomes empty, which clears the screen.
    auto t = textSource ? textSource() : juce::String();
    if (t != text)
    {
        text = std::move (t);
        repaint();
    }
}

void CabinetScreen::paint (juce::Graphics& g)
{
    // Text as tall as the screen; the row count and ratio set its letter width.
    const float h = (float) getHeight();
    g.setColour (colours.text);
    // A ratio of 0.8 gives letters 0.9 of the height. Up to 12 rows keep the full letter width, 16
    // give 0.75, and from 24 on it stays at half.
    g.setFont (face::faceFont (h * (0.5f + ratio * 0.5f)).withHorizontalScale (juce::jlimit (0.5f, 1.0f, 12.0f / (float) rows)));
    g.drawText (text.toUpperCase(), getLocalBounds().toFloat(), juce::Justification::centred, true);
}

Readout::Readout (float textSize, juce::Colour text, juce::Colour backColour) : size (textSize), ink (text), back (backColour)
{
    // Clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

void Readout::setText (const juce::String& t)
{
    if (t != text)
    {
        text = t;
        repaint();
    }
}

void Readout::paint (juce::Graphics& g)
{
    g.fillAll (back);
    g.setColour (ink);
    g.setFont (face::faceFont (size));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

GrColumn::GrColumn()
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

void GrColumn::timerCallback()
{
    // A reduction of 20 fills the column, and larger ones are held there.
    const float target = juce::jlimit (0.0f, 1.0f, (reductionSource ? reductionSource() : 0.0f) / 20.0f);
    // Rises at once but falls by a fifth of the remaining distance per tick: from 0.5 with no
    // reduction left it goes to 0.4, then 0.32.
    const float next = target > level ? target : level + (target - level) * 0.2f;
    if (std::abs (next - level) > 0.001f)
    {
        level = next;
        repaint();
    }
}

void GrColumn::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (kestrine::palette::accent));
    // The column fills from the bottom up, so a level of 0.25 covers the lowest quarter.
    g.fillRect (b.withTop (b.getBottom() - b.getHeight() * level));
}
} // namespace dunmere::tamberly
