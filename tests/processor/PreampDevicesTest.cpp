/*
 * Checks how preampDevicesOf turns packs into devices, with knobs and switches taken from the tone
 * controls of a rig's first neural stage. The helpers build packs in memory, so no pack is read
 * from disk. One test follows the choice of default for a single control, the other the limit on
 * controls and the pack without a rig.
 */
#include "processor/PreampDevices.h"

#include <gtest/gtest.h>

using namespace dunmere;
using corvanel::rigplayer::RigStage;
using corvanel::rigplayer::StageKind;
using corvanel::rigplayer::ToneControl;

namespace
{
// A sweep above 0 describes a knob with that many steps; with 0 the control is a switch and its
// positions are the options.
ToneControl tone (const char* name, int sweep, const char* reference, const char* byDefault,
                  std::vector<std::pair<const char*, double>> positions)
{
    ToneControl t;
    t.name = name;
    t.sweep = sweep;
    t.reference = reference;
    t.defaultValue = byDefault;
    for (const auto& [value, norm] : positions)
    {
        t.positions.emplace_back();
        t.positions.back().value = value;
        t.positions.back().norm = norm;
    }
    return t;
}

device::DeviceLibrary::Pack packOf (std::vector<RigStage> stages)
{
    device::DeviceLibrary::Pack pack;
    pack.name = "Rig";
    pack.rig.stages = std::move (stages);
    return pack;
}
} // namespace

TEST (PreampDevices, AKnobPerToneControlOfTheFirstNeuralStageWithItsDefault)
{
    // In the results -1 means none. Bass has the default 7 at 0.7 of 10 steps, so step 7 wins over
    // the reference 5; Depth has no default and falls back to its reference 3. Bright's On is
    // option 1, while Mode's X matches no option.
    struct Case
    {
        const char* what;
        ToneControl tone;
        int steps, options, defaultOption, defaultStep;
    };
    const std::vector<Case> cases {
        { "measured knob: its default position's place", tone ("Bass", 10, "5", "7", { { "0", 0.0 }, { "5", 0.5 }, { "7", 0.7 }, { "10", 1.0 } }), 10, 0, -1, 7 },
        { "knob of sections: the step it names", tone ("Depth", 8, "3", "", {}), 8, 0, -1, 3 },
        { "switch: its default option", tone ("Bright", 0, "Off", "On", { { "Off", 0 }, { "On", 0 } }), 0, 2, 1, -1 },
        { "switch without a matching default", tone ("Mode", 0, "X", "", { { "A", 0 }, { "B", 0 }, { "C", 0 } }), 0, 3, -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The IR stage before and the neural stage after are decoys whose controls must not
        // appear.
        RigStage ir, neural, later;
        ir.kind = StageKind::Ir;
        ir.tones = { tone ("Not this", 10, "5", "", {}) };
        neural.kind = StageKind::Neural;
        neural.tones = { c.tone };
        later.kind = StageKind::Neural;
        later.tones = { tone ("Nor this", 10, "5", "", {}) };
        const auto devices = preampDevicesOf ({ packOf ({ ir, neural, later }) });
        ASSERT_EQ (devices.size(), 1u);
        ASSERT_EQ (devices[0].groups.size(), 1u);
        const auto& m = devices[0].groups[0].measurements;
        ASSERT_EQ (m.size(), 1u);
        EXPECT_EQ (m[0].name, juce::String (c.tone.name));
        EXPECT_EQ (m[0].steps, c.steps);
        EXPECT_EQ ((int) m[0].options.size(), c.options);
        EXPECT_EQ (m[0].defaultOption, c.defaultOption);
        EXPECT_EQ (m[0].defaultStep, c.defaultStep);
    }
}

TEST (PreampDevices, AtMostSixKnobsAndNoneWithoutARig)
{
    RigStage neural;
    neural.kind = StageKind::Neural;
    // Eight controls go in and the first six stay, T0 to T5, in their order.
    for (int i = 0; i < 8; ++i)
        neural.tones.push_back (tone (("T" + std::to_string (i)).c_str(), 10, "5", "", {}));
    // Has no stages, yet still gets a device with one group, which is empty.
    device::DeviceLibrary::Pack capture;
    capture.name = "Capture file";
    capture.isCaptureFile = true;
    const auto devices = preampDevicesOf ({ packOf ({ neural }), capture });
    ASSERT_EQ (devices.size(), 2u) << "one device per pack, so that the indices agree";
    EXPECT_EQ (devices[0].groups[0].measurements.size(), 6u);
    EXPECT_EQ (devices[0].groups[0].measurements[5].name, "T5");
    EXPECT_EQ (devices[1].name, "Capture file");
    EXPECT_TRUE (devices[1].groups[0].measurements.empty());
}
