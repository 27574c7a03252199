// What a host's render paths need: a reset (or a new activation) leaves nothing of what played
// before, and an offline render plays from its first block what a real-time one plays.
#include "ClapTestHost.h"

#include "AudioThreadGuard.h"
#include "clapwrap/ParamIds.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <random>
#include <vector>

using namespace clapabi;

namespace
{
using claptest::product;

constexpr std::uint32_t block = 512;

struct Instance
{
    claptest::Host host;
    claptest::Plugin plugin { product(), host };
    claptest::AudioIo io { block };

    // Plain values by parameter id (stepped ones in their own units, others normalised).
    void set (std::initializer_list<std::pair<const char*, double>> values)
    {
        claptest::InputEvents events;
        for (const auto& [id, value] : values)
            events.addParam (clapwrap::hashParamId (id), value);
        plugin.flush (events);
    }

    // `blocks` blocks of noise from `seed`, on an audio thread; the left output of all of them.
    std::vector<float> play (int blocks, unsigned seed)
    {
        std::vector<float> out;
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> d (-0.2f, 0.2f);
        claptest::onAudioThread ([&] {
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (std::uint32_t i = 0; i < block; ++i)
                        io.in (c)[i] = d (random);
                plugin.process (io.process (block, nullptr, nullptr));
                out.insert (out.end(), io.out (0), io.out (0) + block);
            }
        });
        return out;
    }
};

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::fabs (a[i] - b[i]));
    return worst;
}

// Long delay and reverb tails, the amplifier off so that no capture lands at a block that
// depends on thread timing.
const std::initializer_list<std::pair<const char*, double>> tails {
    { "preamp_on", 0.0 }, { "delay_on", 1.0 }, { "delay_mix", 0.6 }, { "delay_repeats", 0.8 }, { "reverb_on", 1.0 },
    { "reverb_mix", 0.6 }, { "reverb_decay", 1.0 },
};
} // namespace

TEST (ClapRenderPaths, ResetOrANewActivationThenRenderIsAFreshActivationThenRender)
{
    Instance fresh;
    ASSERT_TRUE (fresh.plugin);
    fresh.set (tails);
    ASSERT_TRUE (fresh.plugin.activate (48000.0, block));
    ASSERT_TRUE (fresh.plugin.startProcessing());
    const auto expected = fresh.play (40, 2);
    ASSERT_GT (*std::max_element (expected.begin(), expected.end()), 0.0f);

    for (bool reset : { true, false })
    {
        SCOPED_TRACE (reset ? "reset" : "deactivate and activate");
        Instance used;
        ASSERT_TRUE (used.plugin);
        used.set (tails);
        ASSERT_TRUE (used.plugin.activate (48000.0, block));
        ASSERT_TRUE (used.plugin.startProcessing());
        used.play (60, 1);
        if (reset)
        {
            claptest::onAudioThread ([&] { used.plugin.plugin->reset (used.plugin.plugin); });
        }
        else
        {
            used.plugin.stopProcessing();
            used.plugin.deactivate();
            ASSERT_TRUE (used.plugin.activate (48000.0, block));
            ASSERT_TRUE (used.plugin.startProcessing());
        }
        EXPECT_EQ (largestDifference (used.play (40, 2), expected), 0.0f) << "what played before still sounds";
    }

    // A reset comes on the audio thread: it and the block that takes it allocate and lock nothing.
    claptest::onAudioThread ([&] {
        QV_EXPECT_REALTIME_SAFE (fresh.plugin.plugin->reset (fresh.plugin.plugin);
                                 fresh.plugin.process (fresh.io.process (block, nullptr, nullptr)));
    });
}

TEST (ClapRenderPaths, AnOfflineRenderPlaysFromItsFirstBlockWhatARealTimeRenderPlays)
{
    // Real time: silence while the factory channel's capture lands in the background, then a
    // reset, so that only the loads are carried over.
    Instance live;
    ASSERT_TRUE (live.plugin);
    ASSERT_TRUE (live.plugin.activate (48000.0, block));
    ASSERT_TRUE (live.plugin.startProcessing());
    {
        const auto end = juce::Time::getMillisecondCounter() + 3000;
        claptest::onAudioThread ([&] {
            std::fill (live.io.in (0), live.io.in (0) + block, 0.0f);
            std::fill (live.io.in (1), live.io.in (1) + block, 0.0f);
            while (juce::Time::getMillisecondCounter() < end)
            {
                live.plugin.process (live.io.process (block, nullptr, nullptr));
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            live.plugin.plugin->reset (live.plugin.plugin);
        });
    }
    const auto expected = live.play (8, 4);

    // Offline, fresh: the very first block already plays the capture.
    Instance bounce;
    ASSERT_TRUE (bounce.plugin);
    ASSERT_NE (bounce.plugin.render, nullptr);
    ASSERT_TRUE (bounce.plugin.render->set (bounce.plugin.plugin, renderOffline));
    ASSERT_TRUE (bounce.plugin.activate (48000.0, block));
    ASSERT_TRUE (bounce.plugin.startProcessing());
    const auto got = bounce.play (8, 4);
    const auto firstBlockPeak = std::fabs (*std::max_element (got.begin(), got.begin() + block,
                                                              [] (float a, float b) { return std::fabs (a) < std::fabs (b); }));
    EXPECT_GT (firstBlockPeak, 1.0e-3f) << "the bounce starts silent";
    EXPECT_LE (largestDifference (got, expected), 1.0e-6f) << "the bounce differs from the real-time render";
}

TEST (ClapRenderPaths, AResetForgetsWhatTheCapturePlayedToo)
{
    // Offline, so that both instances play their capture from the first block.
    auto start = [] (Instance& instance) {
        ASSERT_TRUE (instance.plugin);
        instance.set (tails);
        instance.set ({ { "preamp_on", 1.0 } });
        ASSERT_TRUE (instance.plugin.render->set (instance.plugin.plugin, renderOffline));
        ASSERT_TRUE (instance.plugin.activate (48000.0, block));
        ASSERT_TRUE (instance.plugin.startProcessing());
    };
    Instance fresh, used, again;
    start (fresh);
    const auto expected = fresh.play (20, 2);
    start (used);
    used.play (60, 1);
    claptest::onAudioThread ([&] { used.plugin.plugin->reset (used.plugin.plugin); });
    EXPECT_LE (largestDifference (used.play (20, 2), expected), 1.0e-6f) << "what played before still sounds";

    // The same across a new activation.
    start (again);
    again.play (60, 1);
    again.plugin.stopProcessing();
    again.plugin.deactivate();
    ASSERT_TRUE (again.plugin.activate (48000.0, block));
    ASSERT_TRUE (again.plugin.startProcessing());
    EXPECT_LE (largestDifference (again.play (20, 2), expected), 1.0e-6f) << "what played before the activation still sounds";

    // Forgetting the models' history runs on the audio thread too, and stays real-time safe.
    claptest::onAudioThread ([&] {
        QV_EXPECT_REALTIME_SAFE (used.plugin.plugin->reset (used.plugin.plugin);
                                 used.plugin.process (used.io.process (block, nullptr, nullptr)));
    });
}
