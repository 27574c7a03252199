/*
 * Stands in for a real drive so that tests can see what their code asks of it, without any
 * graphics. A test sets the answer fields, runs the code, then reads the stored arguments, the
 * counters and the list of call names. Many overrides pass their name to note(), and callList()
 * joins those names in the order they came. The GL creation and closing calls and the hit test
 * only raise counters and stay out of that list, while render() does both.
 */
#pragma once

#include "scene/Drive.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

// A drive that records the names of the calls it gets (into fixed storage, so recording
// allocates nothing) and answers what the test sets.
struct FakeDrive : dunmere::brisel::Drive
{
    // What the drive answers.
    bool createsGl = true;
    std::string error;
    int style = 0;
    int feet = 0;
    float gpu = 1.5f;
    bool ready = true;
    bool readBack = true;
    std::atomic<int> created { 0 }, closed { 0 }, rendered { 0 }, hits { 0 };
    float lastU = -1, lastV = -1;

    // What it was told.
    double lastDt = -1;
    float lastSteer = 0, lastPeak = 0;
    int lastMode = 0;
    bool lastOverlay = true, lastMonitoring = false;
    // These are mutable so that const getters such as speed() can be recorded too. Only the
    // pointer is kept, so a name must outlive the record, as string literals do.
    mutable std::array<const char*, 256> calls {};
    mutable std::atomic<int> callCount { 0 };

    void note (const char* name) const
    {
        // The name is written before the count rises, so the count never covers an unwritten slot.
        // Past 256 calls the names are dropped but the count goes on.
        const int i = callCount.load();
        if (i < static_cast<int> (calls.size()))
            calls[static_cast<std::size_t> (i)] = name;
        callCount.store (i + 1);
    }
    // The old pointers stay in the array; callList() stops at the count and so does not read them.
    void clearCalls() { callCount = 0; }
    std::string callList() const
    {
        // The count can exceed the storage: after 300 calls it says 300, and the list holds the
        // first 256 names.
        std::string s;
        for (int i = 0; i < std::min<int> (callCount.load(), static_cast<int> (calls.size())); ++i)
            s += std::string (i > 0 ? " " : "") + calls[static_cast<std::size_t> (i)];
        return s;
    }

    const char* name() const override { return "Fake"; }
    int modeCount() const override { return 2; }
    void setMode (int m) override { lastMode = m; note ("setMode"); }
    void setModeFlag (bool) override { note ("setModeFlag"); }
    void setSteer (float s) override { lastSteer = s; note ("setSteer"); }
    void setHalted (bool) override { note ("setHalted"); }
    void setLevel (int) override { note ("setLevel"); }
    void setSwitches (bool, bool) override { note ("setSwitches"); }
    void pulse (float peak, float) override { lastPeak = peak; note ("pulse"); }
    void setExternalValue (double) override { note ("setExternalValue"); }
    void setMonitoring (bool m) override { lastMonitoring = m; note ("setMonitoring"); }
    void advance (double dt) override { lastDt = dt; note ("advance"); }
    void snap (int, bool) override { note ("snap"); }
    void reservedA() override {}
    void reservedB() override {}
    float speed() const override { note ("speed"); return 0.034f; }
    float cruiseSpeed() const override { return 0.034f; }
    EaseSeconds speedEaseSeconds() const override { return { 1.5 }; }
    int landscapeStyle() const override { return style; }
    std::string extraText() const override { return {}; }
    bool glCreated() override { ++created; return createsGl; }
    std::string glError() const override { return error; }
    void glClosing() override { ++closed; }
    void render (int, int, float, unsigned int, int, int) override { ++rendered; note ("render"); }
    int footLevels() const override { return feet; }
    void setFoot (int) override { note ("setFoot"); }
    float gpuMs() const override { note ("gpuMs"); return gpu; }
    bool readPixels (std::vector<std::uint8_t>& rgba, int& width, int& height) override
    {
        // The request is noted even when the answer is a failure, and a failure leaves the
        // caller's buffer and sizes untouched.
        note ("readPixels");
        if (! readBack)
            return false;
        // 2 x 2, bottom row first: bottom red, green; top blue, white.
        rgba = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
        width = height = 2;
        return true;
    }
    int outputWidth() const override { note ("outputWidth"); return 64; }
    int outputHeight() const override { note ("outputHeight"); return 48; }
    // The number is returned without a limit and without a note: 12 gives 12.
    int setLoad (int n) override { return n; }
    bool isReady() const override { note ("isReady"); return ready; }
    void setOverlay (bool b) override { lastOverlay = b; note ("setOverlay"); }
    bool hitTest (float u, float v) override
    {
        // The answer is always a miss. The test learns of the call from the counter and the
        // coordinates, which start at -1.
        ++hits;
        lastU = u;
        lastV = v;
        return false;
    }
};
