/*
 * Checks the functions that turn channel descriptions into buttons, row positions, tone curves and
 * the rectangles of the channel panel. Expected results are literal strings and numbers, so a
 * change in numbering, order or placement shows up as a differing value. Switch tables are
 * flattened to one string by describe before they are compared. The last test joins the pieces: a
 * table from buildSwitchTable goes into layCells with tone controls and a layout, and the
 * resulting cells, captions and frame are measured.
 */
#include "console/ChannelCells.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunmere::face;

namespace
{
ChoiceDescription choice (int slot, const char* name, juce::StringArray choices, bool fixed = false)
{
    return { slot, name, std::move (choices), 0, fixed };
}

// Writes each entry as button:slot/press/release LABEL, then [caption] and inactive where they
// apply. So 2:0/1/0 BRIGHT is button 2 on slot 0 with press value 1 and release value 0. Entries
// keep the table's order, which makes that order part of the comparison.
juce::String describe (const SwitchTable& table)
{
    juce::StringArray rows;
    for (const auto& e : table)
        rows.add (juce::String (e.button) + ":" + juce::String (e.slot) + "/" + juce::String (e.pressValue) + "/"
                  + juce::String (e.releaseValue) + " " + e.label + (e.caption.isNotEmpty() ? " [" + e.caption + "]" : "")
                  + (e.inactive ? " inactive" : ""));
    return rows.joinIntoString (", ");
}

const std::array<bool, 8> noneReserved {};
const std::array<juce::String, 8> noNames {};
} // namespace

TEST (ChannelCells, WordsThatSwitchAndWordsThatMeanOff)
{
    for (const char* w : { "off", " OFF ", "0", "False", "no" })
        EXPECT_TRUE (isOffWord (w)) << w;
    for (const char* w : { "on", "1", "", "none" })
        EXPECT_FALSE (isOffWord (w)) << w;
    // A switch word is on, off or a complete number. The number must fill the whole word, which is
    // why 2x fails below.
    for (const char* w : { "On", " off ", "12", "-3.5", "+6" })
        EXPECT_TRUE (isSwitchWord (w)) << w;
    for (const char* w : { "", "  ", "Lo", "2x" })
        EXPECT_FALSE (isSwitchWord (w)) << w;
}

TEST (ChannelCells, SwitchTablesFromChoiceDescriptions)
{
    struct Case
    {
        const char* what;
        std::vector<ChoiceDescription> descriptions;
        const char* expected;
    };
    // One on word and one off word make a single button whose press value is the index of the on
    // word: 1 for Off, On and 0 for On, Off. Otherwise each choice has its own button, numbered
    // from 2, with -1 as release value. If all words are switch words the name becomes a caption;
    // if only some are, it goes in front of those, as in BOOST OFF.
    const std::vector<Case> cases {
        { "off then on: one toggle", { choice (0, "Bright", { "Off", "On" }) }, "2:0/1/0 BRIGHT" },
        { "on then off: one toggle", { choice (1, "Fat", { "On", "Off" }) }, "2:1/0/1 FAT" },
        { "numbers share a caption", { choice (0, "Mode", { "1", "2", "3" }) }, "2:0/0/-1 1 [MODE], 3:0/1/-1 2 [MODE], 4:0/2/-1 3 [MODE]" },
        { "mixed words name the switch words", { choice (0, "Boost", { "Off", "Lo", "Hi" }) }, "2:0/0/-1 BOOST OFF, 3:0/1/-1 LO, 4:0/2/-1 HI" },
        { "a fixed choice gets no button", { choice (0, "Bright", { "Off", "On" }, true), choice (1, "Fat", { "Off", "On" }) }, "2:1/1/0 FAT" },
        { "too many choices: none, a later small one still fits",
          { choice (0, "Voice", { "A", "B", "C", "D", "E", "F", "G" }), choice (1, "Gain", { "Lo", "Hi" }) },
          "2:1/0/-1 LO, 3:1/1/-1 HI" },
        { "two offs are no toggle", { choice (0, "Pad", { "Off", "0" }) }, "2:0/0/-1 OFF [PAD], 3:0/1/-1 0 [PAD]" },
    };
    for (const auto& c : cases)
    {
        // Seven voices get no button at all rather than a partial row, and Gain then starts at
        // button 2.
        EXPECT_EQ (describe (buildSwitchTable (c.descriptions, {}, 0, noneReserved, noNames)), c.expected) << c.what;
    }
}

