#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace qvtest
{
// Xvfb refuses a connection now and then while other clients come and go: ask again for a while.
inline Display* openDisplay()
{
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return nullptr;
}
} // namespace qvtest
