/*
 * Checks how fillCab turns a map of text keys into a numeric cabinet: the defaults, the rules for
 * missing, short or conflicting keys, and the breakup modes generated for each driver. The rules
 * are a table of key maps with predicates, while the modes are compared with rows from an included
 * data file. The last test needs no stored data and checks that the modes depend on the keys and
 * the seed alone.
 */
#include "cabir/ResolvedCab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace cabir;

namespace
{
// One expected breakup mode. The first two fields say where it belongs:
// driver_modes[driver][index].
struct ModeRow
{
    int driver, index;
    double frequency, q, residue;
    int radial, angular;
    double angularPhase, radialPhase, asymmetry;
};

// A key map with the gains and modes expected from it. The modes of all drivers lie in one flat
// list, so its length equals the sum over the drivers and not the length of a single list.
struct ModesGolden
{
    const char* name;
    KeyMap keys;
    std::vector<double> gains;
    std::vector<ModeRow> modes;
};

#include "golden/ModesGolden.inc"
} // namespace

TEST (ResolvedCab, EmptyMapGivesDefaultsAndNoDrivers)
{
    const auto cab = fillCab ({});
    // An empty map must agree with the member defaults of ResolvedCab in all compared fields. A
    // default changed in one of the two places but not in the other fails here.
    EXPECT_EQ (cab, ResolvedCab {});
    EXPECT_EQ (cab.baffle_depth_m, 0.4);
    EXPECT_EQ (cab.cone_decouple_hz, 1200);
    EXPECT_EQ (cab.horn_level_db, 0.0); // -6 + 6
    EXPECT_EQ (cab.room_absorption_high, 0.3);
    EXPECT_TRUE (cab.driver_modes.empty());
    EXPECT_TRUE (cab.driver_gains.empty());
}

