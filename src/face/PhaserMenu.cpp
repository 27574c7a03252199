#include "face/PhaserMenu.h"

#include <cmath>

namespace dunmere::face::phasermenu
{
namespace
{
struct RateStep
{
    const char* name;
    float value;
};
constexpr RateStep rateSteps[] = { { "SLOW", 0.2f }, { "GENTLE", 0.5f }, { "MEDIUM", 1.0f }, { "FAST", 3.0f }, { "WARP", 6.0f } };
const std::vector<float> depthSteps { 0.25f, 0.5f, 0.7f, 0.85f, 1.0f };
const std::vector<float> feedbackSteps { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };

bool near (float a, float b)
{
    return std::abs (a - b) <= 0.005f;
}

juce::PopupMenu::Item valueItem (int id, const juce::String& text, bool ticked, juce::RangedAudioParameter& p, float v)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.isTicked = ticked;
    juce::RangedAudioParameter* target = &p;
    item.action = [target, v] { setAsChange (*target, v); };
    return item;
}

juce::PopupMenu::Item customItem (int id, const juce::String& text)
{
    juce::PopupMenu::Item item (text + " (custom)");
    item.itemID = id;
    item.isTicked = true;
    item.isEnabled = false;
    return item;
}

juce::PopupMenu rateMenu (juce::RangedAudioParameter& rate)
{
    juce::PopupMenu m;
    const float v = rate.convertFrom0to1 (rate.getValue());
    bool ticked = false;
    int id = 1;
    for (const auto& step : rateSteps)
    {
        const bool on = near (v, step.value);
        ticked = ticked || on;
        m.addItem (valueItem (id++, juce::String (step.name) + ", " + rateText (step.value), on, rate, step.value));
    }
    if (! ticked)
        m.addItem (customItem (id++, rateText (v)));
    m.addSeparator();
    m.addCustomItem (id++, std::make_unique<FreeValue> (rate), nullptr, "FREE");
    return m;
}

juce::PopupMenu stepsMenu (juce::RangedAudioParameter& p, const std::vector<float>& steps)
{
    juce::PopupMenu m;
    const float v = p.convertFrom0to1 (p.getValue());
    const bool matched = std::any_of (steps.begin(), steps.end(), [v] (float s) { return near (v, s); });
    bool customPlaced = matched;
    int id = 1;
    for (const float step : steps)
    {
        if (! customPlaced && step > v)
        {
            m.addItem (customItem (id++, percentText (v)));
            customPlaced = true;
        }
        m.addItem (valueItem (id++, percentText (step), near (v, step), p, step));
    }
    if (! customPlaced)
        m.addItem (customItem (id++, percentText (v)));
    return m;
}

juce::PopupMenu choicesMenu (juce::AudioParameterChoice& p, const juce::StringArray& texts, int firstId)
{
    juce::PopupMenu m;
    const int current = p.getIndex();
    for (int i = 0; i < p.choices.size(); ++i)
        m.addItem (valueItem (firstId + i, texts[i], i == current, p, (float) i));
    return m;
}
} // namespace

juce::String rateText (float hz)
{
    auto text = juce::String (hz, hz < 1.0f ? 2 : 1);
    if (text.containsChar ('.'))
    {
        text = text.trimCharactersAtEnd ("0");
        text = text.trimCharactersAtEnd (".");
    }
    return text + " Hz";
}

juce::String percentText (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

void setAsChange (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

void addPlaceSection (juce::PopupMenu& menu, juce::RangedAudioParameter& place)
{
    const float v = place.getValue();
    menu.addSectionHeader ("PLACE");
    menu.addItem (preItem, "PRE, before the cabinet", true, v <= 0.5f);
    menu.addItem (postItem, "POST, after the cabinet", true, v > 0.5f);
}

bool handlePlaceResult (int result, juce::RangedAudioParameter& place)
{
    if (result != preItem && result != postItem)
        return false;
    place.beginChangeGesture();
    place.setValueNotifyingHost (result == preItem ? 0.0f : 1.0f);
    place.endChangeGesture();
    return true;
}

void add (juce::PopupMenu& menu, juce::AudioProcessorValueTreeState& state)
{
    auto* rate = state.getParameter ("phaser_rate");
    auto* depth = state.getParameter ("phaser_depth");
    auto* feedback = state.getParameter ("phaser_feedback");
    auto* stages = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("phaser_stages"));
    auto* place = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("phaser_place"));
    if (rate == nullptr || depth == nullptr || feedback == nullptr || stages == nullptr || place == nullptr)
        return;
    juce::StringArray stageTexts;
    for (const auto& name : stages->choices)
        stageTexts.add (name + " STAGES");
    menu.addSubMenu ("RATE", rateMenu (*rate));
    menu.addSubMenu ("DEPTH", stepsMenu (*depth, depthSteps));
    menu.addSubMenu ("FEEDBACK", stepsMenu (*feedback, feedbackSteps));
    menu.addSubMenu ("STAGES", choicesMenu (*stages, stageTexts, 1));
    menu.addSubMenu ("PLACE", choicesMenu (*place, { "PRE, before the cabinet", "POST, after the cabinet" }, preItem));
}

FreeValue::FreeValue (juce::RangedAudioParameter& rate)
    : juce::PopupMenu::CustomComponent (false), slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight),
      attachment (rate, slider)
{
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 72, 22);
    addAndMakeVisible (slider);
}

void FreeValue::getIdealSize (int& width, int& height)
{
    width = 240;
    height = 30;
}

void FreeValue::resized()
{
    slider.setBounds (getLocalBounds().reduced (8, 3));
}
} // namespace dunmere::face::phasermenu
