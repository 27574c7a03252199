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

// Sends a pointer event straight to a window, as the server would deliver it: ButtonPress or
// ButtonRelease of a button, or MotionNotify with that button held.
inline void sendPointer (Display* display, Window target, int type, unsigned button, int x, int y)
{
    const unsigned held = button == Button1 ? Button1Mask : button == Button2 ? Button2Mask : Button3Mask;
    XEvent e {};
    long mask = 0;
    if (type == MotionNotify)
    {
        e.xmotion = { MotionNotify, 0, True, display, target, DefaultRootWindow (display), None, CurrentTime, x, y, x, y, held, NotifyNormal, True };
        mask = PointerMotionMask | ButtonMotionMask;
    }
    else
    {
        e.xbutton = { type, 0, True, display, target, DefaultRootWindow (display), None, CurrentTime, x, y, x, y,
                      type == ButtonRelease ? held : 0u, button, True };
        mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
    }
    XSendEvent (display, target, True, mask, &e);
    XFlush (display);
}
} // namespace qvtest
