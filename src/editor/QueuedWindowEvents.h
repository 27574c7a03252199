#pragma once

#include <atomic>

namespace dunmere::kestrine
{
// Input that the GL thread's window-system calls (a frame's swap) read off the display
// connection waits in the client library's queue, where the event loop, woken only by the
// connection's socket, does not look until something else arrives: with a slow software GL
// a click could wait seconds. The GL thread notes its connection; the message thread hands
// whatever waits there to the window system at each display refresh.
class QueuedWindowEvents
{
public:
    // GL thread, with the context current.
    void noteGlConnection();
    // Message thread.
    void deliver();

private:
    std::atomic<void*> connection { nullptr };
};
} // namespace dunmere::kestrine
