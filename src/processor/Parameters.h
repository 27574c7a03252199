#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace dunmere::device
{
struct DeviceDefaults;
}

namespace dunmere
{
// Data-dependent defaults of the parameter layout, filled before the rows are made.
struct LayoutOptions
{
    const char* defaultCapture = nullptr;
    const char* reverbType = "Plate";
    float reverbMix = 30.0f;
    float delayMix = 0.0f;
    int stereoMode = 0;
    bool delayOn = true;
    bool reverbOn = true;
    float compAmount = 0.5f;
    bool bassLowPassOn = false;
    bool compOn = true;
    bool filterPresent = true;
    bool reverbPresent = false;
    bool compPresent = false;
    bool octavePresent = false;
    float band1Hz = 400.0f;
    float ampBlend = 1.0f;
    float boostLevel = 3.0f;
    bool takeNamedMeasures = false;
};

using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The menu name of the device a fresh instance starts on: the factory Dirty rig.
inline constexpr const char* defaultDeviceLabel = "quorvela-dirty";

// The default device of the layout and its knob and switch positions, from the product's
// device library (index 0, knobs at their middle and switches at 0 when it offers nothing).
device::DeviceDefaults defaultDeviceOf (const LayoutOptions&, const juce::String& productId);

// The common rows, tuner to reverb, in host order.
ParameterLayout createParameterLayout (const LayoutOptions&, const juce::String& productName);
void addCompressorParameters (ParameterLayout&, int characterIndex, float amount, bool on);
void addPhaserParameters (ParameterLayout&);

// Id builders.
inline const juce::String ampPrefix { "preamp" };
juce::String eqId (const juce::String& key);          // "preamp_eq_" + key
juce::String eqBandDbId (int bandIndex);              // "preamp_eq_b<n>_db", band index from 0
juce::String measureId (int index);                   // "preamp_meas<n>", index from 0
juce::String selectId (const juce::String& prefix, int number);  // prefix + "_sel" + number (from 1)

// Choice lists shared with the interface menus.
namespace choices
{
const juce::StringArray& gateMutePoint();
const juce::StringArray& gateDecay();
const juce::StringArray& ampEqMode();
const juce::StringArray& filterSlope();
const juce::StringArray& stereoMode();
const juce::StringArray& delayDivision();
const juce::StringArray& effectPlace();
const juce::StringArray& reverbType();
const juce::StringArray& compAttack();
const juce::StringArray& compRelease();
const juce::StringArray& compCharacter();
const juce::StringArray& phaserStages();
const juce::StringArray& driveSteps();
const juce::StringArray& inputChannelLabels();  // "Left", "Right", "L+R"
const juce::StringArray& inputModeNames();      // "left", "right", "both"
const juce::StringArray& factoryIrTitles();     // the 31 factory impulse responses
} // namespace choices

// Skew that puts the middle of the control on `centre`.
float skewForCentre (float start, float end, float centre);
} // namespace dunmere
