#pragma once

#include "editor/Dashboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Plain dashboard widgets: the channel lever, the cabinet screen, the readout and the
// gain-reduction column.
namespace dunmere::tamberly
{
class ChannelLever : public juce::Component, private juce::Timer
{
public:
    ChannelLever (juce::StringArray positions, kestrine::WidgetColours colours, float top, float bottom, float pivotY);

    int positionCount() const { return names.size(); }
    int getPosition() const { return position; }
    bool isDragging() const { return dragging; }
    // Moves to p (clamped), animating; calls onChange when the position changed and notify is set.
    void moveTo (int p, bool notify);
    float shownPosition() const { return shown; }
    // The handle's height at stop p, in the lever's own coordinates.
    float stopY (int p) const { return rowY ((float) p); }

    std::function<void (int)> onChange;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    int positionAt (float y) const;
    float rowY (float p) const;
    juce::StringArray names;
    kestrine::WidgetColours colours;
    float top, bottom, pivotY;
    int position = 0;
    float shown = 0.0f, velocity = 0.0f;
    bool dragging = false;
};

// The current cabinet's name, polled four times a second.
class CabinetScreen : public juce::Component, private juce::Timer
{
public:
    CabinetScreen (kestrine::WidgetColours colours, int rows, float ratio);
    std::function<juce::String()> textSource;
    // The player's gestures: a wheel step (+1 on, -1 back), a click, a menu gesture.
    std::function<void (int)> onScroll;
    std::function<void()> onTake, onMenu;
    const juce::String& getText() const { return text; }
    void poll();
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void timerCallback() override { poll(); }
    kestrine::WidgetColours colours;
    int rows;
    float ratio;
    juce::String text;
};

class Readout : public juce::Component
{
public:
    Readout (float textSize, juce::Colour text, juce::Colour back);
    void setText (const juce::String& t);
    const juce::String& getText() const { return text; }
    void paint (juce::Graphics&) override;

private:
    float size;
    juce::Colour ink, back;
    juce::String text;
};

// A thin column lit from the bottom by the compressor's gain reduction (dB, positive).
class GrColumn : public juce::Component, private juce::Timer
{
public:
    GrColumn();
    std::function<float()> reductionSource;
    float shown() const { return level; }
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    float level = 0.0f;
};
} // namespace dunmere::tamberly
