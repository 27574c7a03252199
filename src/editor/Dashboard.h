#pragma once

#include "console/ConsoleLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace dunmere::kestrine
{
namespace palette
{
constexpr juce::uint32 accent = 0xffff8a3d, accent80 = 0xccff8a3d, cream = 0xffefe4c9, dark = 0xff120a05,
                       lightOrange = 0xffffc08a, transparent = 0x00000000, shadow = 0x99000000, lilac = 0xffc9b8f5,
                       pale = 0xffece9f6;
}

// The five colours a widget is drawn with.
struct WidgetColours
{
    juce::Colour face, text, accent, back, extra;
};
WidgetColours defaultColours();
WidgetColours leverColours();
WidgetColours screenColours();

// Where the canvas sits in the window, and the GL viewport it gives.
face::CanvasFit dashboardFit (int w, int h);

// The GL viewport, written on the message thread and read by the render thread.
class ViewportStore
{
public:
    void store (const face::CanvasFit& fit);
    juce::Rectangle<int> load() const { return { x.load(), y.load(), w.load(), h.load() }; }

private:
    std::atomic<int> x { 0 }, y { 0 }, w { 0 }, h { 0 };
};

// The console's layout record as this dashboard places it.
face::ConsoleLayout dashboardLayout();
// The console's art and colours from the shipped art set.
face::ConsoleStyle artBundle();
// The logo text ("mark.svg" or the built-in one) and the MIDI map text ("midi.txt" or empty).
juce::String markText();
juce::String midiText();

constexpr juce::Point<float> medallionCentre { 836.0f, 577.0f };
} // namespace dunmere::kestrine
