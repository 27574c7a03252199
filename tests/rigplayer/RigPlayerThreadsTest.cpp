/*
 * Runs a player on two real threads at once to bring out races between playing and changing it.
 * The audio thread does nothing but call process and count its blocks, while the test's own thread
 * ticks, moves controls and reinstalls the rig. They share the player, a stop flag, a block
 * counter and a flag for finite output. No levels are compared, since the timing differs from run
 * to run.
 */
#include "RigFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace rigtest;
using namespace corvanel::rigplayer;

// The audio thread plays while the message thread loads, switches, changes controls and rigs:
// every hand-over is an atomic or a pointer exchange (the sanitizer build checks the races).
TEST(RigPlayerThreads, PlaysWhileTheMessageThreadChangesEverything)
{
    const std::vector<Capture> captures = { { "g0", gainModel(0.25f), { { "gain", "0" } }, 0 },
                                            { "g1", delayModel(7), { { "gain", "1" } }, 7 },
                                            { "g2", gainModel(1.0f), { { "gain", "2" } }, 3 } };
    auto stage = stageOf({ control("gain", { "0", "1", "2" }, ControlRole::Gain) }, captures);
    ToneControl tone;
    tone.name = "tone";
    tone.sweep = 10;
    tone.reference = std::to_string(5);
    ToneSection section;
    section.hz = 800.0;
    section.q = 1.0;
    section.rangeDb = { -6.0, 6.0 };
    tone.sections = { section };
    stage.tones = { tone };

    Driver d;
    d.player.setPreloadLimit(2);
    d.start(stage, captures);
    d.player.setSteppedControl("gain");
    d.player.setCleanBlend(0.3f, 200.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    // The lambda refers to locals of the test, so the thread must be joined before they go away.
    // An ASSERT that returns between here and the join would destroy a running thread and end the
    // program.
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* ptrs[2] = { l.data(), r.data() };
        long pos = 0;
        while (! stop.load())
        {
            for (int i = 0; i < 64; ++i, ++pos)
                l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = static_cast<float>(0.2 * std::sin(0.01 * pos));
            d.player.process(ptrs, 2, 64);
            // Both channels get the same input; only the left one is examined.
            for (float v : l)
                if (! std::isfinite(v))
                    finite.store(false);
            blocks.fetch_add(1);
        }
    });

    for (int step = 0; step < 600; ++step)
    {
        d.tick();
        // Sweeps from 0 to 1.8 in steps of 0.3, so whole steps and blends both occur. The tone
        // control below runs from 0 to 10, its full sweep.
        d.player.setControl("gain", (step % 7) * 0.3);
        d.player.setControl("tone", static_cast<double>(step % 11));
        // Happens four times, at steps 149, 299, 449 and 599, always while blocks are being
        // played. The stepped control is then named again for the new rig.
        if (step % 150 == 149)
            d.install(stage, captures);
        if (step % 150 == 149)
            d.player.setSteppedControl("gain");
        // Let the audio thread run a block or so between steps, however the machine is loaded.
        for (const int seen = blocks.load(); blocks.load() == seen;)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
    // Each step waits until the counter has moved, so 600 steps guarantee at least 600 blocks.
    EXPECT_GE(blocks.load(), 600);
}
