#include "../processor/ParameterTableCases.h"
#include "Eventually.h"
#include "HostedVst3.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
using qvtest::isBypass;
using qvtest::isMidiControllerProxy;
using qvtest::loadVst3;

// The VST3 id of a parameter: the hash of its string id without the sign bit.
juce::String vst3IdOf (const char* id)
{
    return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (Vst3Host, DescribesItself)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr) << "no plug-in at " << QV_VST3_BUNDLE;
    EXPECT_EQ (plugin->getName(), "Quorvela Amp");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_GE (plugin->getLatencySamples(), 0);
}

TEST (Vst3Host, ProcessesEveryRateAndBlockSizeWithFiniteOutput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // A VST3 host never passes more than the prepared block (JUCE's own host cannot);
        // larger blocks are covered by the in-process processor tests.
        constexpr int prepared = 2048;
        auto plugin = loadVst3 (rate, prepared);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, prepared);
        juce::MidiBuffer midi;
        juce::Random random (42);
        for (int block : { 1, 2, 3, 16, 64, 100, 256, 512, 1024, 2048 })
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block;
        }
        plugin->releaseResources();
    }
}

TEST (Vst3Host, StateRoundTripsToSecondInstance)
{
    auto first = loadVst3 (48000.0, 512);
    auto second = loadVst3 (48000.0, 512);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::MemoryBlock initial;
    first->getStateInformation (initial);

    juce::Random random (7);
    for (auto* p : first->getParameters())
        if (! isMidiControllerProxy (*p))
            p->setValueNotifyingHost (random.nextFloat());

    // A VST3 host hands parameter changes to the plug-in with the next block.
    first->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    first->processBlock (buffer, midi);

    // The plug-in runs its own message thread: a host thread reads the state the plug-in last
    // cached, and a restore lands once that thread has applied it.
    juce::MemoryBlock state;
    ASSERT_TRUE (qvtest::eventually ([&] {
        first->getStateInformation (state);
        return state != initial;
    }));
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    auto differences = [&] {
        juce::StringArray names;
        for (int i = 0; i < a.size(); ++i)
            if (! isMidiControllerProxy (*a[i]) && ! isBypass (*a[i])
                && a[i]->getText (a[i]->getValue(), 64) != b[i]->getText (b[i]->getValue(), 64))
                names.add (a[i]->getName (64));
        return names;
    };
    qvtest::eventually ([&] { return differences().isEmpty(); });
    EXPECT_EQ (differences().joinIntoString (", "), "");
}

TEST (Vst3Host, ParameterListMatchesTheProductTable)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto own = qvtest::ownParameters (*plugin);
    ASSERT_EQ (own.size(), qvtest::parameterCaseCount + 1);

    for (int i = 0; i < qvtest::parameterCaseCount; ++i)
    {
        const auto& expected = qvtest::parameterCases[i];
        SCOPED_TRACE (expected.id);
        auto* p = own[i];
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), vst3IdOf (expected.id));
        EXPECT_EQ (p->getName (64), expected.name);
        EXPECT_EQ (p->getLabel(), expected.label);
        // The bundle carries its factory data: a fresh instance stands at the declared defaults.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 64), qvtest::factoryDefaultText (expected));
        EXPECT_EQ (p->getText (p->getValue(), 64), qvtest::factoryDefaultText (expected));
        EXPECT_EQ (p->getText (0.0f, 64), expected.firstText);
        EXPECT_EQ (p->getText (1.0f, 64), expected.lastText);
        if (expected.kind != qvtest::Kind::integer)
        {
            EXPECT_EQ (p->isDiscrete(), expected.kind != qvtest::Kind::real);
        }
    }
    EXPECT_TRUE (isBypass (*own.getLast()));
}
