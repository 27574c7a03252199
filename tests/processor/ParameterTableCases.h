/*
 * Holds the expected parameter list as plain data: one row per parameter with its id, name, kind,
 * range and the texts shown at the default and at both ends. The macros fill in the fields that
 * are the same for a kind, and are undefined after the table so they don't leak into files that
 * include this header. The layout test walks the rows by index alongside the host's parameters, so
 * a row's place matters as much as its contents. factoryDefaultText swaps in other default texts
 * for two rows.
 */
#pragma once

// The product's parameter list as hosts see it, in host order. Shared by the in-process layout
// test and the VST3 host test.

#include <string_view>

namespace qvtest
{
// The kind decides which fields the layout test reads: start and end for integer and real, step
// and skew for real only. Boolean and choice rows carry fillers there.
enum class Kind
{
    boolean,
    integer,
    real,
    choice
};

// A plain aggregate, so a row is a brace list in exactly this field order, and reordering the
// fields means changing the macros and the rows written out in full.
struct ParamCase
{
    const char* id;
    const char* name;
    Kind kind;
    // With a plain skew, control position p gives start + (end - start) * p^(1 / skew). cab_hpf_hz
    // runs from 0 to 1000 with skew 0.5, so its middle is 1000 * 0.5^2 = 250 Hz. A skew of 1 is
    // linear.
    float start, end, step, skew;
    // preamp_eq_hpf_hz has that same range with a centre of 80, so the middle of its control is 80
    // Hz. The test then compares the value there and not the exponent.
    bool skewIsCentre;        // skew holds the value at the middle of the control
    // The texts also pin the number of decimals: a step of 0.01 shows 5.00, a step of 1 shows -50.
    const char* defaultText;  // with a stereo input in a plug-in host
    const char* firstText;    // text at normalised 0
    const char* lastText;     // text at normalised 1
    // The unit, empty in every macro. phaser_mix and phaser_rate have one, which is why their rows
    // are written out in full.
    const char* label;
};

#define QV_BOOL(id, name, def) { id, name, Kind::boolean, 0, 1, 1, 1, false, def, "Off", "On", "" }
// Only the first and last options are given, so the ones between them are not compared.
#define QV_CHOICE(id, name, def, first, last) { id, name, Kind::choice, 0, 0, 0, 1, false, def, first, last, "" }
#define QV_INT(id, name, lo, hi, def, first, last) { id, name, Kind::integer, lo, hi, 1, 1, false, def, first, last, "" }
#define QV_FLOAT(id, name, lo, hi, step, skew, def, first, last) \
    { id, name, Kind::real, lo, hi, step, skew, false, def, first, last, "" }
// Same columns as QV_FLOAT, but the sixth is the value at mid-travel and not an exponent. Mixing
// the two up still compiles: 80 would be taken as a skew.
#define QV_CENTRED(id, name, lo, hi, step, centre, def, first, last) \
    { id, name, Kind::real, lo, hi, step, centre, true, def, first, last, "" }

// There are 92 rows. The first 76, up to reverb_place, are the common layout's, and the rest
// follow it. A new row goes at the parameter's place in the host's list. Names repeat, as with
// reverb_on and reverb_type, which are both Reverb, so only the id identifies a row.
inline const ParamCase parameterCases[] = {
    QV_BOOL ("tuner_on", "Tuner", "On"),
    QV_BOOL ("tuner_mute", "Tuner Mute", "Off"),
    QV_BOOL ("preamp_on", "Amp", "On"),
    QV_BOOL ("reverb_on", "Reverb", "On"),
    QV_FLOAT ("in_trim", "Input Trim", -24, 24, 0.1f, 1, "0.0", "-24.0", "24.0"),
    QV_FLOAT ("out_trim", "Output Trim", -24, 24, 0.1f, 1, "0.0", "-24.0", "24.0"),
    QV_BOOL ("limiter_on", "Limiter", "On"),
    QV_FLOAT ("limiter_ceiling", "Limiter Ceiling", -3, -0.1f, 0.1f, 1, "-0.3", "-3.0", "-0.1"),
    QV_FLOAT ("out_boost", "Boost Level", -3, 9, 1, 1, "3", "-3", "9"),
    QV_BOOL ("gate_on", "Gate", "Off"),
    QV_FLOAT ("gate_threshold", "Gate Threshold", -80, -10, 1, 1, "-50", "-80", "-10"),
    QV_CHOICE ("gate_pos", "Gate Mute At", "End", "Start", "End"),
    QV_CHOICE ("gate_decay", "Gate Decay", "Normal", "Normal", "Metal"),
    QV_CHOICE ("preamp_eq_mode", "Amp EQ", "Device Tone", "Device Tone", "Universal EQ"),
    QV_BOOL ("preamp_smooth", "Amp Smooth", "Off"),
    QV_INT ("preamp_sel1", "Amp Select 1", 0, 15, "0", "0", "15"),
    QV_INT ("preamp_sel2", "Amp Select 2", 0, 15, "0", "0", "15"),
    QV_INT ("preamp_device", "Amp Device", 0, 127, "0", "0", "127"),
    QV_FLOAT ("preamp_meas1", "Amp 1", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_FLOAT ("preamp_meas2", "Amp 2", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_FLOAT ("preamp_meas3", "Amp 3", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_FLOAT ("preamp_meas4", "Amp 4", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_FLOAT ("preamp_meas5", "Amp 5", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_FLOAT ("preamp_meas6", "Amp 6", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_FLOAT ("preamp_gain", "Gain", 0, 10, 0.01f, 1, "5.00", "0.00", "10.00"),
    QV_BOOL ("preamp_boost", "Amp Boost", "Off"),
    QV_BOOL ("preamp_eq_hpf_on", "Amp EQ HPF", "Off"),
    QV_CENTRED ("preamp_eq_hpf_hz", "Amp EQ HPF Freq", 0, 1000, 0.1f, 80, "80.0", "0.0", "1000.0"),
    QV_CHOICE ("preamp_eq_hpf_slope", "Amp EQ HPF Slope", "12", "6", "48"),
    QV_BOOL ("preamp_eq_lpf_on", "Amp EQ LPF", "Off"),
    QV_CENTRED ("preamp_eq_lpf_hz", "Amp EQ LPF Freq", 1200, 20000, 0.1f, 8000, "10000.0", "1200.0", "20000.0"),
    QV_CHOICE ("preamp_eq_lpf_slope", "Amp EQ LPF Slope", "12", "6", "48"),
    QV_FLOAT ("preamp_eq_lo_db", "Amp EQ Lo", -15, 15, 0.1f, 1, "0.0", "-15.0", "15.0"),
    QV_CENTRED ("preamp_eq_lo_hz", "Amp EQ Lo Freq", 30, 500, 0.1f, 100, "100.0", "30.0", "500.0"),
    QV_FLOAT ("preamp_eq_hi_db", "Amp EQ Hi", -15, 15, 0.1f, 1, "0.0", "-15.0", "15.0"),
    QV_CENTRED ("preamp_eq_hi_hz", "Amp EQ Hi Freq", 1500, 16000, 0.1f, 6000, "8000.0", "1500.0", "16000.0"),
    QV_FLOAT ("preamp_eq_b1_db", "Amp EQ B1", -15, 15, 0.1f, 1, "0.0", "-15.0", "15.0"),
    QV_CENTRED ("preamp_eq_b1_hz", "Amp EQ B1 Freq", 60, 3000, 0.1f, 400, "400.0", "60.0", "3000.0"),
    QV_FLOAT ("preamp_eq_b1_q", "Amp EQ B1 Q", 0.3f, 6, 0.01f, 0.5f, "1.00", "0.30", "6.00"),
    QV_FLOAT ("preamp_eq_b2_db", "Amp EQ B2", -15, 15, 0.1f, 1, "0.0", "-15.0", "15.0"),
    QV_CENTRED ("preamp_eq_b2_hz", "Amp EQ B2 Freq", 300, 12000, 0.1f, 2500, "2500.0", "300.0", "12000.0"),
    QV_FLOAT ("preamp_eq_b2_q", "Amp EQ B2 Q", 0.3f, 6, 0.01f, 0.5f, "1.00", "0.30", "6.00"),
    QV_BOOL ("preamp_eq_b3_on", "Amp EQ B3", "Off"),
    QV_FLOAT ("preamp_eq_b3_db", "Amp EQ B3", -15, 15, 0.1f, 1, "0.0", "-15.0", "15.0"),
    QV_CENTRED ("preamp_eq_b3_hz", "Amp EQ B3 Freq", 100, 12000, 0.1f, 3000, "3000.0", "100.0", "12000.0"),
    QV_FLOAT ("preamp_eq_b3_q", "Amp EQ B3 Q", 1, 18, 0.01f, 0.5f, "8.00", "1.00", "18.00"),
    QV_BOOL ("cab_on", "Cabinet", "On"),
    QV_BOOL ("cab_hpf_on", "Cab HPF", "Off"),
    QV_FLOAT ("cab_hpf_hz", "Cab HPF Hz", 0, 1000, 1, 0.5f, "80", "0", "1000"),
    QV_CHOICE ("cab_hpf_slope", "Cab HPF Slope", "12", "6", "48"),
    QV_BOOL ("cab_lpf_on", "Cab LPF", "Off"),
    QV_FLOAT ("cab_lpf_hz", "Cab LPF Hz", 1200, 20000, 10, 0.5f, "7000", "1200", "20000"),
    QV_CHOICE ("cab_lpf_slope", "Cab LPF Slope", "12", "6", "48"),
    QV_BOOL ("cab_trim_on", "Cab Trim", "Off"),
    QV_FLOAT ("cab_trim", "Cab Trim Length", 0.001f, 1, 0.001f, 1, "1.000", "0.001", "1.000"),
    QV_BOOL ("cab_phase", "Cab Phase", "Off"),
    QV_CHOICE ("stereo_mode", "Stereo Mode", "Stereo", "Mono", "Stereo Space"),
    QV_BOOL ("pack_level_comp", "Pack Level Comp", "On"),
    QV_CHOICE ("cab_ir", "Cabinet IR", "RED GIANT", "ROUND 4X12", "PULSAR BEAM"),
    QV_BOOL ("delay_on", "Delay", "On"),
    QV_BOOL ("delay_sync", "Delay Sync", "On"),
    QV_BOOL ("delay_host_tempo", "Delay Follows Host", "On"),
    QV_CHOICE ("delay_div", "Delay Division", "1/4", "1/1", "1/16T"),
    QV_FLOAT ("delay_bpm", "Delay BPM", 40, 240, 0.1f, 1, "120.0", "40.0", "240.0"),
    QV_FLOAT ("delay_time_ms", "Delay Time", 20, 2000, 1, 0.5f, "350", "20", "2000"),
    QV_FLOAT ("delay_repeats", "Delay Repeats", 0, 100, 0.1f, 1, "35.0", "0.0", "100.0"),
    QV_FLOAT ("delay_dark", "Delay Dark", 0, 100, 0.1f, 1, "45.0", "0.0", "100.0"),
    QV_FLOAT ("delay_offset", "Delay Offset", -30, 30, 0.1f, 1, "0.0", "-30.0", "30.0"),
    QV_FLOAT ("delay_mix", "Delay Mix", 0, 100, 0.1f, 1, "0.0", "0.0", "100.0"),
    QV_CHOICE ("delay_place", "Delay Place", "PRE", "PRE", "POST"),
    QV_CHOICE ("reverb_type", "Reverb", "Plate", "Ambience", "Modulated"),
    QV_FLOAT ("reverb_mix", "Mix", 0, 100, 0.1f, 1, "15.0", "0.0", "100.0"),
    QV_CENTRED ("reverb_decay", "Reverb Decay", 0.5f, 2, 0.01f, 1, "1.00", "0.50", "2.00"),
    QV_FLOAT ("reverb_predelay", "Reverb Predelay", 0, 100, 1, 1, "0", "0", "100"),
    QV_CENTRED ("reverb_hpf_hz", "Reverb HPF Hz", 40, 500, 0.1f, 120, "120.0", "40.0", "500.0"),
    QV_CHOICE ("reverb_place", "Reverb Place", "PRE", "PRE", "POST"),
    QV_CHOICE ("kestrine_channel", "Channel", "Dirty", "Clean", "Dirty"),
    QV_BOOL ("comp_on", "Comp", "On"),
    QV_FLOAT ("comp", "Comp Mix", 0, 1, 0.001f, 1, "0.500", "0.000", "1.000"),
    QV_CHOICE ("comp_attack", "Comp Attack", "Med", "Slow", "Fast"),
    QV_CHOICE ("comp_release", "Comp Release", "Auto", "Auto", "Slow"),
    QV_CHOICE ("comp_character", "Comp Character", "Opto", "Smooth", "Squash"),
    QV_FLOAT ("comp_threshold", "Comp Threshold", -48, 0, 0.1f, 1, "-24.0", "-48.0", "0.0"),
    QV_FLOAT ("comp_ratio", "Comp Ratio", 1.5f, 10, 0.01f, 0.5f, "4.00", "1.50", "10.00"),
    QV_BOOL ("comp_present", "Comp In Strip", "On"),
    QV_BOOL ("phaser_on", "Phaser", "Off"),
    { "phaser_mix", "Phaser Mix", Kind::real, 0, 100, 0.1f, 1, false, "50.0", "0.0", "100.0", "%" },
    { "phaser_rate", "Phaser Rate", Kind::real, 0.05f, 8, 0.01f, 0.4f, false, "0.50", "0.05", "8.00", "Hz" },
    QV_FLOAT ("phaser_depth", "Phaser Depth", 0, 1, 0.001f, 1, "0.700", "0.000", "1.000"),
    QV_FLOAT ("phaser_feedback", "Phaser Feedback", 0, 0.5f, 0.001f, 1, "0.300", "0.000", "0.500"),
    QV_CHOICE ("phaser_stages", "Phaser Stages", "4", "4", "6"),
    QV_CHOICE ("phaser_place", "Phaser Place", "PRE", "PRE", "POST"),
};

#undef QV_BOOL
#undef QV_CHOICE
#undef QV_INT
#undef QV_FLOAT
#undef QV_CENTRED

// Worked out from the array, so it follows when rows are added. The host's list is one longer,
// since bypass has no row.
inline constexpr int parameterCaseCount = (int) (sizeof (parameterCases) / sizeof (parameterCases[0]));

// The default text of a row where the product's factory data is found: the device rows then
// declare the device a fresh instance plays (the Dirty rig, after Clean) with its knobs (Bright
// off). The table above holds what they declare without factory data.
inline const char* factoryDefaultText (const ParamCase& c)
{
    // A string_view compares characters, where == on two const char pointers would compare
    // addresses.
    const std::string_view id (c.id);
    // The table has 0 here and 0.500 for preamp_meas6 below.
    if (id == "preamp_device")
        return "1";
    if (id == "preamp_meas6")
        return "0.000";
    return c.defaultText;
}
} // namespace qvtest
