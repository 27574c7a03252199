#pragma once

// The built VST3 bundle, loaded through JUCE's own VST3 hosting as a host loads it.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace juce
{
// JUCE's Linux message loop step; the test programs run no dispatch loop of their own.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qvtest
{
// Delivers the host side's pending messages (timers, async updates, window events) for a while.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3At (const juce::String& bundle, double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double rate, int block)
{
    return loadVst3At (QV_VST3_BUNDLE, rate, block);
}

// Plays noise through the prepared plug-in, as a host in real time, until a block comes out
// with sound (the captures land in the background); false when none did within the time.
inline bool playsSound (juce::AudioPluginInstance& plugin, int block, int milliseconds = 20000)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
        plugin.processBlock (buffer, midi);
        if (buffer.getMagnitude (0, block) > 0.0f)
            return true;
        juce::Thread::sleep (2);
    }
    return false;
}

// The VST3 wrapper stands in parameters for MIDI controllers; they are not the plug-in's own
// and not part of its state.
inline bool isMidiControllerProxy (const juce::AudioProcessorParameter& p)
{
    return p.getName (64).startsWith ("MIDI CC ");
}

// The host keeps the bypass switch itself; it is not part of the plug-in's state.
inline bool isBypass (const juce::AudioProcessorParameter& p)
{
    return p.getName (64) == "Bypass";
}

// The plug-in's own parameters, bypass included.
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin.getParameters())
        if (! isMidiControllerProxy (*p))
            own.add (p);
    return own;
}
} // namespace qvtest
