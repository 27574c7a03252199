#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dunmere::face
{
// The rotary control: a knob picture with a lit pointer, value 0..1 over -135..+135 degrees.
class ArtKnob : public juce::Component
{
public:
    // Pointer geometry as fractions of the knob radius.
    struct Pointer
    {
        float inner = 0.35f;
        float outer = 0.85f;
        float width = 0.08f;
    };

    ArtKnob (juce::Image art, Pointer pointer);

    std::function<void()> onBegin, onEnd;
    std::function<void (float)> onChange;
    std::function<void()> onRightClick;
    std::function<float (float)> snap;
    std::function<void (bool)> onHover;
    float defaultValue = 0.5f;

    // A value set from outside (host, preset, undo): shown at once, and the wheel steps from it.
    void setValue (float v);
    float getValue() const noexcept { return value; }
    // Repaints when the snapped value moved since the last paint.
    void refresh();
    // The pointer's angle in degrees for the value as painted.
    float pointerAngle() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    float snapped (float v) const;
    void changeTo (float r);

    juce::Image art;
    Pointer pointer;
    float value = 0.5f, dragStartValue = 0.0f, rawValue = 0.5f, paintedValue = -1.0f;
    int dragStartY = 0;
    bool dragging = false;
};
} // namespace dunmere::face
