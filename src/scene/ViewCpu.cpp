/*
 * Tells whether a GL renderer draws on the CPU and adds up the CPU time of the threads behind it.
 * The render thread leaves its id in an atomic; seconds(), on the message thread, picks that id up
 * through count, while findWorkers adds the rasteriser's own threads. Each counted thread keeps
 * its last clock reading, and the differences between readings gather in one running total.
 */
#include "scene/ViewCpu.h"

#include <algorithm>
#include <cctype>

#if defined(__linux__)
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <time.h>
#include <unistd.h>
#endif

namespace dunmere::brisel
{
namespace
{
#if defined(__linux__)
// The kernel's CPU clock of one thread of this process, by its id.
clockid_t threadClock (int id) { return static_cast<clockid_t> ((~static_cast<unsigned> (id) << 3) | 6u); }

bool readClock (int id, std::int64_t& ns)
{
    timespec t {};
    if (clock_gettime (threadClock (id), &t) != 0)
        return false;
    ns = static_cast<std::int64_t> (t.tv_sec) * 1000000000 + t.tv_nsec;
    return true;
}
#endif
} // namespace

bool rendersOnTheCpu (const char* rendererName)
{
    std::string name (rendererName != nullptr ? rendererName : "");
    // The words below are lower case, so "Software Rasterizer" matches only after this. tolower is
    // undefined for a negative char, hence the cast.
    for (auto& c : name)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    for (const char* word : { "llvmpipe", "softpipe", "swiftshader", "software rasterizer", "swrast", "basic render driver" })
        if (name.find (word) != std::string::npos)
            return true;
    return false;
}

bool ViewCpuMeter::isRasteriserWorker (const std::string& name)
{
    // Mesa's software rasteriser names its workers so.
    return name.rfind ("llvmpipe", 0) == 0;
}

void ViewCpuMeter::noteRenderThread()
{
#if defined(__linux__)
    renderThread.store (static_cast<int> (gettid()), std::memory_order_relaxed);
#endif
}

// Takes the clock as it stands now as the baseline, so time used before this call is left out. Id
// 0, held until a render thread is noted, and ids already counted are turned away.
void ViewCpuMeter::count (int id)
{
#if defined(__linux__)
    if (id <= 0 || std::any_of (threads.begin(), threads.end(), [id] (const Counted& c) { return c.id == id; }))
        return;
    std::int64_t ns = 0;
    if (readClock (id, ns))
        threads.push_back ({ id, ns });
#else
    (void) id;
#endif
}

void ViewCpuMeter::findWorkers()
{
#if defined(__linux__)
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            // The entries "." and ".." turn into 0 here and are skipped.
            const int id = std::atoi (entry->d_name);
            if (id <= 0)
                continue;
            char path[64];
            std::snprintf (path, sizeof (path), "/proc/self/task/%d/comm", id);
            if (auto* f = std::fopen (path, "r"))
            {
                char name[32] {};
                const bool read = std::fgets (name, sizeof (name), f) != nullptr;
                std::fclose (f);
                if (read && isRasteriserWorker (name))
                    count (id);
            }
        }
        closedir (dir);
    }
#endif
}

double ViewCpuMeter::seconds()
{
#if defined(__linux__)
    count (renderThread.load (std::memory_order_relaxed));
    if (threads.empty())
        return -1.0;
    for (auto& c : threads)
    {
        std::int64_t ns = 0;
        if (readClock (c.id, ns))
        {
            // An id reused between two readings can belong to a younger thread with a smaller
            // clock; the negative difference then counts as zero.
            usedNs += std::max<std::int64_t> (0, ns - c.lastNs);
            c.lastNs = ns;
        }
        else
        {
            c.id = 0; // ended: its id may come back as another thread's
        }
    }
    threads.erase (std::remove_if (threads.begin(), threads.end(), [] (const Counted& c) { return c.id == 0; }), threads.end());
    return static_cast<double> (usedNs) * 1e-9;
#else
    return -1.0;
#endif
}
} // namespace dunmere::brisel
