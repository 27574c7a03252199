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
    if (stored.isEmpty() || capturedBlock.indexOfDeviceOrAlias (stored) >= 0)
    {
        const bool changed = stored != pendingDeviceName || pendingDeviceIndex != -1;
        pendingDeviceName = stored;
        pendingDeviceIndex = -1;
        if (changed && stored.isNotEmpty())
        {
            capturedBlock.setPendingName (stored);
            capturedBlock.select (-1);
        }
    }
    else if (stored != pendingDeviceName || index != pendingDeviceIndex)
    {
        pendingDeviceName = stored;
        pendingDeviceIndex = index;
        capturedBlock.select (index);
    }

    cabIrSuppressed = true;
    lastSeenDevice = raw (ampPrefix + "_device")->load();
    for (int k = 0; k < 6; ++k)
        lastSeenKnobs[(size_t) k] = raw (measureId (k))->load();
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
    else if (const int found = capturedBlock.indexOfDeviceOrAlias (stored); found < 0)
    {
        // Not there yet: the capture block takes it as soon as the list grows.
        capturedBlock.selectByName (stored, (int) std::lround (deviceValue));
        retry = true;
    }
    else
    {
        if (pendingDeviceName != stored || pendingDeviceIndex != -1)
        {
            pendingDeviceName = stored;
            pendingDeviceIndex = -1;
            capturedBlock.setPendingName (stored);
            capturedBlock.select (-1);
        }
        queued.emplace_back (deviceParam, (float) found);
        lastSeenDevice = (float) found;
        deviceDone = capturedBlock.currentDeviceName() == stored || capturedBlock.currentPackName() == stored;
        retry = ! deviceDone;
    }

    if (deviceDone)
    {
        const auto* device = capturedBlock.current();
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
            const bool loaded = capturedBlock.capturesLoaded();
            if (loaded && knobName (k, value) == name)
                continue;
            const auto* list = device != nullptr ? &device->knobCaptures[(size_t) k] : nullptr;
            const int at = list != nullptr ? (int) (std::find (list->begin(), list->end(), name) - list->begin()) : -1;
            if (list != nullptr && at < (int) list->size())
            {
                const int c = (int) list->size();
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

    for (auto& [param, plain] : queued)
        if (param != nullptr)
            param->setValueNotifyingHost (param->convertTo0to1 (plain));
    if (! retry)
        restoreTicks = 0;
}

juce::String AmpProcessor::knobName (int knob, float value) const
{
    const auto* device = capturedBlock.current();
    if (device == nullptr)
        return {};
    const auto& list = device->knobCaptures[(size_t) knob];
    if (list.empty())
        return {};
    return list[(size_t) nearestCapture (value, (int) list.size())];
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
        const auto current = capturedBlock.currentDeviceName();
        const bool pendingIsCurrent = pendingDeviceName.isNotEmpty()
                                      && (pendingDeviceName == current
                                          || pendingDeviceName == capturedBlock.currentPackName());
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
