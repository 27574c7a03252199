#pragma once

#include "GlDriver.h"

#include <X11/Xlib.h>

namespace qvtest
{
// What a host application does before any window: Xlib for several threads (the plug-in and the
// GL views run their own threads) and, unless it keeps Xlib's own handler (which ends the
// process at the first X error, as a host that sets none does), an error handler that carries
// on, as JUCE installs only in its own applications. Mesa's driver stays loaded for the leak
// checker. Once per process: the first call decides.
inline bool prepareXForHosting (bool carryOnAfterXErrors = true)
{
    static const bool ready = [carryOnAfterXErrors]
    {
        XInitThreads();
        if (carryOnAfterXErrors)
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        keepGlDriverLoaded();
        return true;
    }();
    return ready;
}
} // namespace qvtest
