/*
 * Turns a channel definition into layout defaults, first from the default channel's row and then
 * from the fixed values; options that neither sets keep what the caller gave them.
 */
#include "processor/ProductEngine.h"

#include "processor/Parameters.h"
#include "processor/Product.h"

namespace dunmere::channels
{
void fillLayoutDefaults (const ChannelSpec& spec, LayoutOptions& options)
{
    // Without channels nothing is filled in, not even the fixed values.
    if (spec.channels.empty())
        return;
    const auto last = (int) spec.channels.size() - 1;
    const auto& row = spec.channels[(size_t) juce::jlimit (0, last, spec.defaultChannel)];
    options.defaultCapture = row.capture;
    options.reverbType = row.reverbType;
    options.delayMix = row.delayMix;
    if (row.hasReverbMix)
        options.reverbMix = row.reverbMix;
    if (row.hasAmpBlend)
        options.ampBlend = row.ampBlend;

    for (const auto& [name, value] : spec.fixedValues)
    {
        // Switches are stored as numbers: 1.0 is on, 0.5 still off. Names not listed below, such
        // as preamp_boost, change nothing here.
        const bool on = value > 0.5f;
        if (name == "comp") options.compAmount = value;
        else if (name == "bass_lpf_on") options.bassLowPassOn = on;
        else if (name == "comp_on") options.compOn = on;
        else if (name == "filter_present") options.filterPresent = on;
        else if (name == "reverb_present") options.reverbPresent = on;
        else if (name == "comp_present") options.compPresent = on;
        else if (name == "octave_present") options.octavePresent = on;
    }
}
} // namespace dunmere::channels
