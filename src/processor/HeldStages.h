#pragma once

// Places held for the stages and services of other folders that have not landed yet. Each
// type offers only what the processor calls today; swap in the real one when it lands (the
// processor names them through the aliases in AmpProcessor.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/EnvelopeStage.h"
#include "dsp/IrConvolver.h"
#include "modelfiles/NeuralStage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dunmere::held
{
// --- Capture player (swap for dunmere::core::CapturedBlock and the device library) ---

struct PreampMeasurement
{
    juce::String name;
    std::int32_t steps = 0;
    std::vector<float> options;
    int defaultOption = 0;
    int defaultStep = 0;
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
};

struct DefaultDevice
{
    int index = 0;
    std::array<float, 6> measures { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<int, 2> selects { 0, 0 };
};

// No device library yet: every product starts with an empty device list.
inline std::vector<PreampDevice> deviceListOf (const juce::String& /*productName*/) { return {}; }

inline DefaultDevice defaultDevice (const juce::String& productName, const char* /*defaultCapture*/,
                                    const char* /*fallbackDevice*/, bool /*takeNamedMeasures*/)
{
    (void) deviceListOf (productName);
    return {};
}

// One playable device as the capture block knows it: its names, the captures of each slot and
// the capture list of each measurement knob (empty for a continuous knob or none).
struct CaptureDevice
{
    juce::String name, alias;
    std::array<juce::String, 2> slotNames;
    std::array<std::vector<juce::String>, 2> slotCaptures;
    std::array<std::vector<juce::String>, 6> knobCaptures;
};

class CapturedBlock
{
public:
    // -1 selects the device named by the pending name, or none when it is not in the list.
    void select (int device)
    {
        const int before = selected;
        if (device < 0)
            selected = pendingName.isNotEmpty() ? indexOfDeviceOrAlias (pendingName) : -1;
        else
            selected = device < (int) devices.size() ? device : -1;
        if (selected != before)
            capturesReady = false;
    }
    void setPendingName (const juce::String& name) { pendingName = name; }
    // A name that is not in the list yet: selected as soon as a device of that name is added.
    void selectByName (const juce::String& name, int index)
    {
        wantedName = name;
        wantedIndex = index;
    }
    void addDevice (CaptureDevice device)
    {
        devices.push_back (std::move (device));
        if (wantedName.isNotEmpty() && indexOfDeviceOrAlias (wantedName) >= 0)
        {
            pendingName = wantedName;
            wantedName.clear();
            select (-1);
        }
    }
    int indexOfDeviceOrAlias (const juce::String& name) const
    {
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i].name == name || (devices[i].alias.isNotEmpty() && devices[i].alias == name))
                return (int) i;
        return -1;
    }
    int selectedDevice() const noexcept { return selected; }
    const CaptureDevice* current() const noexcept
    {
        return selected >= 0 && selected < (int) devices.size() ? &devices[(size_t) selected] : nullptr;
    }
    juce::String currentDeviceName() const { return current() != nullptr ? current()->name : juce::String(); }
    juce::String currentPackName() const { return current() != nullptr ? current()->alias : juce::String(); }
    // True once a capture of the selected device has landed.
    bool capturesLoaded() const noexcept { return current() != nullptr && capturesReady; }
    bool capturesReady = false;
    const std::vector<CaptureDevice>& deviceList() const noexcept { return devices; }
    const juce::String& wantedDeviceName() const noexcept { return wantedName; }

    void commitSelections() { ++commits; }
    void serveFit (juce::ThreadPool*) {}
    std::function<void()> onModelLanded;
    std::array<juce::String, 2> loadedNames;
    std::array<int, 6> knobChoices { -1, -1, -1, -1, -1, -1 }; // capture chosen on each stepped knob
    int commits = 0;

private:
    std::vector<CaptureDevice> devices;
    juce::String pendingName, wantedName;
    int wantedIndex = -1;
    int selected = -1;
};

// --- Capture player (swap for corvanel::rigplayer::RigPlayer) ---

// The capture player's audio side: two slots, each a real model stage, so that resampling and
// the latency report are the real ones. Slot 0 plays; the other only keeps its clock running.
class RigPlayer
{
public:
    // One capture to load into a slot; everything the load needs travels with it.
    struct LoadRequest
    {
        int capture = 0, slot = 0;
        std::int64_t number = 0;
        juce::String name;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        double rate = 48000.0;
        int blockSize = 512, channels = 1;
    };
    struct Loaded
    {
        std::int64_t number = 0;
        int slot = 0, capture = 0;
        bool error = false, preload = false;
        juce::String name;
        std::unique_ptr<corvanel::neural::NeuralInstance> model;
    };
    // Runs on a pool thread; touches nothing but the request.
    using Loader = std::function<std::shared_ptr<Loaded> (const LoadRequest&)>;
    struct LoadJob
    {
        LoadRequest request;
        Loader loader;
    };

