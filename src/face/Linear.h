#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dunmere::face
{
// A horizontal slider on a dark plate, continuous or stepped, with a cap picture.
class PlateSlider : public juce::Component
{
public:
    explicit PlateSlider (juce::Image cap = {});

    float capAngle = 0.0f;  // radians
    float capSize = 0.0f;   // <= 0: height - 4
    juce::Colour glowColour { 0x00000000 };
    std::function<void()> onBegin, onEnd;
    std::function<void (float)> onChange;
    std::function<void (int)> onStep;
    std::function<void (bool)> onHover;
    std::function<void (const juce::MouseEvent&)> onRightClick;
    float defaultValue = 0.5f;
    juce::Colour fillStart { 0xff5a3fd0 }, fillColour { 0xff9778ff };
    int steps = 0;  // < 2: continuous

    // Usable travel in pixels; 0 when the slider is too short to move.
    float travel() const;
    // x of the cap centre for a value.
    float capX (float v) const;
    float getValue() const noexcept { return value; }
    int stepIndex() const;
    // An outside change of the value, reported only when notify.
    void setValue (float v, bool notify);
    void setStep (int index, bool notify);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    void changeTo (float v, bool notify);

    juce::Image cap;
    float value = 0.0f, dragStartValue = 0.0f;
    bool dragging = false;
};

// A fader with a cap picture and a tick scale, vertical or horizontal.
class ColumnFader : public juce::Component
{
public:
    explicit ColumnFader (juce::Image cap = {});

    float capSize = 0.0f;   // <= 0: cross size - 8
    float capSquash = 1.0f; // 1 keeps the picture's aspect
    float scale = 1.0f;
    juce::Colour glowColour { 0x00000000 };
    int tickCount = 10;
    int highlightedTick = 5;
    std::function<void()> onBegin, onEnd;
    std::function<void (float)> onChange;
    std::function<void (bool)> onHover;
    std::function<void (const juce::MouseEvent&)> onRightClick;
    float defaultValue = 0.5f;
    bool horizontal = false;

    float getValue() const noexcept { return value; }
    void setValue (float v, bool notify);

    // Travel along the axis: the cap centre runs from end() (value 0) to margin() (value 1).
    float margin() const;
    float end() const;
    // Position of the cap centre along the axis (from the top, or from the right end).
    float capPosition (float v) const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    float length() const { return (float) (horizontal ? getWidth() : getHeight()); }
    float crossSize() const { return (float) (horizontal ? getHeight() : getWidth()); }
    float drawnCapSize() const;
    float along (const juce::MouseEvent& e) const;
    void changeTo (float v, bool notify);

    juce::Image cap;
    float value = 0.5f, dragStartValue = 0.0f;
    bool dragging = false;
};

// A level in dB (-60..+6) as a column of 26 segments or a row of glowing dots.
class SegmentMeter : public juce::Component, private juce::Timer
{
public:
    static constexpr int segments = 26;

    explicit SegmentMeter (std::function<float()> levelSource);

    int dots = 0;  // 0: bar mode
    float dotSize = 8.0f;

    // One 30 Hz reading; true when it asked for a repaint.
    bool tick();
    float shownLevel() const noexcept { return shown; }
    // Lit part of the scale for the shown level.
    float fraction() const;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { tick(); }

    std::function<float()> levelSource;
    float shown = -90.0f;
};
} // namespace dunmere::face
