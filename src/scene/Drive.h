#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dunmere::brisel
{
// An animated OpenGL backdrop as the windscreen sees it: inputs, a clock, the GL lifetime,
// one render call and a few read-backs. It knows nothing of what is drawn.
//
// Everything is called on the GL render thread, one call at a time, by the windscreen alone,
// except `modeCount` (asked by the editor), `footLevels` (at the windscreen's construction)
// and `landscapeStyle` (when the landscape is generated), which come from the message thread.
// Per frame the order is: setMode, setModeFlag, setHalted, setSteer, setLevel, setSwitches,
// setMonitoring, setExternalValue, pulse (only while monitoring), snap or advance, speed,
// setOverlay, setFoot, render, isReady, gpuMs, outputWidth, outputHeight, then readPixels
// after a still frame. `glCreated` comes once per context before any render and `glClosing`
// once when it closes; after `glCreated` answered false, render is never called again.
class Drive
{
public:
    struct EaseSeconds
    {
        double seconds = 0;
    };

    virtual ~Drive() = default;

    virtual const char* name() const = 0;
    virtual int modeCount() const = 0;
    virtual void setMode (int mode) = 0;
    virtual void setModeFlag (bool flag) = 0;
    virtual void setSteer (float steer) = 0;
    virtual void setHalted (bool halted) = 0;
    virtual void setLevel (int level) = 0;
    virtual void setSwitches (bool first, bool second) = 0;
    virtual void pulse (float peak, float second) = 0;
    virtual void setExternalValue (double value) = 0;
    virtual void setMonitoring (bool monitoring) = 0;
    virtual void advance (double dtSeconds) = 0;
    virtual void snap (int mode, bool modeFlag) = 0;
    virtual void reservedA() = 0;
    virtual void reservedB() = 0;
    virtual float speed() const = 0;
    virtual float cruiseSpeed() const = 0;
    virtual EaseSeconds speedEaseSeconds() const = 0;
    virtual int landscapeStyle() const = 0;
    virtual std::string extraText() const = 0;
    virtual bool glCreated() = 0;
    virtual std::string glError() const = 0;
    virtual void glClosing() = 0;
    virtual void render (int width, int height, float scale, unsigned int framebuffer, int x, int y) = 0;
    virtual int footLevels() const = 0;
    virtual void setFoot (int foot) = 0;
    virtual float gpuMs() const = 0;
    virtual bool readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;
    virtual int outputWidth() const = 0;
    virtual int outputHeight() const = 0;
    virtual int setLoad (int load) = 0;
    virtual bool isReady() const = 0;
    virtual void setOverlay (bool overlay) = 0;
    virtual bool hitTest (float u, float v) = 0;
};
} // namespace dunmere::brisel