TEST (ChannelCells, LabelListsAndReservedButtons)
{
    // The spaces around Deep check that names are trimmed before matching. Low and High are no on
    // and off pair, yet a list that names Deep gives it one toggle.
    const std::vector<ChoiceDescription> d { choice (0, "Bright", { "On", "Off" }), choice (1, " Deep ", { "Low", "High" }) };
    const std::vector<juce::StringArray> lists { { "Bright" }, { "deep?", "Deep", "Bright" } };
    std::array<bool, 8> reserved {};
    reserved[3] = true;
    std::array<juce::String, 8> names {};
    names[3] = "TUNER";

    // The entry's own list; an entry past the end takes the last list.
    EXPECT_EQ (describe (buildSwitchTable (d, lists, 0, noneReserved, noNames)), "2:0/0/1 BRIGHT");
    // "deep?" matches no description and keeps its place as an inactive entry. Button 3 is
    // reserved, so numbering goes from 2 to 4 and the reserved entry follows after the rest.
    EXPECT_EQ (describe (buildSwitchTable (d, lists, 9, reserved, names)),
               "2:-1/-1/-1 DEEP? inactive, 4:1/1/0 DEEP, 5:0/0/1 BRIGHT, 3:-1/-1/-1 TUNER");
    // A list takes the place of the descriptions' own buttons even when empty.
    EXPECT_TRUE (buildSwitchTable (d, { juce::StringArray() }, 0, noneReserved, noNames).empty());
}

TEST (ChannelCells, RowSpreadsFitShrinkAndStopAtTheirCapacity)
{
    struct Case
    {
        const char* what;
        // Reads as left, top, width, height, pitch, item size, least scale, then the stretch and
        // even-division flags.
        RowSpread row;
        int n, placed;
        float scale;
        std::vector<float> xs;
        int capacity;
    };
    // Packed rows are centred and shrink to fit: three items need 2 x 60 + 40 = 160, so a width of
    // 100 gives 100 / 160 = 0.625. Capacity is counted at the least scale: at 0.8 the pitch is 48
    // and the item 32, so two fit in 100 and the rest are dropped. Stretching puts the outer
    // centres half a pitch, 30, from the edges.
    const std::vector<Case> cases {
        { "packed, fits", { 100, 0, 300, 40, 60, 40, 0.5f }, 3, 3, 1.0f, { 190, 250, 310 }, 10 },
        { "packed, shrinks", { 0, 0, 100, 40, 60, 40, 0.5f }, 3, 3, 0.625f, { 12.5f, 50, 87.5f }, 3 },
        { "packed, capacity at least scale", { 0, 0, 100, 40, 60, 40, 0.8f }, 4, 2, 0.8f, { 26, 74 }, 2 },
        { "packed, stretched pitch", { 0, 0, 300, 40, 60, 40, 1.0f, true }, 3, 3, 1.0f, { 30, 150, 270 }, 5 },
        { "even division", { 0, 0, 300, 40, 60, 40, 0.5f, false, true }, 3, 3, 1.0f, { 50, 150, 250 }, 10 },
        { "even division at least scale", { 0, 0, 120, 40, 60, 40, 0.8f, false, true }, 4, 2, 0.8f, { 30, 90 }, 2 },
        { "no pitch", { 0, 0, 300, 40, 0, 40, 0.5f }, 3, 0, 1.0f, {}, 0 },
    };
    for (const auto& c : cases)
    {
        // In the least-scale even division, four items would have cells of 30, a scale of 0.5,
        // which is raised to 0.8. Only two fit at that scale; they share the width of 120 as cells
        // of 60, with centres at 30 and 90.
        const auto p = placeRow (c.row, c.n);
        EXPECT_EQ (rowCapacity (c.row), c.capacity) << c.what;
        ASSERT_EQ ((int) p.centres.size(), c.placed) << c.what;
        EXPECT_NEAR (p.scale, c.scale, 1e-4f) << c.what;
        for (size_t i = 0; i < c.xs.size(); ++i)
        {
            EXPECT_NEAR (p.centres[i].x, c.xs[i], 1e-3f) << c.what << " item " << i;
            EXPECT_FLOAT_EQ (p.centres[i].y, 20.0f) << c.what;
        }
    }
}