    static std::shared_ptr<Loaded> loadNow (const LoadRequest& request)
    {
        auto result = std::make_shared<Loaded>();
        result->number = request.number;
        result->slot = request.slot;
        result->capture = request.capture;
        result->name = request.name;
        if (request.bytes != nullptr)
            result->model = corvanel::neural::NeuralStage::buildInstance (request.bytes, request.rate, request.blockSize,
                                                                          0.0f, request.channels, 0);
        result->error = result->model == nullptr;
        return result;
    }

    // Message thread: a newer request of the same slot makes older results stale.
    void requestLoad (int slotIndex, int capture, const juce::String& name,
                      std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    {
        const int s = std::clamp (slotIndex, 0, 1);
        LoadRequest request { capture, s, ++requestCounters[(size_t) s], name, std::move (bytes), rate, block,
                              channels };
        requests.push_back (std::move (request));
    }
    bool takeRequest (LoadRequest& out)
    {
        if (requests.empty())
            return false;
        out = std::move (requests.front());
        requests.erase (requests.begin());
        return true;
    }
    std::int64_t requestCounter (int slotIndex) const noexcept { return requestCounters[(size_t) std::clamp (slotIndex, 0, 1)]; }
    bool isActive() const noexcept { return prepared; }
    Loader loader = &RigPlayer::loadNow;
    std::array<int, 2> slotCapture { -1, -1 };
    std::array<int, 2> selectedItem { -1, -1 };
    int failedSlot = 0;
    void selectItem (int slotIndex, int item) { selectedItem[(size_t) std::clamp (slotIndex, 0, 1)] = item; }
    // The block count the audio thread has reached; retired objects of older epochs are free.
    std::int64_t acknowledgedEpoch() const noexcept { return epoch.load (std::memory_order_acquire); }

    // Message thread or the preparing thread; allocates.
    void prepare (double sampleRate, int maxBlock, int channelCount)
    {
        rate = sampleRate;
        block = std::max (1, maxBlock);
        channels = std::clamp (channelCount, 1, 2);
        for (auto& slot : slots)
            slot.prepare (rate, block, channels);
        prepared = true;
    }

    corvanel::neural::NeuralStage& slot (int index) noexcept { return slots[(size_t) std::clamp (index, 0, 1)]; }
    const corvanel::neural::NeuralStage& slot (int index) const noexcept
    {
        return slots[(size_t) std::clamp (index, 0, 1)];
    }
    bool isPrepared() const noexcept { return prepared; }

    // The larger of the two slots' model-stage latencies, in samples.
    int modelDelay() const noexcept { return std::max (slots[0].latencySamples(), slots[1].latencySamples()); }

    // Audio thread. A slot with no model leaves the buffer as it is. The idle slot sees an empty
    // block, so that its retired models can be freed.
    void process (float* const* data, int numChannels, int n, bool applyLevel) noexcept
    {
        slots[(size_t) active].process (data, std::min (numChannels, 2), n, applyLevel);
        slots[(size_t) (1 - active)].process (nullptr, 0, 0, applyLevel);
        epoch.fetch_add (1, std::memory_order_release);
    }
    void setActiveSlot (int index) noexcept { active = std::clamp (index, 0, 1); }

private:
    std::array<corvanel::neural::NeuralStage, 2> slots;
    int active = 0;
    bool prepared = false;
    double rate = 48000.0;
    int block = 512, channels = 1;
    std::vector<LoadRequest> requests;
    std::array<std::int64_t, 2> requestCounters {};
    std::atomic<std::int64_t> epoch { 0 };
};

// --- Bass engine workers ---

struct ChorusStage
{
    void prepare (double, int, int) {}
};

struct BassWorker
{
    bool prepare (double, int, int) { return true; }
    float tailSeconds = 0.0f;
};

struct BassChain
{
    BassWorker delay;
    BassWorker reverb;
    dsp::EnvelopeStage envelope;
    ChorusStage chorus;
    float hostTempo = 0.0f;
};

// --- Output limiter settings, fixed by preparation ---

struct LimiterSettings
{
    double lookAheadMs = 1.0;
    int oversampling = 4;
    int filterParameter = 16;
    int mode = 0;
};

// --- DSP building blocks ---

struct FirOversampler
{
    bool configure (int factor, int channels, int /*filterParameter*/)
    {
        return factor >= 2 && factor <= 16 && channels > 0;
    }
};

} // namespace dunmere::held
