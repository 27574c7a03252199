#include "processor/PreampDevices.h"

#include "rigplayer/RigRecords.h"

#include <algorithm>
#include <cmath>

namespace dunmere
{
namespace
{
using corvanel::rigplayer::ToneControl;

PreampMeasurement measurementOf (const ToneControl& tone)
{
    PreampMeasurement m;
    m.name = juce::String::fromUTF8 (tone.name.c_str());
    const auto& wanted = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;
    const auto at = std::find_if (tone.positions.begin(), tone.positions.end(),
                                  [&] (const auto& p) { return p.value == wanted; });
    if (tone.sweep > 0)
    {
        m.steps = tone.sweep;
        // A measured knob sits where its default position is; a knob of sections names its step.
        if (at != tone.positions.end())
            m.defaultStep = (int) std::lround (at->norm * tone.sweep);
        else
            m.defaultStep = corvanel::rigplayer::smallIntOf (wanted);
        return m;
    }
    for (size_t i = 0; i < tone.positions.size(); ++i)
        m.options.push_back ((float) i);
    if (at != tone.positions.end())
        m.defaultOption = (int) (at - tone.positions.begin());
    return m;
}
} // namespace

std::vector<PreampDevice> preampDevicesOf (const std::vector<device::DeviceLibrary::Pack>& packs)
{
    std::vector<PreampDevice> devices;
    devices.reserve (packs.size());
    for (const auto& pack : packs)
    {
        PreampDevice d;
        d.name = pack.label();
        PreampDevice::Group group;
        for (const auto& stage : pack.rig.stages)
            if (stage.kind == corvanel::rigplayer::StageKind::Neural)
            {
                for (const auto& tone : stage.tones)
                    if (group.measurements.size() < 6)
                        group.measurements.push_back (measurementOf (tone));
                // The switches as the captured block offers them: stepped, of two or more choices.
                for (const auto& control : stage.captures.controls)
                {
                    if (control.sweep > 0 || control.values.size() < 2 || d.selectors.size() == 2)
                        continue;
                    PreampDevice::Selector selector;
                    selector.index = (int) d.selectors.size();
                    const auto at = std::find (control.values.begin(), control.values.end(),
                                               corvanel::rigplayer::defaultValueOf (control));
                    selector.hasValue = at != control.values.end();
                    selector.value = selector.hasValue ? (int) (at - control.values.begin()) : 0;
                    d.selectors.push_back (selector);
                }
                break;
            }
        d.groups.push_back (std::move (group));
        devices.push_back (std::move (d));
    }
    return devices;
}
} // namespace dunmere
