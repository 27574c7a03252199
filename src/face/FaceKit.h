#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The small drawing kit the face widgets share. Message thread only.
namespace dunmere::face
{
// Face palette, ARGB.
namespace colours
{
constexpr juce::uint32 accent = 0xff9778ff;      // glows, rings, outlines
constexpr juce::uint32 accentSoft = 0xffb9a6ff;  // lit tint
constexpr juce::uint32 ink = 0xffece9f6;         // label and tag text
constexpr juce::uint32 tagGround = 0xe8050509;   // name tag body
constexpr juce::uint32 sheetGround = 0xff0b0a12; // sheet panel
} // namespace colours

// A font of this typeface at this full height. JUCE 7 builds fonts from a typeface and a height;
// newer JUCE takes font options instead, so every face font goes through here.
juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height);

// The process-wide face typeface, made once from the font the program carries; empty when the
// font could not be loaded.
juce::Typeface::Ptr faceTypeface();

// The face typeface at this height, or the bold default font when the typeface is missing.
juce::Font faceFont (float height);

// The interface font of the kit's panels: the face typeface, or the default font at that height.
juce::Font uiFont (float height);

// The maker's brand typeface, made once; empty when its data could not be loaded.
juce::Typeface::Ptr brandTypeface();

// The brand typeface at this height, or the bold default font when it is missing.
juce::Font brandFont (float height);

// Width of the text on one line, whitespace included, in faceFont (height) with the extra
// kerning factor (a fraction of the height added between letters).
float textWidth (const juce::String& text, float height, float kerning);

// A height not above `height` at which the text fits maxWidth (it may still overflow after the
// bounded number of shrinking steps).
float fitFontHeight (const juce::String& text, float height, float maxWidth, float kerning);

// The text centred in rect; with an outline > 0 its glyphs are filled and stroked that thick.
void drawCentredText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      juce::Rectangle<float> rect, float outline);

// One line with extra space (tracking x font height) between glyphs; flags are justification bits.
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> rect,
                     const juce::Font& font, float tracking, int flags);

// A thin glowing outline of the path.
void drawGlowOutline (juce::Graphics& g, const juce::Path& path, juce::Colour colour);

// The rectangle of the pixels whose alpha is above 128; empty for an invalid or clear image.
// Results are kept for the most recently asked images.
juce::Rectangle<float> visibleArtBounds (const juce::Image& image);
// How many images the bounds cache holds at most.
constexpr int visibleArtCacheLimit = 64;
int visibleArtCacheSize();

// Values 0..1 drawn as a polyline across rect (bottom = 0).
void drawValueCurve (juce::Graphics& g, juce::Rectangle<float> rect, const std::vector<float>& values,
                     float thickness, juce::Colour colour);
// A small curve badge centred in rect; a flat curve when there are fewer than two values.
void drawCurveBadge (juce::Graphics& g, juce::Rectangle<float> rect, const std::vector<float>& values,
                     float height, juce::Colour colour);

// A ring segment from -sweep to +sweep degrees about the pivot (0 = straight up), with a
// pointer at cents / 50 of the sweep: the dial behind a needle reading.
void drawDialArc (juce::Graphics& g, juce::Point<float> pivot, float innerRadius, float outerRadius,
                  juce::Colour ring, juce::Colour ground, juce::Colour pointer, float lineWidth,
                  float sweepDegrees, float cents);

struct Spring
{
    float position = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;

    // Advances by dt seconds; false once settled (then position == target).
    bool step (float dt);
};

// One-pole easing of current toward target with time constant tau.
float approach (float current, float target, float tau, float dt);

// The maker's logo, parsed once; null when it failed to parse. The caller does not own it.
std::shared_ptr<const juce::Drawable> makerLogo();

// The floating name tag shown over a control.
class NameTag : public juce::Component
{
public:
    NameTag();
    // Shows the text centred over point; an empty text hides the tag and keeps its bounds.
    void show (juce::Point<float> point, const juce::String& text);
    const juce::String& getText() const noexcept { return text; }
    void paint (juce::Graphics& g) override;

private:
    juce::String text;
};

// A modal sheet holding one panel; a press outside the panel or Escape asks to close.
class Sheet : public juce::Component, private juce::ComponentListener
{
public:
    explicit Sheet (std::unique_ptr<juce::Component> content);
    ~Sheet() override;

    std::function<void()> onClose;

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Rectangle<int> panelBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void centreContent();

    std::unique_ptr<juce::Component> content;
    bool centring = false;
};
} // namespace dunmere::face