TEST (ChannelCells, ToneCurvesAreNormalisedResponses)
{
    // Bands read as kind, frequency, Q, gain, second gain and level. The measured table stays
    // empty, so the bands alone shape the curve.
    auto curveOf = [] (std::vector<ToneBand> bands) { return toneCurve ({ std::move (bands), {}, 20.0f, 20000.0f }); };
    // Flat responses: no bands, zero gain, bands that cannot be evaluated.
    for (const auto& flat : { curveOf ({}), curveOf ({ { 1, 1000, 1, 0, 0, 0 } }), curveOf ({ { 1, 1000, 0, 12, 0, 0 } }),
                              curveOf ({ { 7, 1000, 1, 12, 0, 0 } }), curveOf ({ { 1, 1000, 1, 0.04f, 0, 0 } }) })
    {
        // A peak of 0.04 dB counts as flat too. Normalising it would stretch a negligible ripple
        // to the full height; a flat response sits at 0.5 instead.
        ASSERT_EQ (flat.size(), 40u);
        for (float v : flat)
            EXPECT_FLOAT_EQ (v, 0.5f);
    }

    // A peak at the frequency of point 20 tops out there; the second gain wins when set.
    const double f20 = 30.0 * std::pow (533.3333333333334, 20.0 / 39.0);
    // The 40 points are spread logarithmically from 30 Hz to 16 kHz, a ratio of 533.33, so point
    // 20 lies at 30 x 533.33^(20/39), about 751 Hz. The first gain is 0 and the second 9, so a
    // peak appears only if the second is used.
    const auto peak = curveOf ({ { 1, (float) f20, 2.0f, 0.0f, 9.0f, 0 } });
    EXPECT_FLOAT_EQ (peak[20], 1.0f);
    EXPECT_LT (peak[0], 0.05f);
    EXPECT_LT (peak[39], 0.05f);

    // A boosting low shelf falls across the band; a high shelf rises; a cut flips it.
    const auto low = curveOf ({ { 0, 300, 0.707f, 6, 0, 0 } });
    const auto high = curveOf ({ { 2, 3000, 0.707f, 6, 0, 0 } });
    const auto cut = curveOf ({ { 2, 3000, 0.707f, -6, 0, 0 } });
    EXPECT_FLOAT_EQ (low.front(), 1.0f);
    EXPECT_FLOAT_EQ (low.back(), 0.0f);
    EXPECT_FLOAT_EQ (high.front(), 0.0f);
    EXPECT_FLOAT_EQ (high.back(), 1.0f);
    EXPECT_FLOAT_EQ (cut.front(), 1.0f);
    for (int i = 1; i < 40; ++i)
        EXPECT_LE (low[(size_t) i], low[(size_t) i - 1] + 1e-6f) << i;
    // Level compensation shifts the whole response, which normalising takes away.
    const auto compensated = curveOf ({ { 3, 3000, 0.707f, 6, 0, 0.5f } });
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (compensated[(size_t) i], high[(size_t) i], 1e-5f) << i;
    // Bands add in dB: two equal shelves give the same shape as one.
    const auto doubled = curveOf ({ { 2, 3000, 0.707f, 6, 0, 0 }, { 2, 3000, 0.707f, 6, 0, 0 } });
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (doubled[(size_t) i], high[(size_t) i], 1e-5f) << i;
}

TEST (ChannelCells, MeasuredTablesAreReadOnALogScale)
{
    // A ramp from 0 to 10 dB over 30 Hz..16 kHz puts the points on a straight line.
    const auto ramp = toneCurve ({ {}, { 0.0f, 10.0f }, 30.0f, 16000.0f });
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (ramp[(size_t) i], (float) i / 39.0f, 1e-4f) << i;
    // Outside the table's span it holds its end values; a bad span falls back to 20 Hz..20 kHz.
    const auto step = toneCurve ({ {}, { 0.0f, 0.0f, 6.0f }, 1000.0f, 4000.0f });
    // The first point, 30 Hz, is below the table and reads 0 dB; the last, 16 kHz, is above it and
    // reads 6 dB, which normalises to 1.
    EXPECT_FLOAT_EQ (step.front(), 0.0f);
    EXPECT_FLOAT_EQ (step.back(), 1.0f);
    EXPECT_EQ (toneCurve ({ {}, { 0.0f, 10.0f, 10.0f }, -1.0f, 0.0f }), toneCurve ({ {}, { 0.0f, 10.0f, 10.0f }, 20.0f, 20000.0f }));
    // Shows that the span does change this curve, so the equality above cannot come from the span
    // being ignored.
    EXPECT_NE (toneCurve ({ {}, { 0.0f, 10.0f, 10.0f }, 20.0f, 20000.0f }), toneCurve ({ {}, { 0.0f, 10.0f, 10.0f }, 30.0f, 16000.0f }));
    // One value is no table.
    for (float v : toneCurve ({ {}, { 3.0f }, 20.0f, 20000.0f }))
        EXPECT_FLOAT_EQ (v, 0.5f);
}

