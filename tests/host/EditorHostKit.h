#pragma once

// What the editor checks in the plug-in hosts share: Xlib made ready for a host with several
// threads, a host window of our own to embed an editor in, and copies of the built CLAP
// plug-in beside a factory folder with or without the dashboard art.

#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include "XHosting.h"

#include <memory>

namespace qvtest
{
// A plain top-level window of the host, mapped, at the given size.
class HostWindow
{
public:
    HostWindow (Display* display, std::uint32_t width, std::uint32_t height);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    void resize (std::uint32_t width, std::uint32_t height);
    clapabi::Window embedding() const;
    // The size of the window the plug-in put into this one, or 0 x 0 when there is none.
    std::pair<unsigned, unsigned> embeddedSize() const;

    Display* display;
    ::Window window = 0;
};

// The built CLAP plug-in, or a copy of it whose factory folder has no dashboard art (the editor
// is then the missing data screen).
class ClapCopy
{
public:
    explicit ClapCopy (bool withArt);
    ~ClapCopy();
    juce::String path() const { return file.getFullPathName(); }

private:
    juce::TemporaryFile folder;
    juce::File file;
};

const clapabi::PluginGui* guiOf (const claptest::Plugin&);
} // namespace qvtest
