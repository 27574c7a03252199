/*
 * Compares the processor's parameters with the shared table and checks the pieces they are built
 * from. One test walks the host's list row by row, another builds the common layout with changed
 * options and reads back the default texts, and the last two cover the id helpers and the way from
 * typed text to a value and back. Texts are compared as a host would show them, so rounding and
 * decimals are checked along with the values.
 */
#include "ParameterTableCases.h"
#include "ProcessorTestKit.h"

#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

using qvtest::Kind;

TEST (ParameterTable, HostListMatchesTheTableInOrder)
{
    auto processor = qvtest::makeAmpProcessor();
    ASSERT_NE (processor, nullptr);
    const auto& params = processor->getParameters();
    // One more than the table, for bypass. A wrong count ends the test here, before the loop
    // indexes into the list.
    ASSERT_EQ (params.size(), qvtest::parameterCaseCount + 1);

    for (int i = 0; i < qvtest::parameterCaseCount; ++i)
    {
        const auto& expected = qvtest::parameterCases[i];
        SCOPED_TRACE (expected.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getName (64), expected.name);
        EXPECT_EQ (p->getLabel(), expected.label);
        // The declared default and the current value are checked apart: a processor that moved a
        // value while being built would fail only the second.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 64), expected.defaultText);
        EXPECT_EQ (p->getCurrentValueAsText(), expected.defaultText) << "a fresh processor stands at its defaults";
        EXPECT_EQ (p->getText (0.0f, 64), expected.firstText);
        EXPECT_EQ (p->getText (1.0f, 64), expected.lastText);

        const auto& range = p->getNormalisableRange();
        switch (expected.kind)
        {
            case Kind::boolean: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
            case Kind::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr);
                EXPECT_EQ (range.start, expected.start);
                EXPECT_EQ (range.end, expected.end);
                break;
            case Kind::real:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                EXPECT_FLOAT_EQ (range.start, expected.start);
                EXPECT_FLOAT_EQ (range.end, expected.end);
                EXPECT_FLOAT_EQ (range.interval, expected.step);
                // The tolerance is a thousandth of the span: 1 Hz around 80 for a range of 0 to
                // 1000.
                if (expected.skewIsCentre)
                    EXPECT_NEAR (range.convertFrom0to1 (0.5f), expected.skew, 1e-3f * (expected.end - expected.start));
                else
                    EXPECT_FLOAT_EQ (range.skew, expected.skew);
                break;
        }
    }

    auto* bypass = params.getLast();
    EXPECT_EQ (bypass, processor->getBypassParameter());
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (bypass)->getParameterID(), "bypass");
    EXPECT_EQ (processor->getParameterTree().getParameter ("bypass"), nullptr) << "bypass lives outside the tree";
}

TEST (ParameterTable, CommonLayoutTakesItsDefaultsFromTheOptions)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*adjust) (dunmere::LayoutOptions&);
        const char* id;
        const char* text;
    };
    // The base defaults differ from the product's: reverb mix 30 against 15 in the table, and Mono
    // against Stereo. Reverb names are matched by exact case, and one that matches nothing falls
    // back to Ambience, the first choice.
    const Case cases[] = {
        { "base reverb mix", [] (dunmere::LayoutOptions&) {}, "reverb_mix", "30.0" },
        { "base delay mix", [] (dunmere::LayoutOptions&) {}, "delay_mix", "0.0" },
        { "base boost", [] (dunmere::LayoutOptions&) {}, "out_boost", "3" },
        { "base band 1", [] (dunmere::LayoutOptions&) {}, "preamp_eq_b1_hz", "400.0" },
        { "base stereo", [] (dunmere::LayoutOptions&) {}, "stereo_mode", "Mono" },
        { "base reverb type", [] (dunmere::LayoutOptions&) {}, "reverb_type", "Plate" },
        { "unknown reverb name", [] (dunmere::LayoutOptions& o) { o.reverbType = "Cathedral"; }, "reverb_type", "Ambience" },
        { "reverb name case", [] (dunmere::LayoutOptions& o) { o.reverbType = "hall"; }, "reverb_type", "Ambience" },
        { "reverb name", [] (dunmere::LayoutOptions& o) { o.reverbType = "Spring"; }, "reverb_type", "Spring" },
        { "stereo space", [] (dunmere::LayoutOptions& o) { o.stereoMode = 2; }, "stereo_mode", "Stereo Space" },
        { "reverb off", [] (dunmere::LayoutOptions& o) { o.reverbOn = false; }, "reverb_on", "Off" },
        { "delay off", [] (dunmere::LayoutOptions& o) { o.delayOn = false; }, "delay_on", "Off" },
        { "boost", [] (dunmere::LayoutOptions& o) { o.boostLevel = 6; }, "out_boost", "6" },
    };
    for (const auto& c : cases)
    {
        // Fresh options for each case, so an adjustment can't carry over to the next.
        dunmere::LayoutOptions options;
        c.adjust (options);
        qvtest::LayoutHolder holder (dunmere::createParameterLayout (options, "Nobody"));
        EXPECT_EQ (holder.textOf (c.id), c.text) << c.what;
        EXPECT_EQ (holder.getParameters().size(), 76) << "the common rows end with the reverb group";
    }
}

// Bands and measures count from 0 in code and from 1 in the id, so band 2 gives b3. selectId puts
// its number in unchanged: 2 gives preamp_sel2.
TEST (ParameterTable, IdBuildersCountFromZero)
{
    EXPECT_EQ (dunmere::eqId ("hpf_on"), "preamp_eq_hpf_on");
    EXPECT_EQ (dunmere::eqBandDbId (0), "preamp_eq_b1_db");
    EXPECT_EQ (dunmere::eqBandDbId (2), "preamp_eq_b3_db");
    EXPECT_EQ (dunmere::measureId (0), "preamp_meas1");
    EXPECT_EQ (dunmere::measureId (5), "preamp_meas6");
    EXPECT_EQ (dunmere::selectId ("preamp", 2), "preamp_sel2");
}

TEST (ParameterTable, ValuesReadBackFromTheirText)
{
    auto processor = qvtest::makeAmpProcessor();
    auto& tree = processor->getParameterTree();
    struct Case
    {
        const char* id;
        const char* text;
        const char* shown;
    };
    // The round trip shows clamping and snapping: 0 is above the limiter ceiling's top and reads
    // -0.1, 3.14159 snaps to the 0.1 step as 3.1, and -33.4 to the whole step as -33.
    for (const auto& c : { Case { "limiter_ceiling", "0", "-0.1" }, Case { "preamp_eq_hpf_hz", "0", "0.0" },
                           Case { "cab_ir", "BLUE SHIFT", "BLUE SHIFT" }, Case { "delay_div", "1/8T", "1/8T" },
                           Case { "in_trim", "3.14159", "3.1" }, Case { "gate_threshold", "-33.4", "-33" },
                           Case { "tuner_on", "off", "Off" } })
    {
        auto* p = tree.getParameter (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->getText (p->getValueForText (c.text), 64), c.shown) << c.id;
    }
}
