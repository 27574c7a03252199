#include "face/PushButton.h"

#include <cmath>

namespace dunmere::face
{
PushButton::PushButton (const juce::String& t) : text (t)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PushButton::settle()
{
    press.target = pressed ? 1.0f : (on ? 0.45f : 0.0f);
    lit.target = on ? 1.0f : 0.0f;
    startTimerHz (60);
}

void PushButton::hoverAgain()
{
    if (onHover && isMouseOver())
        onHover (true);
}

void PushButton::setOn (bool v, bool notify)
{
    if (v == on)
        return;
    on = v;
    settle();
    if (notify && onToggle)
        onToggle (on);
    hoverAgain();
}

void PushButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick (e);
        return;
    }
    pressed = true;
    settle();
}

void PushButton::mouseUp (const juce::MouseEvent& e)
{
    if (! pressed)
        return;
    pressed = false;
    if (getLocalBounds().contains (e.getPosition()))
    {
        if (latching)
            setOn (! on, true);
        else if (onClick)
            onClick();
    }
    settle();
}

void PushButton::mouseEnter (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (true);
}

void PushButton::mouseExit (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (false);
}

void PushButton::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    hoverAgain();
    repaint();
}

bool PushButton::stepSprings()
{
    const bool a = press.step (1.0f / 60.0f);
    const bool b = lit.step (1.0f / 60.0f);
    return a || b;
}

void PushButton::timerCallback()
{
    if (! stepSprings())
        stopTimer();
    repaint();
}

void PushButton::paint (juce::Graphics& g)
{
    const bool layered = ! isEnabled();
    if (layered)
        g.beginTransparencyLayer (0.3f);
    const auto bounds = getLocalBounds().toFloat();
    const float gl = juce::jlimit (0.0f, 1.2f, press.position), h = juce::jlimit (0.0f, 1.0f, lit.position);
    if (painter)
        painter (g, bounds, pressed || on, h);
    else
    {
        const float l = std::min (bounds.getWidth(), bounds.getHeight()) / 40.0f;
        const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
        const auto circle = [&] (float d) { return juce::Rectangle<float> (d, d).withCentre ({ cx, cy }); };
        const juce::Colour accent (colours::accent);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8f8c9c), cx - 6 * l, cy - 9 * l,
                                                 juce::Colour (0xff1e1d25), cx + 8 * l, cy + 12 * l, true));
        g.fillEllipse (circle (34 * l));
        g.setColour (juce::Colour (0xff07060a));
        g.fillEllipse (circle (28 * l));
        const auto ring = circle (25 * l);
        if (h > 0.01f)
        {
            juce::Path p;
            p.addEllipse (ring);
            juce::DropShadow (accent.withAlpha (0.9f * h), std::max (1, juce::roundToInt (7 * l)), {}).drawForPath (g, p);
        }
        g.setColour (accent.interpolatedWith (juce::Colour (0xff2a2140), 1.0f - h));
        g.drawEllipse (ring, 1.8f * l);

        const float d = (1.0f - 0.1f * gl) * 20.0f * l;
        const juce::Point<float> capCentre (cx, cy + 0.8f * l * gl);
        const auto cap = juce::Rectangle<float> (d, d).withCentre (capCentre);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9b5c6).interpolatedWith (juce::Colour (0xff6c6878), gl / 2.0f),
                                                 cx - 3 * l, capCentre.y - 4 * l, juce::Colour (0xff24222c),
                                                 cx + 5 * l, capCentre.y + 6 * l, true));
        g.fillEllipse (cap);
        if (h > 0.01f)
        {
            const juce::Colour soft (colours::accentSoft);
            g.setGradientFill (juce::ColourGradient (soft.withAlpha (0.75f * h), capCentre,
                                                     accent.withAlpha (0.0f), capCentre.translated (d / 2.0f, 0.0f), true));
            g.fillEllipse (cap);
        }
        g.setColour (juce::Colour (0xff0b0a10));
        g.drawEllipse (cap, 1.0f);
    }
    if (layered)
        g.endTransparencyLayer();
}

// ---------------------------------------------------------------------------------------------

Lamp::Lamp (juce::Image a, std::function<float()> source, double holdMs, double fallMs)
    : art (std::move (a)), levelSource (std::move (source)), hold (holdMs), fall (std::max (1.0, fallMs))
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

bool Lamp::tick()
{
    const double now = clock ? clock() : juce::Time::getMillisecondCounterHiRes();
    float level = levelSource ? levelSource() : 0.0f;
    level = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    if (level >= peak || now - peakTime > hold + fall)
    {
        peak = level;
        peakTime = now;
    }
    const double age = now - peakTime;
    const float held = age <= hold ? peak : peak * (float) std::max (0.0, 1.0 - (age - hold) / fall);
    const float s = std::max (held, level);
    if (std::abs (s - shown) > 0.01f || ((s == 0.0f) != (shown == 0.0f)))
    {
        shown = s;
        repaint();
        return true;
    }
    return false;
}

void Lamp::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (! art.isValid() && size > 0.0f)
    {
        const float b = size;
        const auto dot = juce::Rectangle<float> (b, b).withCentre (bounds.getCentre());
        g.setColour (juce::Colour (0xff070709));
        g.fillEllipse (dot);
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.drawEllipse (dot.reduced (0.6f), 0.9f);
        if (shown > 0.0f)
        {
            const auto glow = dot.reduced (0.12f * b);
            juce::Path p;
            p.addEllipse (glow);
            juce::DropShadow (colour.withAlpha (shown), std::max (1, juce::roundToInt (0.9f * b)), {}).drawForPath (g, p);
            g.setColour (colour.withAlpha (shown));
            g.fillEllipse (glow);
        }
    }
    else if (art.isValid() && shown > 0.0f)
    {
        g.setOpacity (shown);
        g.drawImage (art, bounds, juce::RectanglePlacement::stretchToFit);
    }
}
} // namespace dunmere::face
