/*
 * Sets up a Windscreen on a FakeDrive with a clock the tests move by hand, and collects what it
 * writes to the GPU log. A Subject owns the view, which in turn owns the drive; WindscreenTest
 * installs the log hook before each test and removes it afterwards.
 */
#pragma once

#include "FakeDrive.h"

#include "scene/Windscreen.h"
#include "scene/WindscreenLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
// Part of JUCE but declared here by hand, so that pumpUntil can run the message queue itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using dunmere::brisel::ScaleStepper;
using dunmere::brisel::Steer;
using dunmere::brisel::Windscreen;

namespace windscreentest
{
// The windscreen's clock in these tests.
inline double fakeNow = 100.0;
inline double fakeClock() { return fakeNow; }

// What reached the GPU log hook.
inline std::mutex logMutex;
inline std::vector<juce::StringArray> logLines;
// Takes the lock because the hook may be called from another thread than the one that reads the
// lines.
inline void captureLog (const juce::String& label, const juce::String& glText, const juce::String& detail)
{
    const std::lock_guard<std::mutex> lock (logMutex);
    logLines.push_back ({ label, glText, detail });
}
// Returns a copy, so a test can look through the lines without holding the lock.
inline std::vector<juce::StringArray> loggedLines()
{
    const std::lock_guard<std::mutex> lock (logMutex);
    return logLines;
}

struct Subject
{
    // Borrowed from the view, which owns the drive, so it must not be used once the view is gone.
    FakeDrive* drive;
    std::unique_ptr<Windscreen> view;

    // The drive is set up before the view is built, so the view finds its values in place from the
    // start. The clock goes back to 100 first, whatever an earlier test left in it.
    explicit Subject (std::function<void (FakeDrive&)> setUp = {})
    {
        auto d = std::make_unique<FakeDrive>();
        if (setUp)
            setUp (*d);
        drive = d.get();
        fakeNow = 100.0;
        view = std::make_unique<Windscreen> (std::move (d), &fakeClock);
        view->setSize (320, 200);
    }
};

class WindscreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            const std::lock_guard<std::mutex> lock (logMutex);
            logLines.clear();
        }
        dunmere::brisel::gpuLogHook.store (&captureLog);
    }
    void TearDown() override { dunmere::brisel::gpuLogHook.store (nullptr); }
};

inline bool hasDisplay() { return std::getenv ("DISPLAY") != nullptr; }

// Runs the message loop until the condition holds or the time is up.
template <typename Condition>
inline bool pumpUntil (Condition&& condition, int milliseconds = 5000)
{
    // The condition is tested before the time, so one that already holds succeeds without running
    // any message.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // With true the call returns at once when the queue is empty, which ends this inner loop.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (2);
    }
    return true;
}
} // namespace windscreentest

using namespace windscreentest;

