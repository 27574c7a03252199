/*
 * Checks the rules that turn the text of a rig record into values, using tables of inputs and
 * expected results. The first tests cover single words, numbers, default values and file names.
 * The last one puts defaults and settings together: chooseCapture takes the current settings and
 * one changed control, picks the best capture and rewrites the settings to match it. Inputs that
 * are not recognised give a fixed fallback, an empty result or null.
 */
#include "rigplayer/RigRecords.h"

#include <gtest/gtest.h>

using namespace corvanel::rigplayer;

TEST (RigRecords, SmallIntOfTakesOnlyShortDigitRuns)
{
    // Blanks around the digits are dropped, but a sign, a point or a gap inside gives -1, as does
    // an empty text. Six digits pass with leading zeros included, so "000123" is 123, while seven
    // are refused.
    const struct { const char* text; int expected; } cases[] = {
        { " 12 ", 12 }, { "\t7\n", 7 }, { "000123", 123 }, { "999999", 999999 }, { "1234567", -1 },
        { "-3", -1 }, { "+3", -1 }, { "12a", -1 }, { "1 2", -1 }, { "", -1 }, { "   ", -1 }, { "1.5", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (smallIntOf (c.text), c.expected) << '"' << c.text << '"';
}

TEST (RigRecords, KeywordMappings)
{
    EXPECT_EQ (stageKindOf ("neural"), StageKind::Neural);
    EXPECT_EQ (stageKindOf ("ir"), StageKind::Ir);
    EXPECT_EQ (stageKindOf ("eq"), StageKind::Eq);
    // Stage kinds and control roles must match in case too; a near miss falls back to Other or
    // Generic without an error.
    EXPECT_EQ (stageKindOf ("Neural"), StageKind::Other); // exact bytes

    EXPECT_EQ (controlRoleOf ("gain"), ControlRole::Gain);
    EXPECT_EQ (controlRoleOf ("topology"), ControlRole::Topology);
    EXPECT_EQ (controlRoleOf ("GAIN"), ControlRole::Generic);

    EXPECT_EQ (eqTypeOf ("high_shelf"), EqType::HighShelf);
    EXPECT_EQ (eqTypeOf ("tilt"), EqType::Tilt);
    // Equaliser types have no fallback value, so the caller has to handle an empty result.
    EXPECT_FALSE (eqTypeOf ("notch").has_value());

    // Unlike the keywords above, tones ignore case and outer blanks. Unknown and empty texts both
    // become Clean, so the result does not tell them apart.
    const struct { const char* text; ToneType tone; } tones[] = {
        { " Hi-Gain ", ToneType::HighGain }, { "high-gain", ToneType::HighGain }, { "CRUNCH", ToneType::Crunch },
        { "edge", ToneType::Edge }, { "modern\t", ToneType::Modern }, { "fuzz", ToneType::Clean }, { "", ToneType::Clean },
    };
    for (const auto& c : tones)
        EXPECT_EQ (toneTypeOf (c.text), c.tone) << c.text;

    // Here blank and unknown differ: a blank text means Any, while an unrecognised word such as
    // "cab" means Other.
    const struct { const char* text; SlotKind slot; } slots[] = {
        { "", SlotKind::Any }, { "  ", SlotKind::Any }, { "Pedal", SlotKind::Pedal }, { " amp ", SlotKind::Amp },
        { "PREAMP", SlotKind::Amp }, { "cab", SlotKind::Other },
    };
    for (const auto& c : slots)
        EXPECT_EQ (slotKindOf (c.text), c.slot) << c.text;
}

TEST (RigRecords, DefaultValueOfEachRole)
{
    // Gain takes the number nearest to a target, skipping texts that are not numbers. Boost looks
    // for a value that means off: "off" in any case, "0" or an empty text. Where nothing fits, and
    // for Channel even when "Off" is listed, the first value is used. The value comes back exactly
    // as written, blanks included (" 8 "), so it can still be matched against the captures. An
    // empty list gives an empty text.
    const struct
    {
        ControlRole role;
        std::vector<std::string> values;
        int sweep;
        std::string expected;
    } cases[] = {
        { ControlRole::Gain, { "2", "4", "9" }, 0, "4" },   // target 5: distance 1 beats 3
        { ControlRole::Gain, { "2", "4", "9" }, 18, "9" },  // target 9
        { ControlRole::Gain, { "2", "6" }, 0, "2" },        // tie: the first
        { ControlRole::Gain, { "lo", " 8 ", "x" }, 0, " 8 " },
        { ControlRole::Gain, { "lo", "hi" }, 0, "lo" },     // nothing numeric
        { ControlRole::Boost, { "On", " OFF " }, 0, " OFF " },
        { ControlRole::Boost, { "A", "B" }, 0, "A" },
        { ControlRole::Boost, { "1", "0" }, 0, "0" },
        { ControlRole::Boost, { "yes", "" }, 0, "" },
        { ControlRole::Channel, { "Lead", "Off" }, 0, "Lead" },
        { ControlRole::Gain, {}, 0, "" },
    };
    for (const auto& c : cases)
    {
        RigControl control { "c", c.role, c.values, {}, c.sweep };
        EXPECT_EQ (defaultValueOf (control), c.expected) << int (c.role) << " sweep " << c.sweep;
    }
}

TEST (RigRecords, PlainPackNames)
{
    // Names are judged by their parts between slashes: an empty part, "." or ".." refuses the
    // whole name, which also rules out a leading, doubled or trailing slash. Dots inside a longer
    // part are fine, as in "a..b.neural". Colons, backslashes and line breaks are refused
    // anywhere.
    const struct { const char* name; bool plain; } cases[] = {
        { "clean.neural", true }, { "captures/lead 2.dodi", true }, { "a..b.neural", true }, { ".hidden", true },
        { "", false }, { "..", false }, { "../x.neural", false }, { "a/../../x", false }, { "a/./x", false },
        { "/etc/passwd", false }, { "a//b", false }, { "a/", false }, { "C:x.neural", false },
        { "C:\\x.neural", false }, { "..\\x", false }, { "a\nb", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isPlainPackName (c.name), c.plain) << '"' << c.name << '"';
}

namespace
{
// Channel A/B by gain 1/5/9, and a bright switch that only some captures have.
CaptureSet captureSet()
{
    // The grid has gaps on purpose: channel B has no gain 5, and gain 9 exists with bright on only
    // for A and with bright off only for B. Some moves therefore force another control to change.
    // "b1dup" repeats the settings of "b1off" to show that the earlier one wins.
    CaptureSet set;
    set.controls = { { "channel", ControlRole::Channel, { "A", "B" }, {}, 0 },
                     { "gain", ControlRole::Gain, { "1", "5", "9" }, {}, 0 },
                     { "bright", ControlRole::Boost, { "on", "off" }, {}, 0 } };
    const auto add = [&] (const char* file, Settings settings) {
        CaptureFile capture;
        capture.file = file;
        capture.settings = std::move (settings);
        set.captures.push_back (capture);
    };
    add ("a1", { { "channel", "A" }, { "gain", "1" }, { "bright", "off" } });
    add ("a5", { { "channel", "A" }, { "gain", "5" }, { "bright", "off" } });
    add ("a9on", { { "channel", "A" }, { "gain", "9" }, { "bright", "on" } });
    add ("b9", { { "channel", "B" }, { "gain", "9" }, { "bright", "off" } });
    add ("b1on", { { "channel", "B" }, { "gain", "1" }, { "bright", "on" } });
    add ("b1off", { { "channel", "B" }, { "gain", "1" }, { "bright", "off" } });
    add ("b1dup", { { "channel", "B" }, { "gain", "1" }, { "bright", "off" } });
    return set;
}
} // namespace

TEST (RigRecords, CaptureChoiceForControlSettings)
{
    const auto set = captureSet();
    // A is the first channel, 5 is the gain nearest to the target, and "off" is chosen although
    // "on" is listed first.
    EXPECT_EQ (set.defaultSettings(), (Settings { { "channel", "A" }, { "gain", "5" }, { "bright", "off" } }));

    // Only captures with the new value compete. They are ranked by how many other settings they
    // keep, then by how many defaults they have, then by file order. Moving B/1/on to channel A,
    // "a1" keeps the gain and "a9on" keeps bright; "a1" wins with two defaults against one, while
    // "a5" is all defaults but keeps nothing. Moving B/1/on to gain 9, "a9on" and "b9" each keep
    // one setting and have one default, so the earlier one is taken.
    const struct
    {
        const char* what;
        Settings start;
        const char* control;
        const char* value;
        const char* chosen; // null: none
        Settings after;
    } cases[] = {
        { "exact match keeps the new value", { { "channel", "A" }, { "gain", "1" }, { "bright", "off" } }, "gain", "5", "a5",
          { { "channel", "A" }, { "gain", "5" }, { "bright", "off" } } },
        { "the highest score wins over more defaults", { { "channel", "B" }, { "gain", "1" }, { "bright", "on" } }, "channel", "A",
          "a1", { { "channel", "A" }, { "gain", "1" }, { "bright", "off" } } },
        { "an equal score goes to more defaults", { { "channel", "A" }, { "gain", "1" }, { "bright", "off" } }, "bright", "on",
          "a9on", { { "channel", "A" }, { "gain", "9" }, { "bright", "on" } } },
        { "a full tie goes to the first in file order", { { "channel", "B" }, { "gain", "1" }, { "bright", "on" } }, "gain", "9",
          "a9on", { { "channel", "A" }, { "gain", "9" }, { "bright", "on" } } },
        { "a value no capture has leaves settings as they were", { { "channel", "A" }, { "gain", "5" } }, "gain", "7", nullptr,
          { { "channel", "A" }, { "gain", "5" } } },
        { "an unknown control is removed again", { { "channel", "A" } }, "drive", "3", nullptr, { { "channel", "A" } } },
        { "equal settings: the first capture", { { "channel", "B" }, { "gain", "1" } }, "bright", "off", "b1off",
          { { "channel", "B" }, { "gain", "1" }, { "bright", "off" } } },
    };
    for (const auto& c : cases)
    {
        auto settings = c.start;
        // The settings are changed in place. On success they become those of the chosen capture,
        // so controls the user did not touch may move; on null they must be as before, with no
        // entry left for an unknown control.
        const auto* chosen = set.chooseCapture (settings, c.control, c.value);
        if (c.chosen == nullptr)
            EXPECT_EQ (chosen, nullptr) << c.what;
        else
        {
            ASSERT_NE (chosen, nullptr) << c.what;
            EXPECT_EQ (chosen->file, c.chosen) << c.what;
        }
        EXPECT_EQ (settings, c.after) << c.what;
    }

    // With no captures at all the answer is null, and the requested "5" must not remain in the
    // settings.
    CaptureSet empty;
    Settings settings { { "gain", "1" } };
    EXPECT_EQ (empty.chooseCapture (settings, "gain", "5"), nullptr);
    EXPECT_EQ (settings, (Settings { { "gain", "1" } }));
    EXPECT_EQ (set.findCapture ({ { "channel", "A" } }), nullptr); // a subset is not a match
}
