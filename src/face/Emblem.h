#pragma once

#include "face/FaceKit.h"

#include <functional>

namespace dunmere::face
{
// The maker's badge: the logo with a glow that rises while the pointer is over it; only its
// outline takes clicks.
class Emblem : public juce::Component, private juce::Timer
{
public:
    Emblem();

    std::function<void()> onClick;
    // The clickable outline, in the parent's coordinates.
    juce::Path outline;
    juce::Colour glowColour { colours::accent }, glowColourOuter { colours::accentSoft };
    float glowRadius = 10.0f;

    // Seconds for the glow to rise from 0 to 0.95 (at most 5).
    float glowRiseSeconds() const;
    float glowLevel() const noexcept { return glow.position; }
    // One 60 Hz step of the glow; false once it rests.
    bool stepGlow();

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // The logo and glow images for a render scale; remade only when it moves by more than 0.001.
    const juce::Image& logoImageFor (float scale);
    int renderCount() const noexcept { return renders; }

private:
    void timerCallback() override;
    bool onOutline (juce::Point<float> local) const;

    Spring glow { 0.0f, 0.0f, 0.0f, 160.0f, 24.0f };
    juce::Image logoImage, glowImage;
    float cachedScale = -1.0f;
    juce::Rectangle<int> cachedSize;
    int renders = 0;
};

// A title and a value that can be clicked, dragged up and down or scrolled, and can flash.
class Legend : public juce::Component, private juce::Timer
{
public:
    explicit Legend (float textSize);

    std::function<void()> onClick;
    std::function<void (const juce::MouseEvent&)> onDoubleClick;
    std::function<void()> onDragBegin, onDragEnd;
    std::function<void (float pixels)> onDragBy;
    std::function<void (bool)> onHover;

    void setTexts (const juce::String& title, const juce::String& value);
    const juce::String& getTitle() const noexcept { return title; }
    // The owner's colours: title in dim ink, value in ink, the flash in accent, the mark in alert.
    void setColours (juce::Colour ink, juce::Colour dim, juce::Colour accent, juce::Colour alert);
    float getTextSize() const noexcept { return size; }
    // Paints the value in this colour instead of the ink; transparent restores the ink.
    void setValueColour (juce::Colour colour);
    juce::Colour getValueColour() const noexcept { return valueColour.isTransparent() ? ink : valueColour; }
    // A dot after the value that says something new is waiting behind the legend.
    void setMark (bool on);
    bool hasMark() const noexcept { return mark; }
    const juce::String& getValueText() const noexcept { return value; }
    void flash();
    bool isFlashing() const noexcept { return flashing; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    // Ends the flash; the timer goes with the legend, so a legend that is gone is never touched.
    void timerCallback() override;

    float size;
    juce::String title, value;
    juce::Colour ink { 0xffece9f6 }, dim { 0xffc9b8f5 }, accent { colours::accent }, alert { 0xffff8a3d };
    juce::Colour valueColour;
    bool mark = false;
    bool dragging = false, flashing = false;
    int pressY = 0, lastY = 0;
};

namespace panel
{
// A word that acts as a button; a flash text set by the caller shows in its place until the
// key's timer fires.
class WordKey : public juce::Component, public juce::Timer
{
public:
    explicit WordKey (const juce::String& caption);

    std::function<void()> onClick;
    juce::String flashText;

    const juce::String& getCaption() const noexcept { return caption; }
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void timerCallback() override;

private:
    juce::String caption;
};
} // namespace panel
} // namespace dunmere::face
