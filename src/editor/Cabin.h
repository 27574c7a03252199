#pragma once

#include "editor/CabinLights.h"
#include "face/Picture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace dunmere::kestrine
{
// What the dashboard painters read; kept current by the editor's live update.
struct DashboardState
{
    float lit = 0.0f;
    float yokeAngle = 0.0f;
    std::array<float, 7> needleAngles {};  // degrees, gauges 0..6
    float noteDrum = 0.0f, sharpDrum = 0.0f;
    float glowOpacity = 0.0f;
};

struct Gauge
{
    const char* id;
    juce::Point<float> pivot;
    float radius;
};
const std::array<Gauge, 7>& gauges();

inline float quantisedLit (float lit) { return std::round (lit * 64.0f) / 64.0f; }

void paintStandInSky (juce::Graphics& g, float amount);

// The two note drums. `scratch` keeps the row images between paints.
struct DrumScratch
{
    juce::Image rows[2];
};
void paintDrums (juce::Graphics& g, const CabinLight& set, const DashboardState& state, DrumScratch& scratch);
// One drum's rows into `out` (resized when needed): the strip seen round a cylinder.
void renderDrum (const juce::Image& strip, float windowHeight, float position, juce::Image& out);

void paintDials (juce::Graphics& g, const CabinLight& set, const DashboardState& state, juce::Rectangle<float> clip);
void paintKnobWell (juce::Graphics& g, juce::Point<float> centre, float diameter);
void paintSlot (juce::Graphics& g, juce::Rectangle<float> r);
void paintLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float maxWidth, juce::Colour colour,
                 juce::Colour shadow);
juce::Colour labelShadow (float lit);

// The console's picture: the cockpit with its drums.
class Cabin : public face::Picture
{
public:
    Cabin (DashboardState& state, CabinSource& source) : state (state), source (source) {}

    std::function<bool()> holdBack;
    juce::Image backdrop;

    void paint (juce::Graphics& g) override;
    void paintCached (juce::Graphics& g, float scale) override;
    juce::Rectangle<int> hotArea() const override { return { 1188, 685, 434, 44 }; }

private:
    DashboardState& state;
    CabinSource& source;
    DrumScratch scratch;
};

// The gradient sky behind the cockpit while the 3D scene is not drawn.
class StandInSky : public juce::Component
{
public:
    explicit StandInSky (const DashboardState& s) : state (s) { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override { paintStandInSky (g, quantisedLit (state.lit)); }

private:
    const DashboardState& state;
};

// The wheel, needles and glass over the scene, then the painted marks of the dashboard.
class CabinLayers : public juce::Component
{
public:
    struct ToneWell
    {
        juce::String label;
        float x = 0, y = 0, diameter = 0, width = 0;
    };

    CabinLayers (DashboardState& s, CabinSource& src, juce::String maker, juce::String product);

    juce::String makerLine, productLine;
    float phaserSignAlpha = 1.0f;
    std::function<bool()> holdBack;
    std::vector<ToneWell> toneWells;

    void paint (juce::Graphics& g) override;
    void setToneKnobs (const std::vector<std::pair<juce::Rectangle<float>, juce::String>>& places, float size);

private:
    void paintNameplates (juce::Graphics& g, juce::Colour shadow);
    DashboardState& state;
    CabinSource& source;
};

// A tone knob's name as a label: trimmed, first letter in capitals, the rest lower case.
juce::String toneLabel (const juce::String& name);
} // namespace dunmere::kestrine
