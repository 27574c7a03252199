/*
 * Checks that ViewCpuMeter adds up the CPU time of the right threads. Three named threads start,
 * wait until the meter has looked for workers, burn 40 ms each and stay alive until they have been
 * measured. The flags named, go, done and finish keep these phases in order.
 */
#include "scene/ViewCpu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <thread>

using dunmere::brisel::ViewCpuMeter;

namespace
{
double ownCpu()
{
    // This clock runs only while the calling thread does, so sleeping or waiting for a core costs
    // nothing.
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Spends this much of the calling thread's own CPU.
void burn (double seconds)
{
    const double start = ownCpu();
    // The volatile variable keeps the compiler from removing the loop.
    volatile double sink = 0;
    while (ownCpu() - start < seconds)
        for (int i = 0; i < 1000; ++i)
            sink = sink + 1.0;
}
} // namespace

// The view's cost is its render thread's and the rasteriser workers' CPU, and no other thread's.
TEST (ViewCpuMeter, CountsTheRenderThreadAndTheRasterisersWorkersOnly)
{
    ViewCpuMeter meter;
    EXPECT_LT (meter.seconds(), 0.0) << "no thread known yet";
    EXPECT_TRUE (ViewCpuMeter::isRasteriserWorker ("llvmpipe-12"));
    EXPECT_FALSE (ViewCpuMeter::isRasteriserWorker ("Pool"));

    std::atomic<int> named { 0 };
    std::atomic<bool> go { false }, finish { false };
    std::atomic<int> done { 0 };
    const auto thread = [&] (const char* name, bool renders)
    {
        return std::thread ([&, name, renders]
        {
            // The name is set before named is raised, so findWorkers sees all three names. Linux
            // allows 15 characters, which "OpenGL Renderer" just fills.
            pthread_setname_np (pthread_self(), name);
            if (renders)
                meter.noteRenderThread();
            named.fetch_add (1);
            while (! go.load())
                std::this_thread::yield();
            burn (0.04);
            done.fetch_add (1);
            // The thread waits here so that its clock can still be read after its work is done.
            while (! finish.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    };
    auto render = thread ("OpenGL Renderer", true);
    auto worker = thread ("llvmpipe-0", false);
    auto other = thread ("Pool", false);
    while (named.load() < 3)
        std::this_thread::yield();

    meter.findWorkers();
    const double before = meter.seconds();
    ASSERT_GE (before, 0.0);
    EXPECT_EQ (meter.countedThreads(), 2);
    go = true;
    while (done.load() < 3)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const double spent = meter.seconds() - before;
    // Two threads of 40 ms make 80 ms, with 1 ms of slack. All three would make 120 ms, well over
    // the limit below.
    EXPECT_GE (spent, 0.079) << "the render thread's and the worker's 40 ms each";
    EXPECT_LT (spent, 0.1) << "the other thread's 40 ms are not the view's";

    finish = true;
    render.join();
    worker.join();
    other.join();
    // A joined thread's clock can still be read for a moment, until the system has let it go.
    double after = meter.seconds();
    for (int i = 0; i < 1000 && meter.countedThreads() > 0; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        after = meter.seconds();
    }
    EXPECT_GE (after, before + spent) << "ended threads keep what they used";
    EXPECT_EQ (meter.countedThreads(), 0);
}
