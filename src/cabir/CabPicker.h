#pragma once

// The cabinet picker's drawing: a small drawing interface of its own (so tiles can be drawn
// into anything), its palette, the microphone icons, and the tiles of cabinets and mics.

#include "cabir/CabCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cabir
{

// The host's look, which the picker can follow: palette, font and text drawing. Tracking
// is extra space between glyphs in font heights.
struct Look
{
    std::array<uint32_t, 11> colours;
    std::function<juce::Font(float height)> font;
    std::function<float(const juce::String& text, const juce::Font& font, float tracking)> measure;
    std::function<void(juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                       juce::Justification justification, float tracking)>
        draw;

    // One instance for the program's life, built on first use.
    static Look& get();
};

namespace ui
{

struct Rect
{
    float x = 0, y = 0, width = 0, height = 0;
};

struct Gradient
{
    uint32_t colour1 = 0;
    float x1 = 0, y1 = 0;
    uint32_t colour2 = 0;
    float x2 = 0, y2 = 0;
    bool radial = false;
};

struct PathCommand
{
    enum Kind : int { moveTo = 0, lineTo = 1, cubicTo = 2 };
    int kind = moveTo;
    float x = 0, y = 0;   // the point; a cubic's first control point
    float x2 = 0, y2 = 0; // a cubic's second control point
    float x3 = 0, y3 = 0; // a cubic's end
};

struct Stroke
{
    float thickness = 1.0f;
    int joint = 0; // 1 curved, 2 bevelled, other mitred
    int cap = 0;   // 1 square, 2 round, other butt
};

// The picker's drawing operations. Colours are 32-bit ARGB; justification takes
// juce::Justification flags.
class Graphics
{
public:
    virtual ~Graphics() = default;
    virtual void setColour(uint32_t argb) = 0;
    virtual void setGradient(const Gradient& gradient) = 0;
    virtual void fillRect(Rect r) = 0;
    virtual void fillRoundedRect(Rect r, float cornerSize) = 0;
    virtual void drawRoundedRect(Rect r, float cornerSize, float lineThickness) = 0;
    virtual void drawLine(float x1, float y1, float x2, float y2, float thickness) = 0;
    virtual void fillEllipse(Rect r) = 0;
    virtual void drawEllipse(Rect r, float lineThickness) = 0;
    virtual void strokePath(const std::vector<PathCommand>& commands, Stroke stroke) = 0;
    virtual bool clip(int x, int y, int width, int height) = 0;
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    virtual void drawText(const std::string& text, Rect r, float height, int justification, float tracking) = 0;
    // A microphone icon by id (or id + "-solid"); an unknown name draws nothing.
    virtual void drawIcon(const std::string& name, Rect r, uint32_t argb) = 0;
};

// The picker's palette and text metrics; the host look may replace them (useHostLook).
struct Look
{
    std::array<uint32_t, 11> colours { 0xffff8a3d, 0xff9778ff, 0xffb9a6ff, 0xff111119, 0xff15151f, 0xff050509,
                                       0x1f9778ff, 0x3d9778ff, 0xffece9f6, 0xffa6a2bd, 0xff6f6b86 };
    std::function<float(const std::string& text, float height, float tracking)> textWidth =
        [](const std::string& text, float height, float tracking) { return float(text.size()) * height * (tracking + 0.6f); };
    std::function<float(float height)> ascent = [](float height) { return 0.8f * height; };

    // Colour n of the palette, counted from 1.
    uint32_t colour(int n) const noexcept { return colours[size_t(std::clamp(n, 1, 11) - 1)]; }

    static Look& get();
};

} // namespace ui

class CabPicker
{
public:
    // The picker's drawing over a juce::Graphics.
    class Drawn : public ui::Graphics
    {
    public:
        explicit Drawn(juce::Graphics& target) : g(target) {}
        void setColour(uint32_t argb) override;
        void setGradient(const ui::Gradient& gradient) override;
        void fillRect(ui::Rect r) override;
        void fillRoundedRect(ui::Rect r, float cornerSize) override;
        void drawRoundedRect(ui::Rect r, float cornerSize, float lineThickness) override;
        void drawLine(float x1, float y1, float x2, float y2, float thickness) override;
        void fillEllipse(ui::Rect r) override;
        void drawEllipse(ui::Rect r, float lineThickness) override;
        void strokePath(const std::vector<ui::PathCommand>& commands, ui::Stroke stroke) override;
        bool clip(int x, int y, int width, int height) override;
        void saveState() override;
        void restoreState() override;
        void drawText(const std::string& text, ui::Rect r, float height, int justification, float tracking) override;
        void drawIcon(const std::string& name, ui::Rect r, uint32_t argb) override;

    private:
        juce::Graphics& g;
    };

    // Makes the picker follow the host look: its colours, text widths and ascent.
    static void useHostLook();

    // A cabinet tile: background faded by `fade` (0..1), outline, the front of the model
    // with its drivers, horn and port, and its name.
    static void drawCabTile(ui::Graphics& g, ui::Rect r, const CabModel& model, float fade, bool selected);
    // A microphone tile: background, the mic's icon and its label.
    static void drawMicTile(ui::Graphics& g, ui::Rect r, const std::string& micId, const std::string& label,
                            float fade, bool selected);
    // A microphone seen from the front, its head centred at (x, y), scaled by the tile width.
    static void drawMic(ui::Graphics& g, float x, float y, float tileWidth, uint32_t argb);
};

// SVG text of a microphone icon by id, or null for an unknown id.
const char* micIconSvg(const std::string& id);
// Every fill- and stroke-opacity set to "1" and white made black: the icon as one solid shape.
std::string solidIconSvg(const std::string& svg);

} // namespace cabir
