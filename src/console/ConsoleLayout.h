#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace dunmere::face
{
constexpr int canvasWidth = 1672, canvasHeight = 941;

// How the design canvas sits in a window of w x h pixels: one uniform scale, centred.
struct CanvasFit
{
    float scale = 1.0f;
    int x = 0, y = 0;
};
CanvasFit fitCanvas (int w, int h);

// A row of evenly pitched items that shrinks to fit its width, down to a least scale.
struct RowSpread
{
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float pitch = 0.0f, itemWidth = 0.0f, leastScale = 1.0f;
    bool pitchStretch = false, evenDivision = false;
};

// Every design-pixel position the console uses. Rectangles are x, y, width, height.
struct ConsoleLayout
{
    using Rect = juce::Rectangle<float>;
    using Point = juce::Point<float>;

    Rect driveKnob;
    std::array<Point, 2> switchCentres {};
    float buttonSize = 34.0f, switchWidth = 0.0f, switchHeight = 0.0f;
    std::vector<Rect> knobs;
    std::array<Point, 6> buttonCentres {};  // UNDO, REDO, A, B, C, D
    std::array<Rect, 6> buttonRects {};
    bool fullFace = false;
    bool hasSwitches = false;
    std::array<Rect, 3> sliders {};  // reverb mix, delay mix, cabinet
    Rect reverb, delay, cabinet;
    float sliderAngle = 0.0f, sliderCapSize = 0.0f;
    float faderCapSize = 16.0f, faderSquash = 0.5f;
    Rect inputMeter, inputFader, outputMeter, outputFader;
    int meterDots = 0;
    float meterDotSize = 8.0f;
    float lampSize = 0.0f;
    Rect tuner;
    std::vector<Point> emblemPoints;
    Rect version, cpu, memory, preset;
    // The version badge (version over the plug-in format), a child of the console over the canvas.
    Rect badge;
    Rect gate, limiter;
    float gateAngle = 0.0f, limiterAngle = 0.0f;
    juce::String limiterText { "LIMITER" };
    juce::Colour statusColour, alertColour;  // transparent: unset
    float statusTextSize = 17.9609375f;
    bool presetFlag = false;
    bool tunerArc = false;
    bool tunerMenuOnClick = false; // a plain click on the tuner face opens its menu instead of toggling it
    Point needleCentre;
    float needleRadius = 0.0f, needleAngle = 0.0f;
    Rect strobeBox;
    // Where the per-string display sits; empty: the whole tuner.
    Rect polyBox;
    bool exportFlag = false;

    // Tone and channel cells.
    RowSpread toneRow, switchRow;
    float toneKnobSize = 0.0f, toneLabelTop = 0.0f, toneLabelOffset = 0.0f, labelTextSize = 16.0f;
    float switchLabelLineA = 0.0f, switchLabelLineB = 0.0f, switchLabelWidth = 0.0f;
    bool stagger = false, labelsOnButtons = false;
    float frameLeftMargin = 0.0f, frameRightMargin = 0.0f, frameHeight = 0.0f;
    // Per engine entry, the names of its channel buttons in order; empty: built from the choices.
    std::vector<juce::StringArray> switchLabelLists;
};

// Art and colours of the console's widgets.
struct ConsoleStyle
{
    juce::Image driveKnob, toneKnob, sliderCap, faderCap;
    std::array<juce::Image, 4> lamps;
    juce::Colour ink { 0xffece9f6 }, dim { 0xff8f8aa6 }, accent { 0xff9778ff }, alert { 0xffe06a6a };
    juce::Colour knobColour { 0xffc9b8f5 };
    float textSize = 17.9609375f;
    float emblemLine = 1.5f, emblemGlow = 4.0f;
    // The text of the product's emblem image for the about panel; empty: none.
    juce::String mark;
};

// The layout of this product's face.
ConsoleLayout productLayout();
} // namespace dunmere::face
