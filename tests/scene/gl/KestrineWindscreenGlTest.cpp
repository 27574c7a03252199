// The windscreen showing the living scene through the real driver, on a window of its own with
// the GL thread rendering while the message thread plays the editor. Needs a display.
#include "WindscreenFixture.h"

#include "scene/KestrineDrive.h"

#include <chrono>
#include <thread>

namespace
{
using dunmere::kestrine::KestrineDrive;

// Does nothing unless QV_SCENE_FRAMES names a folder and the image is valid, so ordinary runs
// leave no files behind.
void saveStill (const juce::Image& image, const char* name)
{
    const char* dir = std::getenv ("QV_SCENE_FRAMES");
    if (dir == nullptr || ! image.isValid())
        return;
    auto file = juce::File (dir).getChildFile (juce::String (name) + ".png");
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append its PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

TEST_F (WindscreenTest, TheLivingSceneRunsWhileTheEditorWritesAndReadsTheDriver)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    // Art that is slow to come: a still must not wait for it for long.
    dunmere::kestrine::Art art;
    art.picture = [] (const std::string&, scene::KestrineGl::Picture& out) {
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        out = {};
        return false;
    };
    auto owned = dunmere::kestrine::makeKestrineDrive (std::move (art));
    // Ownership moves into the windscreen on the next line; this raw pointer is the test's only
    // way to the drive and holds only while ws keeps it.
    KestrineDrive* drive = owned.get();
    Windscreen ws (std::move (owned), &Windscreen::hiResSeconds);
    // Atomic, so the count holds whichever thread calls levelSource.
    std::atomic<int> levelCalls { 0 };
    ws.levelSource = [&] {
        ++levelCalls;
        return std::pair<float, float> { 0.3f, 1.0f };
    };
    ws.monitoringSource = [] { return true; };
    ws.driveMode = 2;
    ws.setBounds (0, 0, 240, 135);
    juce::DocumentWindow window ("Windscreen", juce::Colours::black, 0);
    // The window doesn't own ws, which lives on this stack and is declared first, so it outlives
    // the window.
    window.setContentNonOwned (&ws, true);
    window.setVisible (true);
    ws.mode = 0;
    ws.applyMode();
    ASSERT_TRUE (pumpUntil ([&] { return ws.getLastSpeed() < 1.0f; }, 10000)) << "the GL thread renders frames";
    EXPECT_FALSE (ws.hasFailed());

    // The editor's interface ticks: yoke, lamp and tuner in, flash, storm and autopilot out.
    drive->yokeInput = 0.0f;
    drive->yokeDragged = true;
    float held = drive->yokeOut.load();
    // Each round pumps messages for a full 300 ms, as the inner condition is never true, then
    // compares two readings exactly. held moves on every round, so at the end it is the settled
    // yoke, the base for the expected value further down.
    ASSERT_TRUE (pumpUntil ([&] {
        pumpUntil ([] { return false; }, 300);
        const float now = drive->yokeOut.load();
        const bool still = now == held;
        held = now;
        return still;
    }, 10000)) << "a held yoke stops following the autopilot";
    float flash = 0, storm = 0, autopilot = 0;
    for (int i = 0; i <= 40; ++i)
    {
        // Runs from 0 to 20 in steps of 0.5. The input was 0 when the drag began, so the whole
        // change is 20.
        drive->yokeInput = 0.5f * static_cast<float> (i);
        drive->lampLevel = 0.02f * static_cast<float> (i);
        drive->tunerOn = true;
        drive->tunerNote = i % 12;
        drive->tunerCents = static_cast<float> (i) - 20.0f;
        flash = drive->flashOut.load();
        storm = drive->stormOut.load();
        autopilot = drive->autopilotOut.load();
        ws.steer.setPart (Steer::a, 0.01f * static_cast<float> (i % 5));
        pumpUntil ([] { return false; }, 15);
    }
    // A yoke held at 12 should end at 32; one held at 80 stops at 90.
    const float expected = std::min (90.0f, held + 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (drive->yokeOut.load() - expected) < 1e-3f; }))
        << "the drag moved the yoke by the editor's change: " << drive->yokeOut.load() << " for " << expected;
    drive->yokeDragged = false;
    EXPECT_GE (flash, 0.0f);
    EXPECT_GE (storm, 0.0f);
    EXPECT_LE (storm, 1.0f);
    EXPECT_TRUE (std::isfinite (autopilot));
    EXPECT_GT (levelCalls.load(), 0);

    // A still of the world: bounded, however slow the art.
    ws.mode = 2;
    // Started before applyMode, so any time spent inside that call counts too.
    const auto start = std::chrono::steady_clock::now();
    ws.applyMode();
    // The wait is longer than the 8 s bound below, so a still that takes 10 s fails with its
    // measured time and not as a bare timeout.
    ASSERT_TRUE (pumpUntil ([&] { return ws.getStillImage().isValid(); }, 15000));
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (seconds, 8.0);
    const auto& still = ws.getStillImage();
    EXPECT_EQ (still.getWidth(), ws.getWidth());
    saveStill (still, "windscreen-still");
    // The content is taken out of the window only once the windscreen reports itself detached.
    ASSERT_TRUE (pumpUntil ([&] { return ! ws.isAttached(); }));
    window.clearContentComponent();
}
} // namespace
