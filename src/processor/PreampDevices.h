#pragma once

// The processor's device list as the channel model reads it: per device of the library its
// name and the tone controls of its rig, which become the six knobs of a channel playing it.

#include "rigplayer/DeviceLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace dunmere
{
struct PreampMeasurement
{
    juce::String name;
    std::int32_t steps = 0;     // a knob of that many steps; 0 for a switch of options
    std::vector<float> options; // a switch's positions
    int defaultOption = -1;     // -1: none of the options
    int defaultStep = -1;       // -1: unknown

    // What the control does at its far end, for drawing its curve: bands (kind 0 low shelf,
    // 1 peak, 2 high shelf, 3 high shelf with level compensation by `factor`; the second gain
    // counts when it is not 0), else a measured table of dB from `tableLow` to `tableHigh` Hz.
    struct Band
    {
        int kind = 1;
        float hz = 1000.0f, q = 0.707f, gainDb = 0.0f, secondGainDb = 0.0f, factor = 0.0f;
    };
    std::vector<Band> bands;
    std::vector<float> table;
    float tableLow = 20.0f, tableHigh = 20000.0f;
};

struct PreampDevice
{
    juce::String name;
    struct Group
    {
        bool skipped = false;
        std::vector<PreampMeasurement> measurements;
    };
    std::vector<Group> groups;
    // The rig's first two switches ("preamp_sel1", "preamp_sel2"): the choice each starts at.
    struct Selector
    {
        int index = 0;
        int value = 0;
        bool hasValue = false;
    };
    std::vector<Selector> selectors;
    // The same switches (a gain excepted) as the channel buttons name them: at most two,
    // in the rig's order: what the two channel-choice parameters select.
    struct Choice
    {
        juce::String name;
        juce::StringArray choices;
        int defaultChoice = 0;
    };
    std::vector<Choice> choices;
};

// One device per pack, in the library's order (so a device index is a pack index): one group,
// the tone controls of the pack's first neural stage in knob order. A pack without such a stage
// gives a device without measurements.
std::vector<PreampDevice> preampDevicesOf (const std::vector<device::DeviceLibrary::Pack>& packs);
} // namespace dunmere
