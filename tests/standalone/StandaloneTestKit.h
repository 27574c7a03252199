/*
 * Supplies a fake audio device, the device type that creates it, and a processor that remembers
 * samples, so that audio routing can be tested without hardware. Once the device is opened and
 * started, pump() runs the registered callback on the calling thread, one block per call. Every
 * active input carries a constant level of its own, so the value that arrives in the processor
 * tells which device input was routed there.
 */
#pragma once

#include "standalone/StandaloneHolder.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

namespace satest
{
// A device type with one device of eight inputs and two outputs that plays only when the test
// pumps it, so every block is the test's own.
class PumpedDevice : public juce::AudioIODevice
{
public:
    explicit PumpedDevice (int inputs) : juce::AudioIODevice ("Eight In", "Pumped"), numIns (inputs) {}
    // Stops while the members still exist, so a callback that is still registered hears
    // audioDeviceStopped().
    ~PumpedDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < numIns; ++i)
            names.add ("In " + juce::String (i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        activeIns = ins;
        // Drops requested channels the device does not have: with eight inputs, bits 8 to 255 are
        // cleared. The outputs below are cut to bits 0 and 1 in the same way.
        activeIns.setRange (numIns, 256 - numIns, false);
        activeOuts = outs;
        activeOuts.setRange (2, 254, false);
        opened = true;
        // An empty string tells JUCE that opening succeeded; any other text would be taken as the
        // error.
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        // The callback is prepared before it is published, so pump() cannot deliver a block until
        // audioDeviceAboutToStart() has returned. A null callback leaves the device open but not
        // playing.
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
    void stop() override
    {
        // The exchange takes the callback out in one step, so audioDeviceStopped() is sent once
        // per start even when stop(), close() and the destructor follow one another.
        if (auto* cb = callback.exchange (nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One block: device input i (0-based, when active) carries the constant 0.1 * (i + 1).
    void pump (int numSamples, std::vector<float>* out0 = nullptr)
    {
        // Without a callback no block is run and out0 keeps its old content.
        auto* cb = callback.load();
        if (cb == nullptr)
            return;
        // The pointers in inPtrs stay valid while ins grows, because moving an inner vector keeps
        // its heap storage.
        std::vector<std::vector<float>> ins, outs (2, std::vector<float> ((size_t) numSamples));
        std::vector<const float*> inPtrs;
        for (int i = 0; i < numIns; ++i)
            if (activeIns[i])
            {
                // Inactive inputs are left out and the rest move together: with only bits 2 and 5
                // active, the callback gets two channels, holding 0.3 and 0.6.
                ins.emplace_back ((size_t) numSamples, 0.1f * (float) (i + 1));
                inPtrs.push_back (ins.back().data());
            }
        float* outPtrs[2] = { outs[0].data(), outs[1].data() };
        // Both outputs are passed whatever activeOuts holds. They start as zeros, so a callback
        // that writes nothing yields silence. The empty braces stand for a context without a host
        // time.
        cb->audioDeviceIOCallbackWithContext (inPtrs.data(), (int) inPtrs.size(), outPtrs, 2, numSamples, {});
        if (out0 != nullptr)
            *out0 = outs[0];
    }

    const int numIns;
    juce::BigInteger activeIns, activeOuts;
    bool opened = false;
    // Non-null exactly while the device plays; isPlaying() looks at nothing else.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
};

class PumpedType : public juce::AudioIODeviceType
{
public:
    explicit PumpedType (int inputs = 8) : juce::AudioIODeviceType ("Pumped"), numIns (inputs) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Eight In" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    // One device serves both directions, so inputs and outputs are not chosen from separate lists.
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        // The names are ignored, and every call makes a new device that the caller owns, as JUCE
        // expects. The pointer kept in last only observes: it names the newest device and must not
        // be used after the owner has deleted it.
        last = new PumpedDevice (numIns);
        return last;
    }
    const int numIns;
    PumpedDevice* last = nullptr;
};

// A processor that keeps the largest sample each of its two inputs has seen.
class ProbeProcessor : public juce::AudioProcessor
{
public:
    ProbeProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo())
                                    .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }
    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        // Stores the final sample of the block in place of the previous block's value. With the
        // constant levels from pump() this one sample stands for the whole block. A block must
        // hold at least one sample. The buffer is not changed, so the input passes through to the
        // output.
        for (int c = 0; c < juce::jmin (2, b.getNumChannels()); ++c)
            last[c].store (b.getSample (c, b.getNumSamples() - 1));
    }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& m) override { m.append ("probe", 5); }
    void setStateInformation (const void*, int) override {}

    // Atomic, so a test may read the values while another thread processes.
    std::atomic<float> last[2] {};
};
} // namespace satest
