// Kept apart: Xlib's header defines names that clash with the tests' own.
#include <X11/Xlib.h>

namespace
{
// As a host application does before any window: Xlib for several threads (the GL view renders
// on its own thread) and an error handler that carries on, as JUCE installs only in its own
// applications. A display without a window manager lacks some atoms.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

namespace windscreentest
{
bool prepareX()
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    return true;
}
} // namespace windscreentest
