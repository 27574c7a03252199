#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace dunmere::kestrine
{
// How one of the console's six buttons (UNDO, REDO, the registers) looks now.
struct ButtonFace
{
    juce::String label;
    bool enabled = true, pressed = false, lit = false, focused = false;
};
void paintButtonFace (juce::Graphics& g, juce::Rectangle<float> bounds, const ButtonFace& face);
// The curved arrow of UNDO (turning back) or REDO (its mirror image), centred on `centre`.
juce::Path historyArrow (juce::Point<float> centre, bool redo);

// The three lever signs lit for the lever's position, the others at 45 % brightness.
class LeverLamps : public juce::Component
{
public:
    LeverLamps();
    std::function<int()> position;
    // The heights of the lever's three rows; the marks sit on them.
    std::array<float, 3> rows { 776.0f, 820.0f, 864.0f };
    void setRows (std::array<float, 3> r);
    std::array<juce::Colour, 3> colours { juce::Colour (0xffe2553c), juce::Colour (0xffefe4c9), juce::Colour (0xffff8a3d) };
    // The colour sign i is painted in for lever position p.
    juce::Colour colourFor (int i, int p) const;
    // Repaints when the position changed since the last paint.
    void follow();
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> area() const;

private:
    int painted = -1;
};
} // namespace dunmere::kestrine
