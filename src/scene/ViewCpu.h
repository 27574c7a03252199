#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dunmere::brisel
{
// Whether a GL renderer of this name draws on the CPU (a software rasteriser).
bool rendersOnTheCpu (const char* rendererName);

// The CPU time a GL view costs: its render thread's and, on a software rasteriser, that of the
// rasteriser's worker threads, which do most of the work and never show in the render thread's
// own clock. Where threads' clocks cannot be read it knows nothing (seconds() is negative).
class ViewCpuMeter
{
public:
    // Called on the render thread each frame.
    void noteRenderThread();
    // Looks for the rasteriser's workers again (after a context came up). Message thread.
    void findWorkers();
    // The CPU seconds the counted threads have used since the meter first saw them, or -1 when
    // no thread can be read. A thread that ends keeps what it had used by the reading before.
    // Message thread.
    double seconds();

    int countedThreads() const { return static_cast<int> (threads.size()); }

    // Whether a thread of this name is one of a software rasteriser's workers.
    static bool isRasteriserWorker (const std::string& threadName);

private:
    struct Counted
    {
        int id;
        std::int64_t lastNs;
    };
    void count (int id);

    std::atomic<int> renderThread { 0 };
    std::vector<Counted> threads;
    std::int64_t usedNs = 0;
};
} // namespace dunmere::brisel
