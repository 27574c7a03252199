#pragma once

// One cabinet as heard by one microphone, resolved from a merged definition key
// map: drivers, enclosure, port, horn, cone break-up, microphone and room. It is
// the only input of the impulse-response renderer.
//
// (The user's cabinet document is a different thing and lives elsewhere; this
// record is what a definition resolves to for one microphone.)

#include "cabir/CabSection.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cabir
{

using XY = std::array<double, 2>;
using Triple = std::array<double, 3>; // frequency, Q, gain (dB) unless stated

// One cone break-up mode of a driver.
struct BreakupMode
{
    double frequency_hz = 0;
    double q = 1;
    double residue = 0;          // signed level relative to the piston, linear
    int32_t radial_order = 0;    // 0..6
    int32_t angular_order = 0;   // 0..3, 0 = axisymmetric
    double angular_phase = 0;    // 0..2 pi
    double radial_phase = 0;     // 0..pi
    double asymmetry = 0;

    bool operator== (const BreakupMode&) const = default;
};

// Lengths in metres, frequencies in Hz, levels in dB unless marked linear.
struct ResolvedCab
{
    std::vector<XY> driver_xy;
    double effective_radius_m = 0.105;
    double cone_depth_fraction_of_radius = 0.25;
    double baffle_width_m = 0.6;
    double baffle_height_m = 0.6;
    bool ported = false;
    bool open_back = false;
    double open_back_lowpass_hz = 150;
    double open_back_loss = 0.48;
    bool half_back = false;
    double half_back_closed_fraction = 0.5;
    double half_back_Q = 1.2;
    bool open_back_full_below_step = false;
    double back_wall_m = 0;
    double back_wall_reflection = 0;
    double open_back_cavity_share = 1;
    double box_q_factor = 1;
    double open_q_factor = 1;
    std::array<double, 3> box_echo { 0, 300, 3000 }; // gain, high-pass Hz, low-pass Hz
    int32_t box_echo_order = 3;
    std::array<double, 3> ts { 50, 0.4, 30 };        // fs Hz, Qts, Vas litres
    std::array<double, 3> chamber { 60, 1, 1 };      // Vb litres, Vas multiplier, third value
    double fb_hz = 45;
    double port_loss_Q = 8;
    bool port_rear = false;
    bool horn_at_mic_given = false;
    double cone_fixed_mass_fraction = 0;
    double coil_corner_hz = 0;
    double proximity_strength = 1;
    double proximity_corner_hz = 0;
    double mic_top_corner_hz = 0;
    double baffle_depth_m = 0.4;
    bool figure8 = false;
    XY equivalent_port_xy { 0, 0 };
    double equivalent_port_area_cm2 = 150;
    double port_high_frequency_leakage_lowpass_hz = 700;
    double woofer_lowpass_hz = 5000;
    double woofer_envelope_Q = 0.707;
    double cone_decouple_hz = 1200;
    std::array<double, 2> woofer_lowpass_second { 0, 0.707 };
    std::array<double, 4> cap_top { 0, 8500, 11000, 0.707 }; // linear gain (0 = off), HP Hz, LP Hz, Q
    std::array<double, 3> top_tail { 0, 4000, 12 };          // linear gain (0 = off), Hz, decay ms
    std::array<double, 5> box_tail { 0, 0, 400, 2000, 12 };  // closed gain, open gain (linear), HP Hz, LP Hz, decay ms
    double cone_decouple_floor = 0;
    double cone_floor_jitter_ms = 0.3;
    double cone_floor_lowpass_hz = 5000;
    std::vector<std::vector<BreakupMode>> driver_modes;
    std::vector<double> driver_gains;
    std::vector<Triple> body_eq;
    std::vector<Triple> cavity_modes;
    std::vector<Triple> panel_modes;
    bool horn_present = false;
    XY horn_xy { 0, 0 };
    double horn_crossover_hz = 4000;
    double horn_filter_Q = 0.707;
    double horn_level_db = 0;
    double horn_lowpass_hz = 17000;
    double horn_extra_acoustic_depth_m = 0.04;
    std::vector<Triple> horn_response_eq;
    double diffraction_total_amplitude_db = -24;
    double diffraction_lowpass_hz = 4000;
    double mic_highpass_hz = 35;
    double mic_highpass_q = 0.707;
    double mic_lowpass_hz = 12000;
    double proximity_shelf_hz = 140;
    double proximity_gain_at_50mm_db = 2.5;
    double proximity_max_db = 6;
    double mic_extra_loss_at_6k_45deg_db = 4;
    std::array<double, 2> mic_off_axis { 4, 8000 }; // loss scale dB, top frequency Hz
    std::vector<Triple> mic_presence_eq;
    double mic_distance_m = 0.05;
    double mic_radial_offset_fraction = 0;
    double mic_vertical_offset_fraction = 0;
    double mic_axis_tilt_deg = 0;
    double reference_mic_distance_m = 0.05;
    double reference_mic_offset_fraction = 0;
    double reference_mic_tilt_deg = 0;
    double baffle_step_depth_db = 0.5;
    double floor_gap_m = 0;
    double floor_reflection = 0;
    double room_width_m = 0;
    double room_length_m = 0;
    double room_height_m = 0;
    double room_back_m = 1;
    double room_side_m = 0;
    double room_absorption = 0.3;
    double room_absorption_high = 0.3;
    double room_tail = 1;
    double length_ms = 200;
    double tail_fade_ms = 30;
    double reference_arrival_s = -1; // negative = unset
    double sample_rate = 48000;

    bool operator== (const ResolvedCab&) const = default;
};

// Most break-up modes generated per driver; a larger mode_count is clamped.
constexpr int maxBreakupModes = 1024;

// Fills every field from the merged key map (defaults for missing keys, short
// lists keep the defaults they cannot fill) and generates the seeded break-up
// modes and sensitivity gains of every driver. Never fails.
ResolvedCab fillCab (const KeyMap& map);

} // namespace cabir
