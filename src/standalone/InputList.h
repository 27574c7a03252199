#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace corvanel::appkit
{
struct InputListStyle
{
    juce::Colour background, title, text, accent, selectedFill, meterTrack, meterFill, meterHot;
    float floorDb = -60.0f;
    float hotDb = -3.0f;
    float fontHeight = 13.0f;
    std::function<juce::Font (float)> makeFont = [] (float h) { return juce::Font (h); };
    std::function<void (juce::Graphics&, const juce::String&, juce::Rectangle<float>, const juce::Font&, juce::Justification)>
        drawText = [] (juce::Graphics& g, const juce::String& t, juce::Rectangle<float> r, const juce::Font& f, juce::Justification j) {
            g.setFont (f);
            g.drawText (t, r, j, false);
        };
    std::function<float (const juce::String&, const juce::Font&)> textWidth = [] (const juce::String& t, const juce::Font& f) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (f, t, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
};

// The inputs of a device as a grid of cells (name, badge, level meter) that reports clicks. It
// shows only what its callbacks give and repaints 30 times a second so the meters move.
class InputList : public juce::Component,
                  private juce::Timer
{
public:
    static constexpr int cellWidth = 156, cellHeight = 28, gridTop = 38;

    struct Callbacks
    {
        std::function<bool (int)> isSelected;
        std::function<juce::String (int)> badge;
        std::function<float (int)> level;  // linear amplitude
        std::function<void (int, const juce::ModifierKeys&)> clicked;
    };

    InputList (const juce::String& title, int count, const InputListStyle&, Callbacks);

    int getCount() const noexcept { return count; }
    int getColumns() const noexcept { return columns; }
    int getRows() const noexcept { return rows; }
    int getXOffset() const noexcept { return xOffset; }
    juce::Rectangle<int> cellBounds (int i) const noexcept;
    // The first cell holding the point, or -1.
    int cellAt (juce::Point<int>) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override { repaint(); }

    juce::String title;
    int count = 1, columns = 1, rows = 1, xOffset = 0;
    InputListStyle style;
    Callbacks callbacks;
};
} // namespace corvanel::appkit
