/*
 * Tests the tuner face from its pure helpers up to its painted output. The helpers turn a
 * TunerReading and a StrobeView into notes, colours, bar geometry and string cells, and are
 * checked by value. The face itself keeps hold of the reading and strobe it was built with, so the
 * tests change those objects and then paint or refresh it. Painted results are judged by recorded
 * text runs, by the mean position of green pixels, or by counted repaint requests.
 */
#include "face/TunerFace.h"

#include "DrawnText.h"
#include "FaceTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dunmere::face;

TEST (TunerFace, NamesEveryNoteAndItsOctave)
{
    struct Case { int note; const char* name; int octave; };
    const Case cases[] = { { 69, "A", 4 }, { 60, "C", 4 }, { 0, "C", -1 }, { 11, "B", -1 }, { -1, "B", -2 },
                           { -12, "C", -2 }, { -13, "B", -3 }, { 127, "G", 9 } };
    // Octaves have to round down, not toward zero: note -1 is floor(-1 / 12) - 1 = -2, and -13 is
    // -2 - 1 = -3. The name needs a remainder that stays positive in the same way, so that -1 is B
    // and -12 is C.
    for (const auto& c : cases)
    {
        EXPECT_EQ (noteName (c.note), c.name) << c.note;
        EXPECT_EQ (noteOctave (c.note), c.octave) << c.note;
    }
    // A pitch far below the lowest string still reads as a note the face can name.
    TunerReading reading;
    // Against A = 440, 5 Hz is 69 + 12 x log2(5 / 440) = -8.5, which rounds to note -9. That is 3
    // semitones above the C at -12, hence D#, in octave floor(-9 / 12) - 1 = -2.
    reading.frequency = 5.0f;
    const auto low = noteReading (reading, {});
    EXPECT_TRUE (low.present);
    EXPECT_LT (low.note, 0);
    EXPECT_EQ (noteName (low.note), "D#");
    EXPECT_EQ (noteOctave (low.note), -2);
}

TEST (TunerFace, ReadsTheStrobesLockedNoteFirst)
{
    TunerReading reading;
    reading.frequency = 442.0f;
    reading.reference = 440.0f;
    StrobeView strobe;
    EXPECT_EQ (noteReading (reading, strobe).note, 69);
    EXPECT_NEAR (noteReading (reading, strobe).cents, 1200.0f * std::log2 (442.0f / 440.0f), 0.01f);
    // Once locked, the strobe's note and pitch replace the nearest note. Cents are then taken from
    // 220 Hz and are not folded back into one octave: 442 Hz reads about 1208 cents above note 57,
    // not 8.
    strobe.locked = true;
    strobe.note = 57;
    strobe.hz = 220.0f;
    EXPECT_EQ (noteReading (reading, strobe).note, 57);
    EXPECT_NEAR (noteReading (reading, strobe).cents, 1200.0f * std::log2 (2.0f * 442.0f / 440.0f), 0.01f);
    // Without a measured pitch a locked strobe still supplies its note, with 0 cents instead of
    // the logarithm of zero; once unlocked, nothing is present.
    reading.frequency = 0.0f;
    EXPECT_EQ (noteReading (reading, strobe).cents, 0.0f);
    strobe.locked = false;
    EXPECT_FALSE (noteReading (reading, strobe).present);
}

TEST (TunerFace, NeedleColourTurnsAtTwoAndAHalfCents)
{
    const juce::Colour inTune (tunercolours::inTune);
    // The in-tune limit includes 2.5 itself.
    EXPECT_EQ (needleColour (true, 2.5f, false), inTune);
    EXPECT_NE (needleColour (true, 2.6f, false), inTune);
    EXPECT_EQ (needleColour (true, -40.0f, false), juce::Colour (tunercolours::far));
    // The last flag dims the colour to an alpha of 0.4 and leaves the reading as it is.
    EXPECT_NEAR (needleColour (true, 0.0f, true).getFloatAlpha(), 0.4f, 0.01f);
}

