#pragma once

namespace dunmere
{
// A display without a window manager has none of the window manager's atoms, and the
// framework, which only looks them up, would then name atom 0 in its requests: the X error
// ends a host that keeps Xlib's own error handler. Creates the atoms it looks for and hands
// them to it. Message thread, before a window of ours is put on the display.
void makeWindowManagerAtoms();
} // namespace dunmere