TEST (ChannelCells, CellLayoutPlacesKnobsButtonsCaptionsAndTheFrame)
{
    ConsoleLayout l;
    l.hasSwitches = true;
    l.switchCentres = { { { 50.0f, 50.0f }, { 50.0f, 100.0f } } };
    l.buttonSize = 30.0f;
    l.switchWidth = 70.0f;
    l.toneRow = { 100, 200, 600, 100, 100, 80, 0.5f };
    l.toneKnobSize = 80.0f;
    l.toneLabelTop = 300.0f;
    l.toneLabelOffset = 10.0f;
    l.labelTextSize = 14.0f;
    l.switchRow = { 100, 400, 400, 40, 50, 30, 0.5f };
    l.switchLabelLineA = 360.0f;
    l.switchLabelLineB = 450.0f;
    l.switchLabelWidth = 60.0f;
    l.stagger = true;
    l.frameHeight = 60.0f;
    l.frameLeftMargin = 4.0f;
    l.frameRightMargin = 6.0f;

    // One description for two tones: the first knob gets a curve, the second none.
    ToneControls tones { { "Bass", "Treble" }, { "preamp_meas1", "preamp_meas2" }, { ToneDescription {} } };
    const SwitchTable table = buildSwitchTable ({ choice (0, "Bright", { "Off", "On" }), choice (1, "Mode", { "1", "2" }) }, {}, 0,
                                                noneReserved, noNames);
    const auto cells = layCells (l, tones, table);

    ASSERT_EQ (cells.tones.size(), 2u);
    EXPECT_EQ (cells.tones[0].knob, juce::Rectangle<float> (310, 210, 80, 80));
    EXPECT_EQ (cells.tones[1].label, juce::Rectangle<float> (404, 296, 92, 28));
    EXPECT_EQ (cells.tones[1].parameterId, "preamp_meas2");
    EXPECT_EQ (cells.tones[0].curve, std::vector<float> (40, 0.5f));
    EXPECT_TRUE (cells.tones[1].curve.empty());
    EXPECT_FLOAT_EQ (cells.labelSize, 14.0f);

    ASSERT_EQ (cells.cells.size(), 5u);
    EXPECT_EQ (cells.firstSwitchCell, 2);
    EXPECT_EQ (cells.cells[1].button, juce::Rectangle<float> (15, 85, 70, 30));
    EXPECT_EQ (cells.cells[1].text, "LPF");
    // Three buttons at x 250, 300, 350; the toggle's label on line B, the captioned ones too.
    EXPECT_EQ (cells.cells[2].button, juce::Rectangle<float> (235, 405, 30, 30));
    EXPECT_EQ (cells.cells[2].label, juce::Rectangle<float> (220, 440, 60, 20));
    EXPECT_EQ (cells.cells[3].label, juce::Rectangle<float> (270, 440, 60, 20));
    EXPECT_EQ (cells.cells[4].text, "2");
    ASSERT_EQ (cells.captions.size(), 1u);
    EXPECT_EQ (cells.captions[0].text, "MODE");
    // The caption spans its buttons at 300 and 350 by one pitch each, 275 to 375, centred on line
    // A. The buttons' own labels therefore stay on line B although stagger is set.
    EXPECT_EQ (cells.captions[0].box, juce::Rectangle<float> (275, 350, 100, 20));
    // The outer centres 250 and 350 widen by half a pitch to 225 and 375, then by the margins 4
    // and 6, giving 221 to 381. The height of 60 is centred on the row's middle, y 420.
    EXPECT_EQ (cells.frame, juce::Rectangle<float> (221, 390, 160, 60));

    // Staggered labels: an odd button without a caption sits on line A.
    const auto plain = layCells (l, {}, buildSwitchTable ({ choice (0, "A", { "Off", "On" }), choice (1, "B", { "Off", "On" }) }, {}, 0,
                                                            noneReserved, noNames));
    EXPECT_FLOAT_EQ (plain.cells[3].label.getCentreY(), 360.0f);
    EXPECT_FLOAT_EQ (plain.toneScale, 1.0f);
    EXPECT_TRUE (plain.captions.empty());

    // No switches and no rows: nothing but the defaults.
    const auto empty = layCells (ConsoleLayout {}, {}, {});
    EXPECT_TRUE (empty.cells.empty());
    EXPECT_EQ (empty.firstSwitchCell, 0);
    EXPECT_TRUE (empty.frame.isEmpty());
    EXPECT_FLOAT_EQ (empty.switchScale, 1.0f);
    EXPECT_FLOAT_EQ (empty.labelSize, 16.0f);
}
