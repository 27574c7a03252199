// An offline bounce through the built plug-in, with the host's main thread serving the
// plug-in's callbacks while its audio thread renders: it plays what a real-time playback of the
// same events plays, every time.
#include "ClapTestHost.h"

#include "clapwrap/ParamIds.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace clapabi;

namespace
{
using claptest::product;

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 64;

int blockAt (double seconds) { return (int) (seconds * rate) / (int) block; }

// A few seconds of a session: the channel moved, every other control but the device and its
// selections sent at its declared default 13 ms later and again a second later, then the other
// channel. The input is silent while what was asked for lands, and the host resets the plug-in
// before the guitar plays, so that only what landed is carried over.
struct Session
{
    static constexpr double defaultsAt = 0.013, defaultsAgainAt = 1.013, switchAt = 2.4;
    static constexpr double resetsAt[] = { 1.0, 3.4 };
    static constexpr double end = 3.8;

    static bool playing (double t) { return (t >= 1.0 && t < 2.4) || t >= 3.4; }

    static float input (std::int64_t sample)
    {
        const double t = (double) sample / rate;
        if (! playing (t))
            return 0.0f;
        const double sincePluck = std::fmod (t, 0.35);
        const double note = 110.0 * (1.0 + 0.5 * std::floor (std::fmod (t / 0.35, 3.0)));
        const double x = std::sin (2.0 * juce::MathConstants<double>::pi * note * sincePluck);
        return (float) (0.3 * std::exp (-6.0 * sincePluck) * (x + 0.3 * x * x * x));
    }
};

Id idOf (const char* paramId) { return clapwrap::hashParamId (paramId); }

// Both output channels, interleaved by block, of the session rendered offline or in real time.
std::vector<float> render (bool offline)
{
    claptest::Host host;
    claptest::Plugin plugin (product(), host);
    if (! plugin)
        return {};
    if (offline)
        EXPECT_TRUE (plugin.render->set (plugin.plugin, renderOffline));
    EXPECT_TRUE (plugin.activate (rate, block));
    EXPECT_TRUE (plugin.startProcessing());

    std::vector<ParamInfo> defaults;
    for (const auto& info : plugin.paramInfos())
    {
        const juce::String name (info.name);
        if (name != "Channel" && name != "Amp Device" && name != "Amp Select 1" && name != "Amp Select 2")
            defaults.push_back (info);
    }

    std::vector<float> out;
    const int blocks = blockAt (Session::end);
    out.reserve ((std::size_t) blocks * block * 2);
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        claptest::AudioIo io (block);
        claptest::InputEvents events;
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            const auto first = (std::int64_t) b * block;
            events.clear();
            if (b == 0)
                events.addParam (idOf ("kestrine_channel"), 0.0); // Clean
            for (double at : { Session::defaultsAt, Session::defaultsAgainAt })
                if (b == blockAt (at))
                    for (const auto& info : defaults)
                        events.addParam (info.id, info.default_value, (std::uint32_t) ((std::int64_t) (at * rate) - first));
            if (b == blockAt (Session::switchAt))
                events.addParam (idOf ("kestrine_channel"), 1.0); // Dirty
            for (double at : Session::resetsAt)
                if (b == blockAt (at))
                    plugin.plugin->reset (plugin.plugin);
            for (int c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < block; ++i)
                    io.in (c)[i] = Session::input (first + i);
            if (! offline)
                std::this_thread::sleep_until (start + std::chrono::microseconds ((std::int64_t) (first * 1.0e6 / rate)));
            EXPECT_EQ (plugin.process (io.process (block, &events.list, nullptr)), processContinue);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), io.out (c), io.out (c) + block);
        }
        done = true;
    });
    // The host's main thread answers the plug-in's calls for it while the audio thread renders.
    int served = 0;
    while (! done)
    {
        if (const int asked = host.callbackRequests.load(); asked != served)
        {
            served = asked;
            plugin.plugin->on_main_thread (plugin.plugin);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    audio.join();
    return out;
}

// The first sample (in seconds) where the two renders differ in a byte, from `from` on to `to`;
// negative when they are the same.
double firstDifference (const std::vector<float>& a, const std::vector<float>& b, double from, double to)
{
    const auto first = (std::size_t) blockAt (from) * block * 2, last = std::min ((std::size_t) blockAt (to) * block * 2, a.size());
    if (a.size() != b.size())
        return from;
    for (auto i = first; i < last; ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (double) (i / (block * 2) * block + i % (block * 2) % block) / rate;
    return -1.0;
}
} // namespace

TEST (ClapBounce, TwoBouncesOfASessionAreTheRealTimePlaybackByteForByte)
{
    const auto live = render (false);
    const auto bounce = render (true);
    const auto again = render (true);
    ASSERT_FALSE (live.empty());

    float peak = 0.0f;
    for (float x : bounce)
        peak = std::max (peak, std::fabs (x));
    EXPECT_GT (peak, 1.0e-2f) << "the bounce is silent";

    EXPECT_LT (firstDifference (bounce, again, 0.0, Session::end), 0.0) << "two bounces differ";
    // Before the host's reset the real-time playback still hears what played while its loads
    // were on their way; after it, the same captures play and nothing else is carried over.
    for (double from : Session::resetsAt)
        EXPECT_LT (firstDifference (bounce, live, from, from == Session::resetsAt[0] ? Session::switchAt : Session::end), 0.0)
            << "the bounce is not what the real-time playback played, from " << from << " s";
}