TEST (ResolvedCab, KeyRules)
{
    // The predicate looks just at the fields its keys should affect. It takes a const cabinet,
    // which the auto& of the lambdas below deduces.
    struct Case
    {
        const char* what;
        KeyMap keys;
        std::function<bool (const ResolvedCab&)> holds;
    };
    // Short lists follow two rules: box_echo with two values is ignored whole and keeps 0 and
    // 3000, while ts, chamber and baffle fill the missing values with defaults, so ts = 70 gives
    // 70, 0.4, 30. Decibels become factors: 6 dB in cap_top is 10^(6/20) = 1.995. In box_tail the
    // first and fifth values are levels and end up side by side, -20 as 0.1 and -40 as 0.01. The
    // horn level is the attenuator plus 6, so -9 gives -3, but horn_at_mic_db, even when empty,
    // replaces that with its own value or default.
    const Case cases[] = {
        { "half", { { "alignment", "half" } }, [] (auto& c) { return c.open_back && c.half_back && ! c.ported; } },
        { "open", { { "alignment", "open" } }, [] (auto& c) { return c.open_back && ! c.half_back && ! c.ported; } },
        { "ported", { { "alignment", "ported" } }, [] (auto& c) { return c.ported && ! c.open_back; } },
        { "other alignment", { { "alignment", "Closed" } }, [] (auto& c) { return ! c.ported && ! c.open_back && ! c.half_back; } },
        { "echo 4th 5", { { "box_echo", "0.2,250,2500,5" } }, [] (auto& c) { return c.box_echo_order == 3 && c.box_echo[1] == 250; } },
        { "echo 4th 8", { { "box_echo", "0.2,250,2500,8" } }, [] (auto& c) { return c.box_echo_order == 7; } },
        { "echo 4th 1", { { "box_echo", "0.2,250,2500,1" } }, [] (auto& c) { return c.box_echo_order == 1; } },
        { "echo three", { { "box_echo", "0.2,250,2500" } }, [] (auto& c) { return c.box_echo_order == 3 && c.box_echo[0] == 0.2; } },
        { "echo short", { { "box_echo", "0.2,250" } }, [] (auto& c) { return c.box_echo[0] == 0 && c.box_echo[2] == 3000; } },
        { "rear port", { { "port_face", "rear" } }, [] (auto& c) { return c.port_rear && std::abs (c.equivalent_port_area_cm2 - 52.5) < 1e-12; } },
        { "horn absent", { { "horn", "absent" }, { "horn_xy", "0.1/0.2" } }, [] (auto& c) { return ! c.horn_present && c.horn_xy[0] == 0; } },
        { "no horn_xy", { { "horn", "present" } }, [] (auto& c) { return ! c.horn_present; } },
        { "horn", { { "horn_xy", "0.1/0.2, 0.3/0.4" } }, [] (auto& c) { return c.horn_present && c.horn_xy == XY { 0.1, 0.2 }; } },
        { "horn at mic", { { "horn_at_mic_db", "" } }, [] (auto& c) { return c.horn_at_mic_given && c.horn_level_db == -10; } },
        { "horn pad", { { "horn_attenuator_db", "-9" } }, [] (auto& c) { return c.horn_level_db == -3; } },
        { "cavity none", { { "cavity_modes", "none" }, { "cavity_modes_per_chamber", "300/5/2" } },
          [] (auto& c) { return c.cavity_modes == std::vector<Triple> { { 300, 5, 2 } }; } },
        { "body + top eq", { { "body_eq", "100/1/2" }, { "top_eq", "5000/2/-3, 1" } },
          [] (auto& c) { return c.body_eq == std::vector<Triple> { { 100, 1, 2 }, { 5000, 2, -3 } }; } },
        { "short ts", { { "ts", "70" }, { "chamber", "" } },
          [] (auto& c) { return c.ts == std::array<double, 3> { 70, 0.4, 30 } && c.chamber == std::array<double, 3> { 60, 1, 1 }; } },
        { "short chamber", { { "chamber", "35" } }, [] (auto& c) { return c.chamber == std::array<double, 3> { 35, 1, 1 }; } },
        { "cap top dB", { { "cap_top", "6,9000,12000,0.9" } }, [] (auto& c) { return std::abs (c.cap_top[0] - 1.9952623149688795) < 1e-12; } },
        { "box tail order", { { "box_tail", "-20,100,800,15,-40" } },
          [] (auto& c) { return std::abs (c.box_tail[0] - 0.1) < 1e-15 && std::abs (c.box_tail[1] - 0.01) < 1e-15 && c.box_tail[2] == 100 && c.box_tail[4] == 15; } },
        { "distance key wins", { { "mic_distance_m", "0.2" }, { "mic_distance_from_cap_plane_m", "0.3" } },
          [] (auto& c) { return c.mic_distance_m == 0.2 && c.reference_mic_distance_m == 0.2; } },
        { "cap plane distance", { { "mic_distance_from_cap_plane_m", "0.3" } }, [] (auto& c) { return c.mic_distance_m == 0.3; } },
        { "decouple from breakup", { { "breakup_hz", "900..4000" } }, [] (auto& c) { return c.cone_decouple_hz == 900; } },
        { "floor lowpass", { { "woofer_lowpass_hz", "4200" }, { "cone_floor_lowpass_hz", "-1" } }, [] (auto& c) { return c.cone_floor_lowpass_hz == 4200; } },
        { "baffle one value", { { "baffle", "0.8" } }, [] (auto& c) { return c.baffle_width_m == 0.8 && c.baffle_height_m == 0.6 && c.baffle_depth_m == 0.4; } },
        { "huge mode count", { { "driver_xy", "0/0" }, { "mode_count", "1e12" } },
          [] (auto& c) { return c.driver_modes.at (0).size() == size_t (maxBreakupModes); } },
        { "nan seed", { { "driver_xy", "0/0" }, { "seed", "nan" } }, [] (auto& c) { return c.driver_modes.size() == 1; } },
    };
    // The last two cases guard numbers that cannot be used as given. A count of 1e12 is cut to
    // maxBreakupModes before the list is built, and converting a NaN seed straight to an integer
    // would be undefined behaviour in C++.
    for (const auto& c : cases)
        EXPECT_TRUE (c.holds (fillCab (c.keys))) << c.what;
}

