#pragma once

#include "face/FaceKit.h"

#include <functional>

namespace dunmere::face
{
// The round push button, latching or momentary; its press and light ease with two springs.
class PushButton : public juce::Component, private juce::Timer
{
public:
    explicit PushButton (const juce::String& text);

    bool latching = true;
    std::function<void (juce::Graphics&, juce::Rectangle<float>, bool lit, float level)> painter;
    std::function<void (bool)> onToggle;
    std::function<void()> onClick;
    std::function<void (const juce::MouseEvent&)> onRightClick;
    std::function<void (bool)> onHover;

    void setOn (bool v, bool notify);
    bool isOn() const noexcept { return on; }
    bool isPressed() const noexcept { return pressed; }
    const juce::String& getText() const noexcept { return text; }
    void setText (const juce::String& t)
    {
        if (t != text)
        {
            text = t;
            repaint();
        }
    }
    const Spring& pressSpring() const noexcept { return press; }
    const Spring& litSpring() const noexcept { return lit; }
    // One 60 Hz step of the springs; false once both rest (the timer then stops).
    bool stepSprings();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void enablementChanged() override;

private:
    void timerCallback() override;
    void settle();
    void hoverAgain();

    juce::String text;
    bool on = false, pressed = false;
    Spring press { 0.0f, 0.0f, 0.0f, 1800.0f, 46.0f };
    Spring lit { 0.0f, 0.0f, 0.0f, 600.0f, 50.0f };
};

// A passive light that follows a level 0..1 with peak hold and a linear fall.
class Lamp : public juce::Component, private juce::Timer
{
public:
    Lamp (juce::Image art, std::function<float()> levelSource, double holdMs, double fallMs);

    float size = 0.0f;
    juce::Colour colour { 0xffff8a3d };
    // Milliseconds; the high-resolution counter unless replaced.
    std::function<double()> clock;

    // One 30 Hz reading; true when it asked for a repaint.
    bool tick();
    float shownLevel() const noexcept { return shown; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { tick(); }

    juce::Image art;
    std::function<float()> levelSource;
    double hold, fall;
    float peak = 0.0f;
    double peakTime = 0.0;
    float shown = 0.0f;
};
} // namespace dunmere::face
