#pragma once

#include <string>

namespace qvtest
{
// An OpenGL 3.2 core context of our own on the X display (Xvfb in the tests), current on the
// calling thread, drawing into a small off-screen pbuffer: no window, no message loop.
// After construction, JUCE's GL entry points still need juce::gl::loadFunctions().
class HeadlessGl
{
public:
    HeadlessGl();
    ~HeadlessGl();

    HeadlessGl (const HeadlessGl&) = delete;
    HeadlessGl& operator= (const HeadlessGl&) = delete;

    bool ok() const { return context != nullptr; }
    const std::string& failure() const { return reason; }

    bool makeCurrent();
    void releaseCurrent();
    // Destroys the context (and its objects) while whatever used it may still exist.
    void destroy();

private:
    void* display = nullptr;
    void* context = nullptr;
    unsigned long pbuffer = 0;
    std::string reason;
};
} // namespace qvtest
