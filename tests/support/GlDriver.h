#pragma once

#include <dlfcn.h>

namespace qvtest
{
// Keeps Mesa's software driver mapped until the process ends, so that the leak checker can name
// what the driver leaves behind (and tools/lsan.supp can leave it out) instead of reporting an
// unknown module once the driver has been unloaded. Does nothing where the driver is elsewhere.
inline void keepGlDriverLoaded()
{
    for (const char* path : { "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so" })
        if (dlopen (path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr)
            return;
}
} // namespace qvtest