TEST (TunerFace, StrobeBandsFadeWhenFastAndDimWhenWeak)
{
    // With a multiplier of 1 the pattern repeats over the full 48 pixels. The first value, 0.25,
    // shifts it by 0.25 x 48 = 12, and a bar covers half a period, 24.
    const auto slow = strobeBars ({ 0.25f, 1.0f, 1.0f }, 1.0f, 48.0f);
    EXPECT_NEAR (slow.alpha, 0.5f, 1e-6f);
    EXPECT_EQ (slow.wash, 0.0f);
    EXPECT_EQ (slow.period, 48.0f);
    EXPECT_NEAR (slow.offset, 12.0f, 1e-5f);
    EXPECT_NEAR (slow.barWidth, 24.0f, 1e-5f);

    // The multiplier divides the period, 48 / 4 = 12, and also scales the speed to 4 x 4 = 16.
    // That is past the fade, so the bars vanish and an even wash takes their place.
    const auto fast = strobeBars ({ 0.0f, 4.0f, 1.0f }, 4.0f, 48.0f);  // 16 > 8 + 6
    EXPECT_EQ (fast.alpha, 0.0f);
    EXPECT_NEAR (fast.wash, 0.5f, 1e-6f);
    EXPECT_EQ (fast.period, 12.0f);

    // A weak signal hides both the bars and the wash, even when the band stands still.
    const auto weak = strobeBars ({ 0.0f, 0.0f, 0.05f }, 2.0f, 48.0f);
    EXPECT_EQ (weak.alpha, 0.0f);
    EXPECT_EQ (weak.wash, 0.0f);
}

TEST (TunerFace, PolyModelKeepsSixStringsAndClampsItsMarker)
{
    TunerReading reading;
    reading.poly = true;
    // Seven targets are filled in on purpose: the model has to stop at six entries, so the last
    // one shown is 40 + 5 x 5 = 65.
    reading.stringCount = 7;
    for (int i = 0; i < 7; ++i)
        reading.targetNotes[(size_t) i] = 40 + 5 * i;
    reading.strings[0] = { 2, 2.5f };
    reading.strings[1] = { 2, 80.0f };
    reading.strings[2] = { 3, -120.0f };
    reading.strings[3] = { 1, 0.0f };
    const auto model = polyModel (reading, true);
    EXPECT_EQ (model.count, 6);
    EXPECT_TRUE (model.entries[0].inTune);
    // Measured cents are held to 50 either way, so 80 becomes 50 and the marker stays on its
    // scale.
    EXPECT_EQ (model.entries[1].cents, 50.0f);
    EXPECT_TRUE (model.entries[1].sharp);
    EXPECT_EQ (model.entries[2].kind, 3);
    // A far string still keeps its side: -120 cents makes it flat.
    EXPECT_FALSE (model.entries[2].sharp);
    EXPECT_EQ (model.entries[4].kind, 0);
    EXPECT_EQ (model.entries[5].note, 65);
    // With the second argument false, a string that had a measurement shows kind 0.
    EXPECT_EQ (polyModel (reading, false).entries[1].kind, 0);

    const juce::Rectangle<float> cell (10.0f, 0.0f, 60.0f, 20.0f);
    // The cell spans 10..70. The marker is 4 wide and placed by its left edge, so the rightmost
    // position is 70 - 4 = 66.
    EXPECT_FLOAT_EQ (polyMarkerX (cell, 80.0f, 4.0f), 66.0f);  // against the right end
    EXPECT_FLOAT_EQ (polyMarkerX (cell, -80.0f, 4.0f), 10.0f);

    dsp::PolyResult result;
    result.strings[0].state = dsp::PolyStringRecord::measured;
    result.strings[0].cents = -3.0f;
    result.strings[1].state = dsp::PolyStringRecord::farOff;
    const int notes[] = { 40, 45, 50, 55, 59, 64 };
    TunerReading fromEngine;
    // Strings 2 to 5 of the result keep their default state, which has to arrive as kind 0 and not
    // as a measured 0 cents.
    readPoly (fromEngine, result, notes, 6);
    EXPECT_EQ (fromEngine.stringCount, 6);
    EXPECT_EQ (fromEngine.strings[0].kind, 2);
    EXPECT_EQ (fromEngine.strings[1].kind, 3);
    EXPECT_EQ (fromEngine.strings[2].kind, 0);
    EXPECT_EQ (fromEngine.targetNotes[5], 64);
}

// Paints through a renderer that records text runs, so a test can ask which words were drawn
// without reading pixels. The image takes the face's size, which has to be set beforehand.
std::vector<qvtest::DrawnRun> drawnTexts (TunerFace& face)
{
    juce::Image image (juce::Image::ARGB, face.getWidth(), face.getHeight(), true);
    qvtest::RecordingRenderer renderer (image, faceTypeface());
    juce::Graphics g (renderer);
    face.paint (g);
    return renderer.runs;
}

bool drew (const std::vector<qvtest::DrawnRun>& runs, const juce::String& text)
{
    return std::any_of (runs.begin(), runs.end(), [&] (const auto& r) { return r.text == text; });
}

