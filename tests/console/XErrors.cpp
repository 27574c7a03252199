#include <X11/Xlib.h>

namespace
{
// A display without a window manager lacks some atoms; carry on as a host application would.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
[[maybe_unused]] const auto xHandler = XSetErrorHandler (ignoreXError);
} // namespace
