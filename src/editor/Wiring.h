#pragma once

#include "editor/LiveUpdate.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::kestrine
{
// The compressor knob: 0 dB fully left, -48 dB fully right.
float compTravel (float thresholdDb);
float compThresholdAt (float travel);
// The effect faders: percent over 0..1.
float mixTravel (float percent);
// The rounded value in its own units with "%"; "0%" without the parameter.
juce::String mixText (const juce::RangedAudioParameter*);
// A cabinet's name without a leading "<digits>: ".
juce::String shortCabinetName (const juce::String& name);
// Where the lever belongs: "PARK" while parked, else the channel's position.
int leverPositionFor (bool parked, int channel, int positions);

// The live update's view of the processor: its readings from the audio side and its tuner.
class ProcessorInputs : public LiveInputs
{
public:
    explicit ProcessorInputs (AmpProcessor& amp);
    int lightQuery() override;
    float takePeak() override;
    float takeSqueeze() override;
    float levelDb() override;
    bool tunerOn() override;
    float tunerFrequency() override;
    float tunerReference() override;
    bool tunerMuted() override;
    float tunerNeedle() override;
    bool audioRunning() override;

private:
    AmpProcessor& amp;
    juce::RangedAudioParameter* tuner = nullptr;
};
} // namespace dunmere::kestrine