TEST (TunerFace, CompactReadoutShowsReferenceStatusAndNote)
{
    TunerReading reading;
    StrobeView strobe;
    TunerFace face (reading, strobe);
    face.setSize (360, 90);

    auto runs = drawnTexts (face);
    EXPECT_TRUE (drew (runs, "OFF"));
    EXPECT_FALSE (drew (runs, "A440"));

    // The face was built before these values changed; the next paint has to pick them up without
    // being told.
    reading.reference = 441.0f;
    // Nine semitones below A 441 is C in octave 4, since the tuning reference moves the whole
    // scale with it.
    reading.frequency = 441.0f * std::pow (2.0f, -9.0f / 12.0f);  // C
    face.tunerOn = true;
    runs = drawnTexts (face);
    EXPECT_TRUE (drew (runs, "A441"));  // "A " + 441; whitespace is not drawn
    EXPECT_TRUE (drew (runs, "ON"));
    EXPECT_TRUE (drew (runs, "C"));
    EXPECT_TRUE (drew (runs, "4"));

    face.mute = true;
    reading.hum = 60;
    runs = drawnTexts (face);
    EXPECT_TRUE (drew (runs, "MUTE"));
    EXPECT_TRUE (drew (runs, "HUM60"));
}

// Mean x of the needle's green ink above the reading, or -1 when there is none.
float needleInkX (const juce::Image& image)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Green has to outweigh red and blue by a ratio as well as pass a floor of 60, so that
            // grey or white dial marks and dark edge pixels do not pull the mean.
            if (p.getGreen() > 60 && p.getGreen() > 1.6 * p.getRed() && p.getGreen() > 1.3 * p.getBlue())
            {
                sum += x;
                ++count;
            }
        }
    return count > 0 ? (float) (sum / count) : -1.0f;
}

TEST (TunerFace, NeedleStandsAtTheCentsAndOnlyWhileOn)
{
    TunerReading reading;
    reading.frequency = 440.0f;
    StrobeView strobe;
    TunerFace face (reading, strobe);
    face.setSize (240, 160);
    face.display = TunerFace::Display::needle;
    face.needle = { { 120.0f, 140.0f }, 120.0f, 60.0f, 24.0f, false, 40.0f };
    auto image = facetest::render (face, juce::Colours::black);
    EXPECT_EQ (needleInkX (image), -1.0f);  // off: no needle

    face.tunerOn = true;
    image = facetest::render (face, juce::Colours::black);
    facetest::keepForViewing (image, "tuner-needle");
    // At 0 cents the needle stands upright over its pivot at x = 120.
    EXPECT_NEAR (needleInkX (image), 120.0f, 1.5f);
    // 2 cents on a dial whose full 50 cents turn 500 degrees lean the needle by 20 degrees.
    face.needle.needleAngle = 500.0f;
    // 2 cents keeps the needle green, which needleInkX() depends on. At the earlier setting of 40
    // degrees it would lean just 1.6 degrees, about 3 pixels and no more than the tolerance below.
    reading.frequency = 440.0f * std::pow (2.0f, 2.0f / 1200.0f);
    image = facetest::render (face, juce::Colours::black);
    const float a = juce::degreesToRadians (20.0f), tipY = 140.0f - 120.0f * std::cos (a);
    // The tip is at y = 140 - 120 x cos 20 = 27.2 and the scan ends at 50, so the mean ink height
    // is 38.6. That is 101.4 above the pivot, which puts the mean x at 120 + tan 20 x 101.4 =
    // 156.9.
    EXPECT_NEAR (needleInkX (image), 120.0f + std::tan (a) * (140.0f - (tipY + 50.0f) / 2.0f), 3.0f);
    face.needle.needleAngle = 40.0f;

    face.display = TunerFace::Display::compact;
    face.setSize (360, 90);
    reading.frequency = 440.0f * std::pow (2.0f, 1.0f / 1200.0f);
    facetest::keepForViewing (facetest::render (face, juce::Colours::black), "tuner-compact");
    face.strobeRunning = true;
    strobe.bands = { { { 0.1f, 0.5f, 0.9f }, { 0.3f, 1.0f, 0.9f }, { 0.7f, 3.0f, 0.9f } } };
    facetest::keepForViewing (facetest::render (face, juce::Colours::black), "tuner-compact-strobe");
    face.setSize (300, 160);
    face.display = TunerFace::Display::strobeDial;
    facetest::keepForViewing (facetest::render (face, juce::Colours::black), "tuner-strobe-dial");
    face.display = TunerFace::Display::strobeRows;
    facetest::keepForViewing (facetest::render (face, juce::Colours::black), "tuner-strobe-rows");
    reading.poly = true;
    reading.stringCount = 6;
    const int notes[] = { 40, 45, 50, 55, 59, 64 };
    for (int i = 0; i < 6; ++i)
        reading.targetNotes[(size_t) i] = notes[i];
    reading.strings[0] = { 2, 1.0f };
    reading.strings[1] = { 2, -20.0f };
    reading.strings[2] = { 3, 60.0f };
    reading.strings[3] = { 1, 0.0f };
    facetest::keepForViewing (facetest::render (face, juce::Colours::black), "tuner-poly");
}

