/*
 * Gives an editor check the two things it needs from its surroundings: an X11 window to embed into
 * and a CLAP file with or without art beside it. The window's creation, resizing and destruction
 * are synchronised with the X server, so a later step finds them done. Its id goes to the plug-in
 * through embedding(), and embeddedSize() reads back what was put inside. The artless copy lives
 * in a temporary folder that goes with the object.
 */
#include "EditorHostKit.h"

#include <X11/Xutil.h>

namespace qvtest
{
HostWindow::HostWindow (Display* d, std::uint32_t width, std::uint32_t height) : display (d)
{
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 20, 20, width, height, 0, 0, 0);
    XMapWindow (display, window);
    // Waits until the server has made the window, so its id is valid on other connections too.
    XSync (display, False);
}

HostWindow::~HostWindow()
{
    XDestroyWindow (display, window);
    XSync (display, False);
}

void HostWindow::resize (std::uint32_t width, std::uint32_t height)
{
    XResizeWindow (display, window, width, height);
    XSync (display, False);
}

clapabi::Window HostWindow::embedding() const
{
    clapabi::Window w {};
    w.api = clapabi::windowApiX11;
    w.x11 = window;
    return w;
}

std::pair<unsigned, unsigned> HostWindow::embeddedSize() const
{
    XSync (display, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::pair<unsigned, unsigned> size { 0, 0 };
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
    {
        XWindowAttributes a {};
        // XQueryTree lists children from bottom to top, so the last one is the topmost.
        if (XGetWindowAttributes (display, children[count - 1], &a) != 0)
            size = { (unsigned) a.width, (unsigned) a.height };
    }
    if (children != nullptr)
        XFree (children);
    return size;
}

ClapCopy::ClapCopy (bool withArt)
{
    const juce::File built (QV_CLAP_PLUGIN);
    if (withArt)
    {
        file = built;
        return;
    }
    folder.getFile().createDirectory();
    file = folder.getFile().getChildFile (built.getFileName());
    EXPECT_TRUE (built.copyFileTo (file));
    const auto factory = folder.getFile().getChildFile ("Factory");
    factory.createDirectory();
    // The entries are links, so deleting the folder later removes them and leaves the built
    // factory files alone.
    for (const auto& entry : built.getParentDirectory().getChildFile ("Factory").findChildFiles (juce::File::findFilesAndDirectories, false))
        if (entry.getFileName() != "Faces")
            entry.createSymbolicLink (factory.getChildFile (entry.getFileName()), true);
}

ClapCopy::~ClapCopy() { folder.getFile().deleteRecursively(); }

const clapabi::PluginGui* guiOf (const claptest::Plugin& plugin)
{
    return static_cast<const clapabi::PluginGui*> (plugin.plugin->get_extension (plugin.plugin, clapabi::extGui));
}
} // namespace qvtest
