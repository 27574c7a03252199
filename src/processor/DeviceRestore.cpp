#include "processor/AmpProcessor.h"

#include <cmath>

namespace dunmere
{
namespace
{
const juce::Identifier deviceNameKey { "preamp_device_dev" };

juce::Identifier knobKey (int knob) { return "preamp_meas" + juce::String (knob + 1) + "_pos"; }

constexpr int restoreWindowTicks = 150; // 4.5 s of 30 ms ticks

int nearestCapture (float value, int count)
{
    return std::clamp ((int) std::lrint ((double) (count - 1) * value), 0, count - 1);
}
} // namespace

void AmpProcessor::armDeviceRestore()
{
    restoreTicks = restoreWindowTicks;
    ++restoreCount;

    const auto stored = parameters.state.getProperty (deviceNameKey).toString();
    const int index = (int) std::lround (raw (ampPrefix + "_device")->load());
    if (const int at = capturedBlock.indexOfDeviceOrAlias (stored); stored.isEmpty() || at >= 0)
    {
        const bool changed = stored != pendingDeviceName || pendingDeviceIndex != -1;
        pendingDeviceName = stored;
        pendingDeviceIndex = -1;
        if (changed && stored.isNotEmpty())
            capturedBlock.select (at);
    }
    else if (stored != pendingDeviceName || index != pendingDeviceIndex)
    {
        pendingDeviceName = stored;
        pendingDeviceIndex = index;
        capturedBlock.select (index);
    }

    restoreMovedDevice = false;
    // The restored cabinet: a factory row it falls back to is read now, and the next pump puts
    // the cabinet in place even when its source reads as the one applied before.
    ensureFactoryIr();
    cabDirty.exchange (true);
    cabIrSuppressed = true;
    // The restored values are what was last written: names follow only a choice made after the
    // restore, never the timer tick that happens to come first, so that a save right after a
    // restore and one a while later hold the same bytes.
    lastSeenDevice = lastWrittenDevice = raw (ampPrefix + "_device")->load();
    for (int k = 0; k < 6; ++k)
        lastSeenKnobs[(size_t) k] = lastWrittenKnobs[(size_t) k] = raw (measureId (k))->load();
}

void AmpProcessor::restoreStep()
{
    if (restoreTicks <= 0)
        return;
    --restoreTicks;

    std::vector<std::pair<juce::RangedAudioParameter*, float>> queued;
    bool retry = false;
    bool deviceDone = false;
    auto* deviceParam = findParameter (ampPrefix + "_device");
    const float deviceValue = raw (ampPrefix + "_device")->load();
    const auto stored = parameters.state.getProperty (deviceNameKey).toString();

    if (stored.isEmpty())
    {
        pendingDeviceName.clear();
        deviceDone = true;
    }
    else if (deviceValue != lastSeenDevice)
    {
        // The user chose meanwhile: that choice wins.
        pendingDeviceName.clear();
        pendingDeviceIndex = -1;
        deviceDone = publishDeviceNames (true);
        retry = ! deviceDone;
    }
    else if (const int found = findRestoredDevice (stored); found < 0)
    {
        // Not there yet: the block stays silent under that name while the list is scanned again.
        capturedBlock.selectByName (stored.toStdString(), (int) std::lround (deviceValue));
        retry = true;
    }
    else
    {
        // A restored index that already plays the named device (one past the list plays the
        // first) is kept, so that the parameter comes back as it was saved.
        const int asked = (int) std::lround (deviceValue);
        const int count = (int) capturedBlock.deviceList().size();
        const int target = (asked >= 0 && asked < count ? asked : 0) == found ? asked : found;
        if (pendingDeviceName != stored || pendingDeviceIndex != -1)
        {
            pendingDeviceName = stored;
            pendingDeviceIndex = -1;
            capturedBlock.selectByName ({}, target);
            capturedBlock.select (target);
            deviceInUse = target;
        }
        if (target != asked)
        {
            queued.emplace_back (deviceParam, (float) target);
            restoreMovedDevice = true;
        }
        lastSeenDevice = (float) target;
        deviceDone = currentDeviceName() == stored || currentPackName() == stored;
        retry = ! deviceDone;
    }

    if (deviceDone)
    {
        for (int k = 0; k < 6; ++k)
        {
            const auto key = knobKey (k);
            if (! parameters.state.hasProperty (key))
                continue;
            const float value = raw (measureId (k))->load();
            if (value != lastSeenKnobs[(size_t) k])
            {
                writeKnobName (k, value);
                continue;
            }
            const auto name = parameters.state.getProperty (key).toString();
            const bool loaded = capturesLoaded();
            // A value that names the saved position stays exactly as saved, so that the state
            // reads back as it came in. Where the device itself came back elsewhere, its knobs
            // go to the named positions.
            if ((loaded || ! restoreMovedDevice) && knobName (k, value) == name)
                continue;
            const auto list = knobChoices (k);
            if (const int at = list.indexOf (name); at >= 0)
            {
                const int c = list.size();
                const float target = c < 2 ? 0.0f : (float) at / (float) (c - 1);
                queued.emplace_back (findParameter (measureId (k)), target);
                lastSeenKnobs[(size_t) k] = target;
            }
            else if (loaded)
            {
                retry = true;
            }
        }
    }

    if (! queued.empty())
    {
        // Bringing the saved device back is no edit of the user's: no undo step of its own.
        auto scope = workspace.beginChange();
        for (auto& [param, plain] : queued)
            if (param != nullptr)
                param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
    if (! retry)
        restoreTicks = 0;
}

int AmpProcessor::findRestoredDevice (const juce::String& name)
{
    if (const int found = capturedBlock.indexOfDeviceOrAlias (name); found >= 0)
        return found;
    refreshDeviceList();
    return capturedBlock.indexOfDeviceOrAlias (name);
}

juce::StringArray AmpProcessor::knobChoices (int knob) const
{
    juce::StringArray list;
    if (! capturedBlock.rigPlayer().isLoaded())
        return list;
    const auto tones = capturedBlock.rigPlayer().effectiveTones();
    if (knob >= 0 && knob < (int) tones.size() && tones[(size_t) knob].sweep <= 0)
        for (const auto& position : tones[(size_t) knob].positions)
            list.add (juce::String::fromUTF8 (position.value.c_str()));
    return list;
}

bool AmpProcessor::capturesLoaded() const
{
    return capturedBlock.rigPlayer().isLoaded() && ! capturedBlock.loadedName (0).empty();
}

juce::String AmpProcessor::currentDeviceName() const
{
    return juce::String::fromUTF8 (capturedBlock.currentDeviceName().c_str());
}

juce::String AmpProcessor::currentPackName() const
{
    const auto pack = capturedBlock.currentPack();
    return pack != nullptr ? pack->alias : juce::String();
}

juce::String AmpProcessor::knobName (int knob, float value) const
{
    const auto list = knobChoices (knob);
    if (list.isEmpty())
        return {};
    return list[nearestCapture (value, list.size())];
}

void AmpProcessor::writeKnobName (int knob, float value)
{
    lastWrittenKnobs[(size_t) knob] = value;
    lastSeenKnobs[(size_t) knob] = value;
    const auto name = knobName (knob, value);
    if (name.isEmpty())
        parameters.state.removeProperty (knobKey (knob), nullptr);
    else
        parameters.state.setProperty (knobKey (knob), name, nullptr);
}

bool AmpProcessor::publishDeviceNames (bool userChoseDuringRestore)
{
    const float deviceValue = raw (ampPrefix + "_device")->load();
    if (! userChoseDuringRestore && (restoreTicks > 0 || ! namesPublishedOnce))
    {
        // A restore is still finding its names, or nothing was chosen since the state came in.
        lastWrittenDevice = deviceValue;
        for (int k = 0; k < 6; ++k)
            lastWrittenKnobs[(size_t) k] = raw (measureId (k))->load();
        namesPublishedOnce = restoreTicks <= 0;
        return false;
    }

    bool published = true;
    if (userChoseDuringRestore || deviceValue != lastWrittenDevice)
    {
        if ((int) std::lround (deviceValue) != capturedBlock.selectedDevice())
            return false; // the device is still being selected; try on the next tick
        const auto current = currentDeviceName();
        const bool pendingIsCurrent = pendingDeviceName.isNotEmpty()
                                      && (pendingDeviceName == current || pendingDeviceName == currentPackName());
        if (! pendingIsCurrent)
            pendingDeviceName.clear();
        const auto name = pendingIsCurrent ? pendingDeviceName : current;
        if (name.isEmpty())
            parameters.state.removeProperty (deviceNameKey, nullptr);
        else
            parameters.state.setProperty (deviceNameKey, name, nullptr);
        lastWrittenDevice = lastSeenDevice = deviceValue;
        for (int k = 0; k < 6; ++k)
            writeKnobName (k, raw (measureId (k))->load());
    }
    for (int k = 0; k < 6; ++k)
        if (const float value = raw (measureId (k))->load(); value != lastWrittenKnobs[(size_t) k])
            writeKnobName (k, value);
    return published;
}
} // namespace dunmere
