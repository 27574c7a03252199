/*
 * Builds a complete cabinet record from the merged key map. Each key is read with a fallback,
 * usually the record's own default, and some values are converted from decibels or derived from
 * others. The last step draws a set of breakup modes from a seeded generator and gives each driver
 * a slightly different copy. Nothing is kept between calls, so the same map gives the same record.
 * The driver positions must be read before the modes, since their count sets how many copies are
 * made.
 */
#include "cabir/ResolvedCab.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace cabir
{
namespace
{

constexpr double pi = 3.14159265358979323846;

// Amplitude ratio, not power: 20 dB gives 10.
double dbToLinear (double db) { return std::pow (10.0, db / 20.0); }

// Truncation that stays defined for NaN and out-of-range values.
int64_t truncated (double v)
{
    // Converting a double that doesn't fit the integer type is undefined in C++, so NaN,
    // infinities and huge values become 0. The limit lies just under the 64-bit maximum of about
    // 9.22e18.
    if (! std::isfinite (v) || std::abs (v) >= 9.0e18)
        return 0;
    return static_cast<int64_t> (v);
}

std::vector<double> listOf (const KeyMap& map, const std::string& key, const std::string& fallback)
{
    return numberList (text (map, key, fallback));
}

// Draws in [0, 1) from two successive 32-bit outputs, low word first.
struct UniformDraws
{
    explicit UniformDraws (uint32_t seed) : gen (seed) {}

    double next()
    {
        // Two statements fix the order of the calls; inside one expression the compiler could
        // choose either order.
        const uint64_t t1 = gen();
        const uint64_t t2 = gen();
        // All 32 bits of the second output and the top 21 of the first form a 53-bit integer,
        // which a double holds exactly, so the result never rounds up to 1. Unlike
        // std::uniform_real_distribution, this gives the same numbers with every standard library.
        return static_cast<double> ((t2 << 21) + (t1 >> 11)) * 0x1p-53;
    }

    std::mt19937 gen;
};

// The order and number of draws are part of the result: one draw added, removed or moved changes
// everything after it for the same seed.
void generateModes (const KeyMap& map, ResolvedCab& cab)
{
    // Going through 64-bit integers makes negative seeds wrap in a defined way: -1 becomes
    // 4294967295.
    const auto seed = static_cast<uint32_t> (static_cast<uint64_t> (truncated (number (map, "seed", 1))));
    const auto [lo, hi] = range (map, "breakup_hz", 1200, 7000);
    const auto [qlo, qhi] = range (map, "mode_Q", 3, 9);
    const auto [rlo, rhi] = range (map, "mode_residue_abs", 0.08, 0.4);
    // Clamped while still 64 bits wide, so narrowing to int can't overflow. A count of 0 or less
    // gives no modes, but the drivers still get their gains.
    const auto count = static_cast<int> (std::clamp<int64_t> (truncated (number (map, "mode_count", 16)), -1, maxBreakupModes));
    const double gain = number (map, "mode_gain", 1);
    const double jitter = number (map, "mode_spacing_jitter_fraction", 0.2);
    const bool levelsGiven = map.count ("mode_level_rel_piston_db_first3") != 0;
    const auto first3 = range (map, "mode_level_rel_piston_db_first3", 4, 8);
    const auto rest = range (map, "mode_level_rel_piston_db_rest", -2, 4);
    const double axisymmetricShare = number (map, "mode_axisymmetric_share", 0.25);
    const double asymmetryEps = number (map, "mode_asymmetry_eps", 0);
    const auto [flo, fhi] = range (map, "driver_mode_frequency_spread_percent", -1.5, 1.5);
    const auto [dlo, dhi] = range (map, "driver_mode_residue_spread_db", -1, 1);
    const auto [slo, shi] = range (map, "driver_sensitivity_spread_db", -0.5, 0.5);

    UniformDraws draw (seed);

    std::vector<BreakupMode> base;
    // Modes are spaced evenly in log frequency. From 1200 to 7000 Hz with 16 modes the step is
    // about 0.1176, so each lies some 12.5 % above the one before, and a jitter of 0.2 moves it by
    // up to a fifth of a step. The max() avoids dividing by zero for a single mode.
    const double step = std::log (hi / lo) / std::max (count - 1, 1);
    for (int i = 0; i < count; ++i)
    {
        BreakupMode m;
        const double u1 = draw.next();
        m.frequency_hz = lo * std::exp (((2 * u1 - 1) * jitter + i) * step);
        const double u2 = draw.next();
        // Geometric interpolation: a draw of 0.5 between 3 and 9 gives about 5.2, not 6.
        m.q = qlo * std::pow (qhi / qlo, u2);
        const double sign = draw.next() < 0.5 ? -1.0 : 1.0;
        // This draw, like the sign and u6, is made even when levels are given and it goes unused,
        // so the first eight draws of a mode mean the same in both branches.
        const double u4 = draw.next();
        // A factor just under 7 gives whole numbers from 0 to 6.
        m.radial_order = static_cast<int32_t> (6.999 * draw.next());
        const double u6 = draw.next();
        m.angular_phase = 2 * pi * draw.next();
        m.radial_phase = pi * draw.next();

        if (levelsGiven)
        {
            const auto [a, b] = i < 3 ? first3 : rest;
            const double level = a + draw.next() * (b - a);
            // The level is relative to the piston, whose own share of 1 is subtracted: 6 dB gives
            // about 0.995 and -2 dB about -0.206.
            m.residue = dbToLinear (level) - 1;
            // The draw happens only for positive levels, so changing the level ranges can also
            // shift the later modes.
            if (level > 0 && draw.next() < 0.3)
                m.residue = -m.residue;
            // Order 0 comes up with the given share; otherwise a further draw picks 1 to 3.
            m.angular_order = draw.next() < axisymmetricShare ? 0 : 1 + static_cast<int32_t> (2.999 * draw.next());
            m.asymmetry = asymmetryEps * (draw.next() < 0.5 ? -1.0 : 1.0);
        }
        else
        {
            m.residue = (rlo + u4 * (rhi - rlo)) * gain * sign;
            m.angular_order = static_cast<int32_t> (3.999 * u6);
            m.asymmetry = 0;
        }
        base.push_back (m);
    }

    // Drivers are drawn one after another from the shared base, so adding one at the end leaves
    // the earlier ones unchanged.
    for (size_t d = 0; d < cab.driver_xy.size(); ++d)
    {
        auto modes = base;
        for (auto& m : modes)
        {
            const double d1 = draw.next();
            const double d2 = draw.next();
            // The frequency spread is in percent: at 1.5 either way a 2000 Hz mode lands between
            // 1970 and 2030 Hz. The residue spread is in decibels.
            m.frequency_hz *= 1 + 0.01 * (flo + d1 * (fhi - flo));
            m.residue *= dbToLinear (dlo + d2 * (dhi - dlo));
        }
        cab.driver_modes.push_back (std::move (modes));
        cab.driver_gains.push_back (dbToLinear (slo + draw.next() * (shi - slo)));
    }
}

} // namespace

ResolvedCab fillCab (const KeyMap& map)
{
    ResolvedCab c;
    auto num = [&] (const char* key, double fallback) { return number (map, key, fallback); };

    c.driver_xy = pairs (map, "driver_xy");
    c.effective_radius_m = num ("effective_radius_m", c.effective_radius_m);
    c.cone_depth_fraction_of_radius = num ("cone_depth_fraction_of_radius", c.cone_depth_fraction_of_radius);

    const auto baffle = listOf (map, "baffle", "0.6,0.6,0.4");
    if (baffle.size() >= 1)
        c.baffle_width_m = baffle[0];
    if (baffle.size() >= 2)
        c.baffle_height_m = baffle[1];

    const auto alignment = text (map, "alignment", "");
    // "half" sets both open_back and half_back. Text other than the three known words, or none,
    // leaves a closed box.
    c.ported = alignment == "ported";
    c.open_back = alignment == "open" || alignment == "half";
    c.open_back_lowpass_hz = num ("open_back_lowpass_hz", c.open_back_lowpass_hz);
    c.open_back_loss = num ("open_back_loss", c.open_back_loss);
    c.half_back = alignment == "half";
    c.half_back_closed_fraction = num ("half_back_closed_fraction", c.half_back_closed_fraction);
    c.half_back_Q = num ("half_back_Q", c.half_back_Q);
    c.open_back_full_below_step = num ("open_back_full_below_step", 0) > 0;
    c.back_wall_m = num ("back_wall_m", c.back_wall_m);
    c.back_wall_reflection = num ("back_wall_reflection", c.back_wall_reflection);
    c.open_back_cavity_share = num ("open_back_cavity_share", c.open_back_cavity_share);
    c.box_q_factor = num ("box_q_factor", c.box_q_factor);
    c.open_q_factor = num ("open_q_factor", c.open_q_factor);

    const auto echo = listOf (map, "box_echo", "");
    // Fewer than three numbers are ignored as a whole. An optional fourth picks the order, reduced
    // to 1, 3 or 7: 1 gives 1, 5 gives 3 and 9 gives 7.
    if (echo.size() >= 3)
    {
        c.box_echo = { echo[0], echo[1], echo[2] };
        c.box_echo_order = 3;
        if (echo.size() >= 4)
            c.box_echo_order = echo[3] >= 7 ? 7 : (echo[3] < 2 ? 1 : 3);
    }

    // Short lists keep the defaults of the numbers they lack.
    const auto ts = listOf (map, "ts", "50,0.4,30");
    for (size_t i = 0; i < 3 && i < ts.size(); ++i)
        c.ts[i] = ts[i];
    const auto chamber = listOf (map, "chamber", "60,1,1");
    for (size_t i = 0; i < 3 && i < chamber.size(); ++i)
        c.chamber[i] = chamber[i];

    c.fb_hz = num ("fb_hz", c.fb_hz);
    c.port_loss_Q = num ("port_loss_Q", c.port_loss_Q);
    c.port_rear = text (map, "port_face", "") == "rear";
    c.horn_at_mic_given = map.count ("horn_at_mic_db") != 0;
    c.cone_fixed_mass_fraction = num ("cone_fixed_mass_fraction", c.cone_fixed_mass_fraction);
    c.coil_corner_hz = num ("coil_corner_hz", c.coil_corner_hz);
    c.proximity_strength = num ("proximity_strength", c.proximity_strength);
    c.proximity_corner_hz = num ("proximity_corner_hz", c.proximity_corner_hz);
    c.mic_top_corner_hz = num ("mic_top_corner_hz", c.mic_top_corner_hz);
    if (baffle.size() >= 3)
        c.baffle_depth_m = baffle[2];
    c.figure8 = text (map, "mic_pattern", "") == "figure8";

    // Without a position the default stays; resolveCab checks the map itself to tell the two cases
    // apart.
    if (const auto port = pairs (map, "equivalent_port_xy"); ! port.empty())
        c.equivalent_port_xy = port.front();
    c.equivalent_port_area_cm2 = num ("equivalent_port_area_cm2", c.equivalent_port_area_cm2);
    // A rear port counts with 35 % of its area: 100 cm2 becomes 35.
    if (c.port_rear)
        c.equivalent_port_area_cm2 *= 0.35;
    c.port_high_frequency_leakage_lowpass_hz = num ("port_high_frequency_leakage_lowpass_hz", c.port_high_frequency_leakage_lowpass_hz);
    c.woofer_lowpass_hz = num ("woofer_lowpass_hz", c.woofer_lowpass_hz);
    c.woofer_envelope_Q = num ("woofer_envelope_Q", c.woofer_envelope_Q);
    // Without its own key this starts at the low end of the breakup range, the same key and
    // fallback that generateModes reads.
    c.cone_decouple_hz = num ("cone_decouple_hz", range (map, "breakup_hz", 1200, 7000).first);

    if (const auto v = listOf (map, "woofer_lowpass_second", ""); v.size() >= 2)
        c.woofer_lowpass_second = { v[0], v[1] };
    if (const auto v = listOf (map, "cap_top", ""); v.size() >= 4)
        c.cap_top = { dbToLinear (v[0]), v[1], v[2], v[3] };
    if (const auto v = listOf (map, "top_tail", ""); v.size() >= 3)
        c.top_tail = { dbToLinear (v[0]), v[1], v[2] };
    // The order changes here: the first and fifth numbers are levels in decibels and go to the
    // front as linear factors.
    if (const auto v = listOf (map, "box_tail", ""); v.size() >= 5)
        c.box_tail = { dbToLinear (v[0]), dbToLinear (v[4]), v[1], v[2], v[3] };

    c.cone_decouple_floor = num ("cone_decouple_floor", c.cone_decouple_floor);
    c.cone_floor_jitter_ms = num ("cone_floor_jitter_ms", c.cone_floor_jitter_ms);
    const double floorLowpass = num ("cone_floor_lowpass_hz", 0);
    // Zero, negative or missing means the woofer's lowpass, which therefore has to be read
    // earlier.
    c.cone_floor_lowpass_hz = floorLowpass > 0 ? floorLowpass : c.woofer_lowpass_hz;

    c.body_eq = triples (map, "body_eq");
    // The top bands join the body bands in one list, and nothing downstream can tell them apart.
    for (const auto& t : triples (map, "top_eq"))
        c.body_eq.push_back (t);
    c.cavity_modes = triples (map, "cavity_modes");
    // The per-chamber key is read only when the plain one yields nothing; the two are never
    // merged.
    if (c.cavity_modes.empty())
        c.cavity_modes = triples (map, "cavity_modes_per_chamber");
    c.panel_modes = triples (map, "panel_modes");

    const auto hornXy = pairs (map, "horn_xy");
    // A horn needs a position as well as not being marked "absent", which also makes front() valid
    // below.
    c.horn_present = text (map, "horn", "present") != "absent" && ! hornXy.empty();
    if (c.horn_present)
        c.horn_xy = hornXy.front();
    c.horn_crossover_hz = num ("horn_crossover_hz", c.horn_crossover_hz);
    c.horn_filter_Q = num ("horn_filter_Q", c.horn_filter_Q);
    // A level given at the microphone replaces the sum of attenuator and sensitivity. With neither
    // of those set the sum is -6 + 6 = 0 dB. resolveCab adds the user's trim later.
    c.horn_level_db = c.horn_at_mic_given ? num ("horn_at_mic_db", -10)
                                          : num ("horn_attenuator_db", -6) + num ("horn_sensitivity_relative_one_woofer_db", 6);
    c.horn_lowpass_hz = num ("horn_lowpass_hz", c.horn_lowpass_hz);
    c.horn_extra_acoustic_depth_m = num ("horn_extra_acoustic_depth_m", c.horn_extra_acoustic_depth_m);
    c.horn_response_eq = triples (map, "horn_response_eq");
    c.diffraction_total_amplitude_db = num ("diffraction_total_amplitude_db", c.diffraction_total_amplitude_db);
    c.diffraction_lowpass_hz = num ("diffraction_lowpass_hz", c.diffraction_lowpass_hz);
    c.mic_highpass_hz = num ("mic_highpass_hz", c.mic_highpass_hz);
    c.mic_lowpass_hz = num ("mic_lowpass_hz", c.mic_lowpass_hz);
    c.proximity_shelf_hz = num ("proximity_shelf_hz", c.proximity_shelf_hz);
    c.proximity_gain_at_50mm_db = num ("proximity_gain_at_50mm_db", c.proximity_gain_at_50mm_db);
    c.proximity_max_db = num ("proximity_max_db", c.proximity_max_db);
    c.mic_extra_loss_at_6k_45deg_db = num ("mic_extra_loss_at_6k_45deg_db", c.mic_extra_loss_at_6k_45deg_db);
    if (const auto v = listOf (map, "mic_off_axis", ""); v.size() >= 2)
        c.mic_off_axis = { v[0], v[1] };
    c.mic_presence_eq = triples (map, "mic_presence_eq");

    // Two key names are accepted, and mic_distance_m wins when both are present.
    c.mic_distance_m = map.count ("mic_distance_m") != 0 ? num ("mic_distance_m", c.mic_distance_m)
                                                         : num ("mic_distance_from_cap_plane_m", c.mic_distance_m);
    c.mic_radial_offset_fraction = num ("mic_radial_offset_fraction", c.mic_radial_offset_fraction);
    c.mic_axis_tilt_deg = num ("mic_axis_tilt_deg", c.mic_axis_tilt_deg);
    // Remembers the definition's own microphone position before resolveCab overwrites the working
    // fields with the user's placement.
    c.reference_mic_distance_m = c.mic_distance_m;
    c.reference_mic_offset_fraction = c.mic_radial_offset_fraction;
    c.reference_mic_tilt_deg = c.mic_axis_tilt_deg;

    c.baffle_step_depth_db = num ("baffle_step_depth_db", c.baffle_step_depth_db);
    c.floor_gap_m = num ("floor_gap_m", c.floor_gap_m);
    c.floor_reflection = num ("floor_reflection", c.floor_reflection);
    c.room_width_m = num ("room_width_m", c.room_width_m);
    c.room_length_m = num ("room_length_m", c.room_length_m);
    c.room_height_m = num ("room_height_m", c.room_height_m);
    c.room_back_m = num ("room_back_m", c.room_back_m);
    c.room_side_m = num ("room_side_m", c.room_side_m);
    c.room_absorption = num ("room_absorption", c.room_absorption);
    // Falls back to the absorption read just above, so a room with one figure uses it for both.
    c.room_absorption_high = num ("room_absorption_high", c.room_absorption);
    c.room_tail = num ("room_tail", c.room_tail);
    c.length_ms = num ("length_ms", c.length_ms);
    c.tail_fade_ms = num ("tail_fade_ms", c.tail_fade_ms);

    generateModes (map, c);
    return c;
}

} // namespace cabir