TEST (ResolvedCab, BreakupModesMatchIndependentGenerator)
{
    for (const auto& g : modesGolden)
    {
        const auto cab = fillCab (g.keys);
        // The loop below indexes driver_gains by the size of the expected list, so a difference in
        // size has to stop the test first.
        ASSERT_EQ (cab.driver_gains.size(), g.gains.size()) << g.name;
        for (size_t i = 0; i < g.gains.size(); ++i)
            EXPECT_NEAR (cab.driver_gains[i], g.gains[i], 1e-12) << g.name;
        // An equal total proves that there are no surplus modes. The rows alone would not notice
        // them, since they visit just the modes they name.
        size_t total = 0;
        for (const auto& list : cab.driver_modes)
            total += list.size();
        ASSERT_EQ (total, g.modes.size()) << g.name;
        for (const auto& row : g.modes)
        {
            // A total can match while the modes are spread differently over the drivers; at() then
            // throws, which fails the test instead of reading past a list.
            const auto& m = cab.driver_modes.at (size_t (row.driver)).at (size_t (row.index));
            const auto where = std::string (g.name) + " driver " + std::to_string (row.driver) + " mode " + std::to_string (row.index);
            // The tolerance for the frequency is relative, 1e-6 Hz at 1000 Hz, since its rounding
            // error grows with the value. The fields after it use absolute limits, and the two
            // orders must match exactly.
            EXPECT_NEAR (m.frequency_hz, row.frequency, 1e-9 * row.frequency) << where;
            EXPECT_NEAR (m.q, row.q, 1e-12) << where;
            EXPECT_NEAR (m.residue, row.residue, 1e-12) << where;
            EXPECT_EQ (m.radial_order, row.radial) << where;
            EXPECT_EQ (m.angular_order, row.angular) << where;
            EXPECT_NEAR (m.angular_phase, row.angularPhase, 1e-12) << where;
            EXPECT_NEAR (m.radial_phase, row.radialPhase, 1e-12) << where;
            EXPECT_NEAR (m.asymmetry, row.asymmetry, 1e-15) << where;
        }
    }
}

TEST (ResolvedCab, SameKeysGiveIdenticalModesAndSeedChangesEveryMode)
{
    // Two positions give two drivers, which the fixed bound of the loop over d relies on.
    KeyMap keys { { "driver_xy", "0/0, 0.2/0" } };
    const auto a = fillCab (keys);
    // Generation must not depend on a clock, a global random state or earlier calls. The
    // comparison of the whole cabinet covers the modes as well.
    EXPECT_EQ (a, fillCab (keys));

    // The first cabinet uses the default seed, so the test also needs that default to differ from
    // 2. The number of modes does not depend on the seed, which lets both lists be walked with one
    // index.
    keys["seed"] = "2";
    const auto b = fillCab (keys);
    for (size_t d = 0; d < 2; ++d)
        for (size_t i = 0; i < a.driver_modes[d].size(); ++i)
            EXPECT_NE (a.driver_modes[d][i].frequency_hz, b.driver_modes[d][i].frequency_hz);

    // One mode sits at lo * exp((2 u1 - 1) J ln(hi / lo)).
    const auto one = fillCab ({ { "driver_xy", "0/0" }, { "mode_count", "1" }, { "mode_spacing_jitter_fraction", "0" } });
    // With J = 0 the exponent is 0 and the formula gives lo itself, here 1200 Hz. The tolerance is
    // 1200 * 0.0151 = 18.12 Hz to either side.
    EXPECT_NEAR (one.driver_modes[0][0].frequency_hz, 1200, 1200 * 0.0151);
}
