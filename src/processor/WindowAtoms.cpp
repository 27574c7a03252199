// The framework's X11 declarations stay in this one file, so that X11's macros reach nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/WindowAtoms.h"

namespace dunmere
{
void makeWindowManagerAtoms()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    using Atoms = juce::XWindowSystemUtilities::Atoms;
    // The framework keeps the atoms it found when it opened the display; the object is its own
    // and not const, only the accessor is.
    auto& atoms = const_cast<Atoms&> (windowSystem->getAtoms());
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto make = [display] (Atom& atom, const char* name) {
        if (atom == None)
            atom = Atoms::getCreating (display, name);
    };
    make (atoms.protocols, "WM_PROTOCOLS");
    make (atoms.protocolList[Atoms::TAKE_FOCUS], "WM_TAKE_FOCUS");
    make (atoms.protocolList[Atoms::DELETE_WINDOW], "WM_DELETE_WINDOW");
    make (atoms.protocolList[Atoms::PING], "_NET_WM_PING");
    make (atoms.changeState, "WM_CHANGE_STATE");
    make (atoms.state, "WM_STATE");
    make (atoms.windowType, "_NET_WM_WINDOW_TYPE");
    make (atoms.windowState, "_NET_WM_STATE");
    make (atoms.windowStateHidden, "_NET_WM_STATE_HIDDEN");
#endif
}
} // namespace dunmere
