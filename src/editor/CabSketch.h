#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dunmere::kestrine
{
// A small glowing drawing of the chosen cabinet, redrawn only when its definition text or the
// display scale changes.
class CabSketch : public juce::Component, private juce::Timer
{
public:
    CabSketch();
    ~CabSketch() override;

    std::function<juce::String()> textSource;

    int getModelIndex() const { return modelIndex; }
    const juce::String& getText() const { return lastText; }
    const juce::Image& getSketch() const { return sketch; }
    float getSketchScale() const { return sketchScale; }

    // The 4 Hz poll: takes a new text and drops the old sketch.
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    // Renders the sketch for the current text at s device pixels a design unit.
    void render (float s);

private:
    juce::String lastText;
    int modelIndex = -1;
    juce::Image sketch;
    float sketchScale = 0.0f;
};
} // namespace dunmere::kestrine
