// Host automation against the channel switch of the built plug-in: what the host sends after it
// moves the channel wins over what that channel remembers, and each channel keeps its own.
#include "ClapTestHost.h"

#include "clapwrap/ParamIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace clapabi;

namespace
{
using claptest::product;

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 1024;
constexpr double clean = 0.0, dirty = 1.0;

Id idOf (const char* paramId) { return clapwrap::hashParamId (paramId); }
} // namespace

TEST (ClapAutomation, AGainSentAfterAChannelSwitchWinsOverTheChannelsMemory)
{
    claptest::Host host;
    claptest::Plugin plugin (product(), host);
    ASSERT_TRUE (plugin);
    ASSERT_TRUE (plugin.activate (rate, block));
    ASSERT_TRUE (plugin.startProcessing());
    claptest::AudioIo io (block);
    const auto gain = idOf ("preamp_gain"), channel = idOf ("kestrine_channel");

    // One block of events on the audio thread (all well within the block, so that the timer
    // takes them in later, as it does with a host's fast moves), then the session plays on in
    // real time for a while.
    auto send = [&] (std::initializer_list<std::tuple<Id, double, double>> moves) {
        claptest::InputEvents events;
        for (const auto& [id, value, seconds] : moves)
            events.addParam (id, value, (std::uint32_t) (seconds * rate));
        claptest::onAudioThread ([&] {
            plugin.process (io.process (block, &events.list, nullptr));
            for (int b = 0; b < 15; ++b)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                plugin.process (io.process (block, nullptr, nullptr));
            }
        });
    };

    // Gain is continuous: the host's value is the normalised one, 0.1 per knob step.
    const struct
    {
        const char* what;
        double channel, gain; // no gain sent when negative
        bool gainInTheSwitchBlock;
        double expected;
    } steps[] = {
        { "Dirty, its gain moved", dirty, 0.7, true, 0.7 },
        { "Clean and a gain 13 ms later", clean, 0.2, true, 0.2 },
        { "back to Dirty: its own gain, not the one sent to Clean", dirty, -1.0, false, 0.7 },
        { "Clean again: the gain the host gave it", clean, -1.0, false, 0.2 },
        { "Dirty, and a gain once the switch was taken in", dirty, 0.9, false, 0.9 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        if (step.gain >= 0.0 && step.gainInTheSwitchBlock)
            send ({ { channel, step.channel, 0.0 }, { gain, step.gain, 0.013 } });
        else
            send ({ { channel, step.channel, 0.0 } });
        if (step.gain >= 0.0 && ! step.gainInTheSwitchBlock)
            send ({ { gain, step.gain, 0.0 } });
        EXPECT_EQ (plugin.value (channel), step.channel);
        EXPECT_NEAR (plugin.value (gain), step.expected, 1.0e-6);
    }
}
