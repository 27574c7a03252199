#include "editor/QueuedWindowEvents.h"

#if defined(__linux__)
#include <X11/Xlib.h>

#include <vector>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

extern "C" Display* glXGetCurrentDisplay (void);
#endif

namespace dunmere::kestrine
{
void QueuedWindowEvents::noteGlConnection()
{
#if defined(__linux__)
    connection.store (glXGetCurrentDisplay());
#endif
}

void QueuedWindowEvents::deliver()
{
#if defined(__linux__)
    // The queue's length is read without the connection's lock, which the GL thread may hold
    // for a whole frame: a stale figure only moves the delivery to the next refresh.
    if (auto* display = static_cast<Display*> (connection.load()); display != nullptr && QLength (display) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
#endif
}
} // namespace dunmere::kestrine
