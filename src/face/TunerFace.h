#pragma once

#include "face/FaceKit.h"

#include "dsp/PolyTuner.h"
#include "dsp/StrobeState.h"

#include <array>
#include <optional>

namespace dunmere::face
{
// What the tuner analysis publishes for the face, read on the message thread as plain values.
struct TunerReading
{
    static constexpr int maxStrings = 7;
    struct StringReading
    {
        int kind = 0;  // 0 none, 1 pluck, 2 cents, 3 far
        float cents = 0.0f;
        bool operator== (const StringReading&) const = default;
    };

    float frequency = 0.0f;  // Hz, > 0 while a pitch is detected
    float reference = 440.0f;
    float cents = 0.0f;
    int hum = 0;  // non-zero while hum is detected
    bool poly = false;
    int stringCount = 0;
    std::array<int, maxStrings> targetNotes {};
    std::array<StringReading, maxStrings> strings {};
    bool operator== (const TunerReading&) const = default;
};

// The strobe as the face draws it: three bands turning at the speed of the mistuning.
struct StrobeView
{
    struct Band
    {
        float phase = 0.0f;  // wraps through the band's period
        float rate = 0.0f;   // signed speed
        float level = 0.0f;  // 0..1
        bool operator== (const Band&) const = default;
    };
    bool locked = false;
    int note = -1;
    float hz = 0.0f;
    std::array<Band, 3> bands {};
    bool operator== (const StrobeView&) const = default;
};

// The strobe engine's state in the face's terms.
StrobeView strobeView (const dsp::StrobeState& strobe);
// The per-string part of a reading from a polyphonic result; notes are the strings' targets.
void readPoly (TunerReading& reading, const dsp::PolyResult& result, const int* targetNotes, int count);

struct NoteReading
{
    int note = 0;
    float cents = 0.0f;
    bool present = false;
};
// The note shown: the strobe's locked note, else the nearest note of the detected pitch.
NoteReading noteReading (const TunerReading& reading, const StrobeView& strobe);
// "C" .. "B" for any note number, negative ones included.
juce::String noteName (int note);
int noteOctave (int note);

namespace tunercolours
{
constexpr juce::uint32 inTune = 0xff5fc97a;
constexpr juce::uint32 far = 0xffff8a3d;
} // namespace tunercolours

bool isInTune (float cents);
juce::Colour needleColour (bool pitch, float cents, bool hum);

// Bars of one strobe band (k = 1, 2, 4) for a base period.
struct StrobeBars
{
    float alpha = 0.0f, wash = 0.0f, period = 0.0f, offset = 0.0f, barWidth = 0.0f;
};
StrobeBars strobeBars (const StrobeView::Band& band, float k, float base);
void drawStrobeBand (juce::Graphics& g, juce::Rectangle<float> rect, const StrobeView::Band& band, float k,
                     float base, juce::Colour bar, juce::Colour wash);

struct PolyEntry
{
    int note = -1;
    int kind = 0;
    float cents = 0.0f;
    bool inTune = false, sharp = false;
};
struct PolyModel
{
    std::array<PolyEntry, 6> entries {};
    int count = 0;
};
PolyModel polyModel (const TunerReading& reading, bool readingsShown);

struct PolyStyle
{
    juce::Font font = faceFont (21.2265625f);
    juce::Colour idle { 0xff4a4460 }, inTune { tunercolours::inTune }, far { tunercolours::far };
    juce::Colour line { 0xff5a5470 }, centre { colours::accentSoft };
    float span = 25.0f;
    float markerWidth = 4.0f;
    // A row of one string: a "FAR" too wide to sit at its side says the side with a sign.
    bool signWhenCentred = false;
};
void drawPolyCell (juce::Graphics& g, juce::Rectangle<float> cell, const PolyEntry& entry, const PolyStyle& style);
// The marker's left edge in a cents cell.
float polyMarkerX (juce::Rectangle<float> cell, float cents, float markerWidth);

// The tuner of the console: a compact readout, or a full needle, strobe or per-string display.
class TunerFace : public juce::Component, private juce::Timer
{
public:
    enum class Display { compact, needle, strobeRows, strobeDial };
    struct NeedleLayout
    {
        juce::Point<float> pivot { 100.0f, 120.0f };
        float radius = 100.0f, halfWidth = 60.0f, height = 24.0f;
        bool arc = false;
        float needleAngle = 40.0f;  // degrees at 50 cents
        bool operator== (const NeedleLayout&) const = default;
    };

    TunerFace (const TunerReading& reading, const StrobeView& strobe);

    bool tunerOn = false;
    bool mute = false;
    bool strobeRunning = false;
    Display display = Display::compact;
    NeedleLayout needle;
    // Where the full strobe and per-string displays sit in the face; empty: the whole face.
    juce::Rectangle<float> strobeBox, polyBox;
    bool readingsShown = true;

    const TunerReading& getReading() const noexcept { return reading; }

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    // Repaints if what the face shows has changed since it last did: a face left alone costs
    // nothing. Its own timer calls it while the face is visible.
    void refresh();

private:
    void timerCallback() override { refresh(); }
    void paintCompact (juce::Graphics& g, const NoteReading& note);
    void paintNeedle (juce::Graphics& g, const NoteReading& note);
    void paintStrobe (juce::Graphics& g, const NoteReading& note, bool dial);
    void paintPoly (juce::Graphics& g);
    juce::String statusText() const;
    juce::Colour statusColour() const;
    // The full strobe and string displays stand on a plate of their own over whatever lies beneath.
    void paintPlate (juce::Graphics& g, juce::Rectangle<float> area);
    juce::Rectangle<float> areaOf (juce::Rectangle<float> box) const;

    const TunerReading& reading;
    const StrobeView& strobe;

    struct Shown
    {
        TunerReading reading;
        StrobeView strobe;
        bool tunerOn = false, mute = false, strobeRunning = false, readingsShown = true;
        Display display = Display::compact;
        NeedleLayout needle;
        juce::Rectangle<float> strobeBox, polyBox;
        bool operator== (const Shown&) const = default;
    };
    Shown current() const;
    std::optional<Shown> painted;
};
} // namespace dunmere::face