// Counts the repaints a component asks for.
struct RepaintCount final : juce::CachedComponentImage
{
    int& count;
    explicit RepaintCount (int& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    // Returning false tells JUCE that the request ends here, so it is counted and not passed on to
    // a parent or window.
    bool invalidateAll() override { return ++count, false; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count, false; }
    void releaseResources() override {}
};

TEST (TunerFace, RepaintsOnlyWhenWhatItShowsChanges)
{
    TunerReading reading;
    StrobeView strobe;
    TunerFace face (reading, strobe);
    face.setSize (240, 160);
    // JUCE drops repaint requests of an invisible component before they reach the cached image, so
    // nothing would be counted.
    face.setVisible (true);
    int repaints = 0;
    face.setCachedComponentImage (new RepaintCount (repaints));
    // Installing the cached image asks for a repaint of its own, which must not count.
    repaints = 0;
    face.refresh();
    EXPECT_EQ (repaints, 1);
    for (int i = 0; i < 5; ++i)
        face.refresh();
    EXPECT_EQ (repaints, 1) << "a face left alone repaints";

    const std::function<void()> changes[] {
        [&] { face.tunerOn = true; },
        [&] { reading.frequency = 441.0f; },
        [&] { reading.strings[3].cents = 2.0f; },
        [&] { face.strobeRunning = true; },
        [&] { strobe.bands[1].phase = 0.25f; },
        [&] { face.display = TunerFace::Display::needle; },
        [&] { face.needle.needleAngle = 45.0f; },
    };
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        changes[i]();
        face.refresh();
        face.refresh();
        // The first refresh gave one repaint and changes 0..i give one each, so i + 2. The second
        // refresh() in the loop has to add none.
        EXPECT_EQ (repaints, (int) i + 2) << "change " << i;
    }
    // The face owns the counter, which refers to the local repaints. That local is destroyed
    // before the face, so the counter has to go first.
    face.setCachedComponentImage (nullptr);
}
} // namespace

namespace
{
using namespace dunmere::face;

std::vector<juce::String> cellTexts (const PolyEntry& entry, const PolyStyle& style, float width)
{
    juce::Image image (juce::Image::ARGB, 400, 40, true);
    qvtest::RecordingRenderer renderer (image, faceTypeface());
    juce::Graphics g (renderer);
    drawPolyCell (g, { 0.0f, 0.0f, width, 30.0f }, entry, style);
    std::vector<juce::String> texts;
    for (const auto& run : renderer.runs)
        texts.push_back (run.text);
    return texts;
}

TEST (TunerFace, FarReadingsShowTheirSide)
{
    PolyStyle style;
    // Cell widths are given in multiples of the word itself, so the cases hold whatever font the
    // style uses.
    const float tw = style.font.getStringWidthFloat ("FAR");
    PolyEntry sharp;
    sharp.kind = 3;
    sharp.sharp = true;
    EXPECT_EQ (cellTexts (sharp, style, 3.0f * tw), std::vector<juce::String> { "FAR" });
    EXPECT_EQ (cellTexts (sharp, style, 1.5f * tw), std::vector<juce::String> { "FAR" });
    style.signWhenCentred = true;  // one string alone: the side is written out
    // At 1.5 times the word's width the side is written into the text, after it for sharp and
    // before it for flat. At 3 times the width the text stays plain even with the option set.
    EXPECT_EQ (cellTexts (sharp, style, 1.5f * tw), std::vector<juce::String> { "FAR+" });
    PolyEntry flat = sharp;
    flat.sharp = false;
    EXPECT_EQ (cellTexts (flat, style, 1.5f * tw), std::vector<juce::String> { "-FAR" });
    EXPECT_EQ (cellTexts (flat, style, 3.0f * tw), std::vector<juce::String> { "FAR" });
}
} // namespace
