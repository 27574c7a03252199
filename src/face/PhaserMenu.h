#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace dunmere::face::phasermenu
{
constexpr int preItem = 9001, postItem = 9002;

// Adds the phaser's "RATE", "DEPTH", "FEEDBACK", "STAGES" and "PLACE" sub-menus; nothing when a
// phaser parameter is missing or the stage and place parameters are not choices.
void add (juce::PopupMenu& menu, juce::AudioProcessorValueTreeState& state);

// "0.2 Hz", "1 Hz", "6 Hz".
juce::String rateText (float hz);
// "25 %".
juce::String percentText (float value);

// The "PLACE" section shared by the effect menus: items preItem and postItem.
void addPlaceSection (juce::PopupMenu& menu, juce::RangedAudioParameter& place);
// Applies a chosen place item; false for any other result.
bool handlePlaceResult (int result, juce::RangedAudioParameter& place);

// Sets a parameter as one complete change.
void setAsChange (juce::RangedAudioParameter& parameter, float value);

// A menu item holding a rate slider attached to the rate parameter.
class FreeValue : public juce::PopupMenu::CustomComponent
{
public:
    explicit FreeValue (juce::RangedAudioParameter& rate);
    void getIdealSize (int& width, int& height) override;
    void resized() override;
    juce::Slider& getSlider() noexcept { return slider; }

private:
    juce::Slider slider;
    juce::SliderParameterAttachment attachment;
};
} // namespace dunmere::face::phasermenu
