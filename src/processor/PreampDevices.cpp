/*
 * Turns each pack of the device library into a plain record for the channel model, in the order of
 * the packs. The pack's first neural stage supplies the content: its tone controls go through
 * measurementOf, which has describe fill in the curve, and its stepped capture controls become
 * selectors and choices. The records hold their own copies, so they do not depend on the packs
 * afterwards.
 */
#include "processor/PreampDevices.h"

#include "rigplayer/RigRecords.h"

#include <algorithm>
#include <cmath>

namespace dunmere
{
namespace
{
using corvanel::rigplayer::ToneControl;

// Takes the curve from the first source that has one: the control's sections, then the bands of
// its last position, then that position's dB table. At most one of bands and table is filled, and
// both stay empty when no source has data.
void describe (PreampMeasurement& m, const ToneControl& tone)
{
    using Band = PreampMeasurement::Band;
    // The type is cast as it is, so its numbering has to agree with Band::kind.
    for (const auto& s : tone.sections)
        m.bands.push_back (Band { (int) s.type, (float) s.hz, (float) s.q, (float) s.rangeDb[0], (float) s.rangeDb[1],
                                  (float) s.pivot });
    if (! m.bands.empty() || tone.positions.empty())
        return;
    const auto& last = tone.positions.back();
    for (const auto& b : last.bands)
        m.bands.push_back (Band { (int) b.type, (float) b.hz, (float) b.q, (float) b.gainDb, 0.0f, (float) b.pivot });
    if (m.bands.empty() && last.db.size() >= 2)
    {
        m.table.assign (last.db.begin(), last.db.end());
        m.tableLow = (float) tone.fLo;
        m.tableHigh = (float) tone.fHi;
    }
}

PreampMeasurement measurementOf (const ToneControl& tone)
{
    PreampMeasurement m;
    m.name = juce::String::fromUTF8 (tone.name.c_str());
    describe (m, tone);
    // The reference stands in when no default is set. A position is found only by an exact match
    // of its value.
    const auto& wanted = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;
    const auto at = std::find_if (tone.positions.begin(), tone.positions.end(),
                                  [&] (const auto& p) { return p.value == wanted; });
    if (tone.sweep > 0)
    {
        // With a sweep of 10, a default position at norm 0.25 gives 2.5, which lround takes to
        // step 3.
        m.steps = tone.sweep;
        // A measured knob sits where its default position is; a knob of sections names its step.
        if (at != tone.positions.end())
            m.defaultStep = (int) std::lround (at->norm * tone.sweep);
        else
            m.defaultStep = corvanel::rigplayer::smallIntOf (wanted);
        return m;
    }
    // Options are the position numbers 0, 1, 2 and so on, so defaultOption is an index and an
    // option's value at once. It stays -1 without a match.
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
                    // Skipped controls use up no index: after a sweep, the next two switches still
                    // become 0 and 1.
                    if (control.sweep > 0 || control.values.size() < 2 || d.selectors.size() == 2)
                        continue;
                    PreampDevice::Selector selector;
                    selector.index = (int) d.selectors.size();
                    const auto at = std::find (control.values.begin(), control.values.end(),
                                               corvanel::rigplayer::defaultValueOf (control));
                    // A default missing from the values gives 0, and hasValue tells that from a
                    // real first choice.
                    selector.hasValue = at != control.values.end();
                    selector.value = selector.hasValue ? (int) (at - control.values.begin()) : 0;
                    d.selectors.push_back (selector);
                }
                for (const auto& control : stage.captures.controls)
                {
                    if (control.sweep > 0 || control.role == corvanel::rigplayer::ControlRole::Gain || control.values.size() < 2 || d.choices.size() == 2)
                        continue;
                    PreampDevice::Choice c;
                    c.name = juce::String::fromUTF8 (control.name.c_str());
                    // Labels are used only when there is one per value; otherwise the raw values
                    // name the choices.
                    const bool labelled = control.labels.size() == control.values.size();
                    for (size_t i = 0; i < control.values.size(); ++i)
                        c.choices.add (juce::String::fromUTF8 ((labelled ? control.labels[i] : control.values[i]).c_str()));
                    const auto wanted = corvanel::rigplayer::defaultValueOf (control);
                    const auto at = std::find (control.values.begin(), control.values.end(), wanted);
                    c.defaultChoice = at == control.values.end() ? 0 : (int) (at - control.values.begin());
                    d.choices.push_back (std::move (c));
                }
                break;
            }
        // Pushed even when empty, so a device has one group with or without a neural stage.
        d.groups.push_back (std::move (group));
        devices.push_back (std::move (d));
    }
    return devices;
}
} // namespace dunmere
