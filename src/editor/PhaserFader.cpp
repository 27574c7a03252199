// The phaser fader: one control over the phaser's switch and its mix.
#include "editor/KestrineEditor.h"

#include "processor/AmpProcessor.h"

#include <cmath>

namespace dunmere::kestrine
{
// The fader shows one number for two parameters: with the switch above 0.5 it is the mix as a
// fraction, so mix 35 gives 0.35. With the switch off it is 0 whatever the mix.
float phaserFaderValue (float mix, float on) { return on > 0.5f ? juce::jlimit (0.0f, 1.0f, mix / 100.0f) : 0.0f; }

juce::String phaserValueText (float mix, float on)
{
    return on > 0.5f ? juce::String (juce::roundToInt (mix)) + "%" : juce::String ("OFF");
}

void KestrineEditor::wirePhaser()
{
    auto* onParam = face::findParameterOf (getAmp(), "phaser_on");
    auto* mixParam = face::findParameterOf (getAmp(), "phaser_mix");
    // A second call, or a missing parameter, leaves everything as it is, so the parameters are not
    // watched twice.
    if (phaserWired || onParam == nullptr || mixParam == nullptr)
        return;
    phaserWired = true;
    auto& f = *faders[1];
    const auto refresh = [this, &f] (float)
    {
        const float v = phaserFaderValue (plainValue ("phaser_mix"), plainValue ("phaser_on"));
        if (std::abs (v - f.getValue()) >= 0.000001f)
            f.setValue (v, false);
    };
    auto* on = watch ("phaser_on", refresh);
    auto* mix = watch ("phaser_mix", refresh);
    if (on == nullptr || mix == nullptr)
        return;
    refresh (0.0f);
    f.onBegin = [on, mix]
    {
        on->beginGesture();
        mix->beginGesture();
    };
    // The gestures end in the reverse of the order in which onBegin opened them.
    f.onEnd = [on, mix]
    {
        mix->endGesture();
        on->endGesture();
    };
    f.onChange = [on, mix] (float k)
    {
        // Fader 0.4 writes mix 40 and then turns the switch on. At 0 just the switch is written,
        // so the mix parameter keeps its last value.
        if (k > 0.0f)
        {
            mix->setValueAsPartOfGesture (juce::jlimit (0.0f, 100.0f, k * 100.0f));
            on->setValueAsPartOfGesture (1.0f);
        }
        else
            on->setValueAsPartOfGesture (0.0f);
    };
    f.defaultValue = phaserFaderValue (mixParam->convertFrom0to1 (mixParam->getDefaultValue()), onParam->convertFrom0to1 (onParam->getDefaultValue()));
    // The text ignores the fader value it is given and reads both parameters.
    sayLeverAs (f, "PHASER", [this] (float) { return phaserValueText (plainValue ("phaser_mix"), plainValue ("phaser_on")); });
}
} // namespace dunmere::kestrine
