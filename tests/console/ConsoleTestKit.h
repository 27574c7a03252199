/*
 * Gives the console tests a fixture whose open() must run first, to build a console on the
 * fixture's amp, before a test drives the controls and reads the outcome through param() and
 * plain() or through a HostSide listening to one parameter.
 */
#pragma once

#include "../processor/ProcessorTestKit.h"
#include "console/Console.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvtest
{
inline void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // One pass runs even for 0 ms, and each pass empties the queue before it sleeps.
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// What reaches a host of one parameter: gestures and values, in order.
struct HostSide final : juce::AudioProcessorParameter::Listener
{
    explicit HostSide (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~HostSide() override { param.removeListener (this); }
    void parameterValueChanged (int, float v) override { events.push_back ("value " + juce::String (v, 3)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    juce::AudioProcessorParameter& param;
    std::vector<juce::String> events;
};

class ConsoleTest : public ::testing::Test
{
protected:
    void open (dunmere::face::ConsoleLayout layout = dunmere::face::productLayout())
    {
        console = std::make_unique<dunmere::face::Console> (*amp, nullptr, layout, dunmere::face::ConsoleStyle {});
    }
    juce::RangedAudioParameter& param (const char* id) { return *amp->findParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    std::unique_ptr<dunmere::AmpProcessor> amp = makeAmpProcessor();
    // Declared after amp so that it is destroyed first, while the amp it was built on still
    // exists.
    std::unique_ptr<dunmere::face::Console> console;
};
} // namespace qvtest
