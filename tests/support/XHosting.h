#pragma once

#include "GlDriver.h"

#include <X11/Xlib.h>

namespace qvtest
{
// What a host application does before any window: Xlib for several threads (the plug-in and the
// GL views run their own threads) and an error handler that carries on instead of exiting, as
// JUCE installs only in its own applications (a display without a window manager lacks some
// atoms). Mesa's driver stays loaded for the leak checker. Once per process.
inline bool prepareXForHosting()
{
    static const bool ready = []
    {
        XInitThreads();
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        keepGlDriverLoaded();
        return true;
    }();
    return ready;
}
} // namespace qvtest
