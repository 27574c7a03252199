/*
 * Declares the plug-in's host parameters with their ids, names, ranges, steps, skews and defaults.
 * createParameterLayout first asks defaultDeviceOf for the starting device, then adds the common
 * rows through small factories that turn plain numbers and lists into framework parameter objects.
 * Compressor and phaser rows are appended to a layout by calls of their own. A restored state
 * finds its parameters by id string, so renaming an id leaves the saved value unused. Choice
 * values are list indices, so the order of a list matters as much as its text.
 */
#include "processor/Parameters.h"

#include "processor/DataFolders.h"
#include "rigplayer/DeviceLibrary.h"

#include <cmath>

namespace dunmere
{
namespace
{
using Float = juce::AudioParameterFloat;
using Int = juce::AudioParameterInt;
using Bool = juce::AudioParameterBool;
using Choice = juce::AudioParameterChoice;

// The fourth number is a raw skew, where centredParam takes a frequency or value; both are plain
// floats, so a mix-up compiles. A skew of 1 is linear, and one below 1 gives the low end more
// travel: at 0.5 the middle of the control reaches only a quarter of the range.
std::unique_ptr<Float> floatParam (const juce::String& id, const juce::String& name, float start, float end,
                                   float step, float skew, float defaultValue, const juce::String& label = {})
{
    // A host's text that reads as no number ("nan", "inf") gives the default, never a NaN.
    auto fromText = [defaultValue] (const juce::String& text) {
        // Text with no number in it reads as 0, which is finite and so passes through; only a
        // non-finite reading falls back to the default.
        const auto v = text.getFloatValue();
        return std::isfinite (v) ? v : defaultValue;
    };
    return std::make_unique<Float> (id, name, juce::NormalisableRange<float> (start, end, step, skew), defaultValue,
                                    juce::AudioParameterFloatAttributes().withLabel (label).withValueFromStringFunction (
                                        std::move (fromText)));
}

// For ranges where a chosen value should sit at the middle of the control. centre shapes the
// travel only; defaultValue is independent and may lie elsewhere.
std::unique_ptr<Float> centredParam (const juce::String& id, const juce::String& name, float start, float end,
                                     float step, float centre, float defaultValue)
{
    return floatParam (id, name, start, end, step, skewForCentre (start, end, centre), defaultValue);
}

std::unique_ptr<Bool> boolParam (const juce::String& id, const juce::String& name, bool on)
{
    return std::make_unique<Bool> (id, name, on);
}

// defaultIndex counts from 0 into the list, so inserting an entry ahead of the default changes
// which text a fresh instance shows.
std::unique_ptr<Choice> choiceParam (const juce::String& id, const juce::String& name, const juce::StringArray& list,
                                     int defaultIndex)
{
    return std::make_unique<Choice> (id, name, list, defaultIndex);
}

// The word shown to the user, kept apart from ampPrefix, which goes into the ids: this one can
// change without touching saved states.
const juce::String ampWord { "Amp" };

juce::String eqName (const juce::String& part) { return ampWord + " EQ " + part; }
} // namespace

// The framework raises the proportion of the range to the skew, so this solves p^skew = 0.5 for
// the proportion p at centre. For 0 to 1000 with centre 80, p is 0.08 and the skew about 0.274.
// centre must lie strictly between start and end: at either end the logarithm is infinite or zero
// and no usable skew comes out.
float skewForCentre (float start, float end, float centre)
{
    return (float) (std::log (0.5) / std::log ((double) (centre - start) / (double) (end - start)));
}

juce::String eqId (const juce::String& key) { return ampPrefix + "_eq_" + key; }
// Takes the band from 0 but writes it from 1: index 0 gives "preamp_eq_b1_db". The matching
// frequency and Q ids are spelled out in the layout, so the numbering must agree.
juce::String eqBandDbId (int bandIndex) { return eqId ("b" + juce::String (bandIndex + 1) + "_db"); }
// copyLiveState spells the same stem itself when it strips the "_pos" properties of measures 1 to
// 6, so the two have to change together.
juce::String measureId (int index) { return "preamp_meas" + juce::String (index + 1); }
juce::String selectId (const juce::String& prefix, int number) { return prefix + "_sel" + juce::String (number); }

namespace choices
{
// Each list is built on the first call and lives until the program ends, so the returned reference
// stays valid and the parameters and menus share one set of texts.
#define QV_CHOICE_LIST(fn, ...)                          \
    const juce::StringArray& fn()                        \
    {                                                    \
        static const juce::StringArray list { __VA_ARGS__ }; \
        return list;                                     \
    }

// Append with care: hosts see a choice as index / (count - 1), so even a new last entry moves the
// normalised values. In the five filter slopes, "12" at index 1 is 0.25; with six entries it would
// be 0.2.
QV_CHOICE_LIST (gateMutePoint, "Start", "End")
QV_CHOICE_LIST (gateDecay, "Normal", "Metal")
QV_CHOICE_LIST (ampEqMode, "Device Tone", "Universal EQ")
QV_CHOICE_LIST (filterSlope, "6", "12", "18", "24", "48")
QV_CHOICE_LIST (stereoMode, "Mono", "Stereo", "Stereo Space")
QV_CHOICE_LIST (delayDivision, "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.",
                "1/16", "1/16T")
QV_CHOICE_LIST (effectPlace, "PRE", "POST")
QV_CHOICE_LIST (reverbType, "Ambience", "Room", "Hall", "Plate", "Spring", "Modulated")
QV_CHOICE_LIST (compAttack, "Slow", "Med", "Fast")
QV_CHOICE_LIST (compRelease, "Auto", "Fast", "Slow")
QV_CHOICE_LIST (compCharacter, "Smooth", "Punchy", "Opto", "FET", "Squash")
QV_CHOICE_LIST (phaserStages, "4", "6")
QV_CHOICE_LIST (driveSteps, "Smoothly", "In steps")
QV_CHOICE_LIST (inputChannelLabels, "Left", "Right", "L+R")
QV_CHOICE_LIST (inputModeNames, "left", "right", "both")
QV_CHOICE_LIST (factoryIrTitles, "ROUND 4X12", "BROAD 4X12", "TIGHT 4X12", "SMOOTH 4X12",
                "BRIGHT 4X12", "OPEN 1X12", "SMALL 1X10", "DARK 4X12", "DEEP 4X12",
                "CRISP 4X12", "WIDE 4X12", "WARM 4X10", "LIGHT 1X12", "HEAVY 4X12", "THICK 4X12",
                "BOXY 1X12", "BITING 4X10", "BIG 4X12", "PLAIN 1X12", "FULL 1X10", "AIRY 1X12",
                "DARK MATTER", "ION CAVITY", "EVENT HORIZON", "CORONAL FLARE", "BROWN DWARF", "ACCRETION GAP",
                "DUST CLOUD", "BLUE SHIFT", "RED GIANT", "PULSAR BEAM")
#undef QV_CHOICE_LIST
} // namespace choices

device::DeviceDefaults defaultDeviceOf (const LayoutOptions& options, const juce::String& productId)
{
    const auto factory = factoryFolder (productId);
    // Filled by position, so the order of the three must match the struct: factory folder, factory
    // sets, then the user's own devices.
    const device::DeviceFolders folders { factory, factorySets (factory, productId),
                                          userFolder (productId).getChildFile ("Devices") };
    // Left empty when the options name no capture, which differs from passing an empty name;
    // defaultDeviceLabel is handed over in both cases.
    std::optional<juce::String> preferred;
    if (options.defaultCapture != nullptr)
        preferred = juce::String::fromUTF8 (options.defaultCapture);
    return device::chooseDefaultDevice (folders, defaultDeviceLabel, preferred, options.takeNamedMeasures);
}

// productName serves as the product id in the folder lookup, so it must be the id the data folders
// are kept under. The order of the add calls is the order in which the host lists the parameters.
ParameterLayout createParameterLayout (const LayoutOptions& options, const juce::String& productName)
{
    // Prefix "preamp" takes its select, device and measure defaults from the device list, so
    // that a host's reset to the declared defaults plays what a fresh instance plays.
    const auto device = defaultDeviceOf (options, productName);
    ParameterLayout layout;

    layout.add (boolParam ("tuner_on", "Tuner", true));
    layout.add (boolParam ("tuner_mute", "Tuner Mute", false));
    layout.add (boolParam ("preamp_on", "Amp", true), boolParam ("reverb_on", "Reverb", options.reverbOn));
    layout.add (floatParam ("in_trim", "Input Trim", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f));
    layout.add (floatParam ("out_trim", "Output Trim", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f));
    layout.add (boolParam ("limiter_on", "Limiter", true),
                floatParam ("limiter_ceiling", "Limiter Ceiling", -3.0f, -0.1f, 0.1f, 1.0f, -0.3f));
    // Whole steps from -3 to 9 give 13 positions; the options' own default of 3 is the exact
    // middle.
    layout.add (floatParam ("out_boost", "Boost Level", -3.0f, 9.0f, 1.0f, 1.0f, options.boostLevel));
    layout.add (boolParam ("gate_on", "Gate", false),
                floatParam ("gate_threshold", "Gate Threshold", -80.0f, -10.0f, 1.0f, 1.0f, -50.0f),
                choiceParam ("gate_pos", "Gate Mute At", choices::gateMutePoint(), 1),
                choiceParam ("gate_decay", "Gate Decay", choices::gateDecay(), 0));

    layout.add (choiceParam (ampPrefix + "_eq_mode", ampWord + " EQ", choices::ampEqMode(), 0),
                boolParam (ampPrefix + "_smooth", ampWord + " Smooth", false),
                std::make_unique<Int> (selectId (ampPrefix, 1), ampWord + " Select 1", 0, 15, device.switchDefaults[0]),
                std::make_unique<Int> (selectId (ampPrefix, 2), ampWord + " Select 2", 0, 15, device.switchDefaults[1]));
    layout.add (std::make_unique<Int> (ampPrefix + "_device", ampWord + " Device", 0, 127, device.deviceIndex));
    // i counts from 0 for the id builder and the defaults, while the shown name adds one: i = 0
    // makes "preamp_meas1", named "Amp 1". toneDefaults must hold at least six values.
    for (int i = 0; i < 6; ++i)
        layout.add (floatParam (measureId (i), ampWord + " " + juce::String (i + 1), 0.0f, 1.0f, 0.001f, 1.0f,
                                device.toneDefaults[(size_t) i]));
    layout.add (floatParam ("preamp_gain", "Gain", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f));
    layout.add (boolParam (ampPrefix + "_boost", ampWord + " Boost", false));

    // The high-pass default equals its centre and so rests mid-travel; the low-pass default of
    // 10000 lies above its centre of 8000 and rests to the right. Slope index 1 is "12".
    layout.add (boolParam (eqId ("hpf_on"), eqName ("HPF"), false),
                centredParam (eqId ("hpf_hz"), eqName ("HPF Freq"), 0.0f, 1000.0f, 0.1f, 80.0f, 80.0f),
                choiceParam (eqId ("hpf_slope"), eqName ("HPF Slope"), choices::filterSlope(), 1),
                boolParam (eqId ("lpf_on"), eqName ("LPF"), false),
                centredParam (eqId ("lpf_hz"), eqName ("LPF Freq"), 1200.0f, 20000.0f, 0.1f, 8000.0f, 10000.0f),
                choiceParam (eqId ("lpf_slope"), eqName ("LPF Slope"), choices::filterSlope(), 1));
    layout.add (floatParam (eqId ("lo_db"), eqName ("Lo"), -15.0f, 15.0f, 0.1f, 1.0f, 0.0f),
                centredParam (eqId ("lo_hz"), eqName ("Lo Freq"), 30.0f, 500.0f, 0.1f, 100.0f, 100.0f),
                floatParam (eqId ("hi_db"), eqName ("Hi"), -15.0f, 15.0f, 0.1f, 1.0f, 0.0f),
                centredParam (eqId ("hi_hz"), eqName ("Hi Freq"), 1500.0f, 16000.0f, 0.1f, 6000.0f, 8000.0f));
    // band1Hz may differ per product while the centre stays at 400, so the control's travel is the
    // same for all and only its resting place moves. The Q rows pass a fixed skew of 0.5, putting
    // 1.725 at the middle of 0.3 to 6.
    layout.add (floatParam (eqBandDbId (0), eqName ("B1"), -15.0f, 15.0f, 0.1f, 1.0f, 0.0f),
                centredParam (eqId ("b1_hz"), eqName ("B1 Freq"), 60.0f, 3000.0f, 0.1f, 400.0f, options.band1Hz),
                floatParam (eqId ("b1_q"), eqName ("B1 Q"), 0.3f, 6.0f, 0.01f, 0.5f, 1.0f),
                floatParam (eqBandDbId (1), eqName ("B2"), -15.0f, 15.0f, 0.1f, 1.0f, 0.0f),
                centredParam (eqId ("b2_hz"), eqName ("B2 Freq"), 300.0f, 12000.0f, 0.1f, 2500.0f, 2500.0f),
                floatParam (eqId ("b2_q"), eqName ("B2 Q"), 0.3f, 6.0f, 0.01f, 0.5f, 1.0f),
                boolParam (eqId ("b3_on"), eqName ("B3"), false),
                floatParam (eqBandDbId (2), eqName ("B3"), -15.0f, 15.0f, 0.1f, 1.0f, 0.0f),
                centredParam (eqId ("b3_hz"), eqName ("B3 Freq"), 100.0f, 12000.0f, 0.1f, 3000.0f, 3000.0f),
                floatParam (eqId ("b3_q"), eqName ("B3 Q"), 1.0f, 18.0f, 0.01f, 0.5f, 8.0f));

    layout.add (boolParam ("cab_on", "Cabinet", true));
    // These use a fixed skew instead of a centre, so they travel differently from the amp EQ
    // filters: mid-travel is 250 Hz for the high-pass and 5900 Hz for the low-pass.
    layout.add (boolParam ("cab_hpf_on", "Cab HPF", false),
                floatParam ("cab_hpf_hz", "Cab HPF Hz", 0.0f, 1000.0f, 1.0f, 0.5f, 80.0f),
                choiceParam ("cab_hpf_slope", "Cab HPF Slope", choices::filterSlope(), 1),
                boolParam ("cab_lpf_on", "Cab LPF", false),
                floatParam ("cab_lpf_hz", "Cab LPF Hz", 1200.0f, 20000.0f, 10.0f, 0.5f, 7000.0f),
                choiceParam ("cab_lpf_slope", "Cab LPF Slope", choices::filterSlope(), 1),
                boolParam ("cab_trim_on", "Cab Trim", false),
                floatParam ("cab_trim", "Cab Trim Length", 0.001f, 1.0f, 0.001f, 1.0f, 1.0f),
                boolParam ("cab_phase", "Cab Phase", false));
    // The index from the options is limited to the list, so 7 becomes 2, "Stereo Space", and a
    // negative one becomes "Mono".
    layout.add (choiceParam ("stereo_mode", "Stereo Mode", choices::stereoMode(),
                             juce::jlimit (0, choices::stereoMode().size() - 1, options.stereoMode)));
    layout.add (boolParam ("pack_level_comp", "Pack Level Comp", true));
    // Index 29 counts from 0 and is "RED GIANT", the last but one of the 31 titles.
    layout.add (choiceParam ("cab_ir", "Cabinet IR", choices::factoryIrTitles(), 29));

    // Division index 5 is "1/4". On and mix come separately from the options, whose own defaults
    // switch the delay on with its mix at 0.
    layout.add (boolParam ("delay_on", "Delay", options.delayOn),
                boolParam ("delay_sync", "Delay Sync", true),
                boolParam ("delay_host_tempo", "Delay Follows Host", true),
                choiceParam ("delay_div", "Delay Division", choices::delayDivision(), 5),
                floatParam ("delay_bpm", "Delay BPM", 40.0f, 240.0f, 0.1f, 1.0f, 120.0f),
                floatParam ("delay_time_ms", "Delay Time", 20.0f, 2000.0f, 1.0f, 0.5f, 350.0f),
                floatParam ("delay_repeats", "Delay Repeats", 0.0f, 100.0f, 0.1f, 1.0f, 35.0f),
                floatParam ("delay_dark", "Delay Dark", 0.0f, 100.0f, 0.1f, 1.0f, 45.0f),
                floatParam ("delay_offset", "Delay Offset", -30.0f, 30.0f, 0.1f, 1.0f, 0.0f),
                floatParam ("delay_mix", "Delay Mix", 0.0f, 100.0f, 0.1f, 1.0f, options.delayMix),
                choiceParam ("delay_place", "Delay Place", choices::effectPlace(), 0));

    // A null name or one not in the list gives -1, which the row below turns into index 0,
    // "Ambience". The default "Plate" gives 3.
    const int reverbIndex = options.reverbType != nullptr ? choices::reverbType().indexOf (options.reverbType) : -1;
    layout.add (choiceParam ("reverb_type", "Reverb", choices::reverbType(), reverbIndex < 1 ? 0 : reverbIndex),
                floatParam ("reverb_mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, options.reverbMix),
                centredParam ("reverb_decay", "Reverb Decay", 0.5f, 2.0f, 0.01f, 1.0f, 1.0f),
                floatParam ("reverb_predelay", "Reverb Predelay", 0.0f, 100.0f, 1.0f, 1.0f, 0.0f),
                centredParam ("reverb_hpf_hz", "Reverb HPF Hz", 40.0f, 500.0f, 0.1f, 120.0f, 120.0f),
                choiceParam ("reverb_place", "Reverb Place", choices::effectPlace(), 0));
    return layout;
}

// Appends to the caller's layout, so its place in the host's order depends on when it is called.
// characterIndex is limited to the list, but amount is passed on as it is and should lie within 0
// to 1.
void addCompressorParameters (ParameterLayout& layout, int characterIndex, float amount, bool on)
{
    layout.add (boolParam ("comp_on", "Comp", on),
                floatParam ("comp", "Comp Mix", 0.0f, 1.0f, 0.001f, 1.0f, amount),
                choiceParam ("comp_attack", "Comp Attack", choices::compAttack(), 1),
                choiceParam ("comp_release", "Comp Release", choices::compRelease(), 0),
                choiceParam ("comp_character", "Comp Character", choices::compCharacter(),
                             juce::jlimit (0, choices::compCharacter().size() - 1, characterIndex)),
                floatParam ("comp_threshold", "Comp Threshold", -48.0f, 0.0f, 0.1f, 1.0f, -24.0f),
                floatParam ("comp_ratio", "Comp Ratio", 1.5f, 10.0f, 0.01f, 0.5f, 4.0f));
}

void addPhaserParameters (ParameterLayout& layout)
{
    // These are the rows that pass a unit label. The rate's skew of 0.4 puts about 1.46 Hz at
    // mid-travel, leaving over half the control for slow sweeps.
    layout.add (boolParam ("phaser_on", "Phaser", false),
                floatParam ("phaser_mix", "Phaser Mix", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%"),
                floatParam ("phaser_rate", "Phaser Rate", 0.05f, 8.0f, 0.01f, 0.4f, 0.5f, "Hz"),
                floatParam ("phaser_depth", "Phaser Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f),
                floatParam ("phaser_feedback", "Phaser Feedback", 0.0f, 0.5f, 0.001f, 1.0f, 0.3f),
                choiceParam ("phaser_stages", "Phaser Stages", choices::phaserStages(), 0),
                choiceParam ("phaser_place", "Phaser Place", choices::effectPlace(), 0));
}
} // namespace dunmere
