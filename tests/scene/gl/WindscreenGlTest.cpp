// The windscreen on a real window with a real GL context. Needs a display.
#include "WindscreenFixture.h"

namespace windscreentest
{
bool prepareX(); // XThreads.cpp
// Set during static initialisation, so Xlib's thread support and the error handler are in place
// before a test opens a window.
const bool xReady = prepareX();
} // namespace windscreentest

// Under a display: a real context on the windscreen's own window.
TEST_F (WindscreenTest, ADriveThatCannotBuildItsGlSideIsReportedWithTheDriverText)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    // The context itself comes up here; the drive's own GL setup is what fails, which is why
    // driver strings can be logged below.
    Subject s ([] (FakeDrive& d) { d.createsGl = false; });
    auto& ws = *s.view;
    ws.clock = &Windscreen::hiResSeconds;
    ws.setBounds (0, 0, 160, 100);
    juce::DocumentWindow window ("Windscreen", juce::Colours::black, 0);
    window.setContentNonOwned (&ws, true);
    window.setVisible (true);
    ws.mode = 0;
    ws.applyMode();
    ASSERT_TRUE (pumpUntil ([&] { return ws.hasFailed(); }));
    const auto lines = loggedLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0][2], "Fake: its GPU view would not start");
    // Each "?*" needs at least one character, so all three driver strings must be filled in; a
    // line with empty parts would not match.
    EXPECT_TRUE (lines[0][1].matchesWildcard ("?* / ?* / ?*", false)) << "renderer / vendor / version: " << lines[0][1];
    // The change to mode 1 follows the failure without a call from the test, so it gets a wait of
    // its own.
    ASSERT_TRUE (pumpUntil ([&] { return ws.mode == 1; }, 3000));
    EXPECT_TRUE (ws.getLandscapeImage().isValid());
    EXPECT_EQ (s.drive->rendered.load(), 0);
    // The window shows the view without owning it, so it lets go of the view before either is
    // destroyed.
    window.clearContentComponent();
}

TEST_F (WindscreenTest, TheGlViewRendersAndReadsBackAStill)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Subject s;
    auto& ws = *s.view;
    ws.clock = &Windscreen::hiResSeconds;
    ws.setBounds (0, 0, 160, 100);
    juce::DocumentWindow window ("Windscreen", juce::Colours::black, 0);
    window.setContentNonOwned (&ws, true);
    window.setVisible (true);
    ws.mode = 0;
    ws.applyMode();
    ASSERT_TRUE (pumpUntil ([&] { return s.drive->rendered.load() > 3 && ws.isShowingLive(); }));
    EXPECT_EQ (s.drive->created.load(), 1);
    EXPECT_FALSE (ws.hasFailed());

    ws.mode = 2;
    ws.applyMode();
    ASSERT_TRUE (pumpUntil ([&] { return ws.getStillImage().isValid(); }));
    const auto& still = ws.getStillImage();
    ASSERT_EQ (still.getWidth(), 2);
    // GL hands pixel rows over from the bottom up while an image starts at the top, so the rows
    // have to be swapped: blue, read last, lands in row 0.
    EXPECT_EQ (still.getPixelAt (0, 0), juce::Colour (0, 0, 255)) << "the top row is the last one read back";
    EXPECT_EQ (still.getPixelAt (0, 1), juce::Colour (255, 0, 0));
    EXPECT_FALSE (s.drive->lastOverlay) << "a still frame is drawn without the overlay";
    // Once the still is held as an image the context is no longer needed, and the view detaches it
    // a little later.
    ASSERT_TRUE (pumpUntil ([&] { return ! ws.isAttached(); }));

    // A snapshot of a second drive, rendered once on the GL thread.
    ws.mode = 0;
    ws.applyMode();
    // The still left the view detached, so the test waits for live drawing again before it asks
    // the GL thread for a snapshot.
    ASSERT_TRUE (pumpUntil ([&] { return ws.isShowingLive(); }));
    juce::Image picture;
    auto snapshot = std::make_unique<FakeDrive>();
    // A flag apart from the picture, which starts out invalid: its validity alone could not tell a
    // callback with an empty image from no callback yet.
    bool done = false;
    ws.firstFrame (std::move (snapshot), 32, 16, [&] (juce::Image image) { picture = image; done = true; });
    ASSERT_TRUE (pumpUntil ([&] { return done; }));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 2);
    EXPECT_EQ (picture.getPixelAt (1, 0), juce::Colour (255, 255, 255));
    window.clearContentComponent();
}

TEST_F (WindscreenTest, AContextThatNeverComesUpCountsAsAFailedStart)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Subject s;
    auto& ws = *s.view;
    ws.clock = &Windscreen::hiResSeconds;
    // A short limit, measured on the real clock set above, keeps the test well inside the 4000 ms
    // wait below.
    ws.contextStartSeconds = 0.3;
    // The editor's context, which in this test is never attached and so never starts.
    juce::OpenGLContext editorContext;
    ws.externalContext = &editorContext;
    ws.setBounds (0, 0, 160, 100);
    juce::DocumentWindow window ("Windscreen", juce::Colours::black, 0);
    window.setContentNonOwned (&ws, true);
    window.setVisible (true);
    ws.mode = 0;
    ws.applyMode();
    ASSERT_TRUE (pumpUntil ([&] { return ws.mode == 1; }, 4000));
    EXPECT_TRUE (ws.hasFailed());
    const auto lines = loggedLines();
    ASSERT_EQ (lines.size(), 1u);
    // Driver strings come from a running context, so without one this field stays empty, unlike in
    // the test of a drive that fails.
    EXPECT_EQ (lines[0][1], "");
    EXPECT_EQ (lines[0][2], "Fake: no GL context could be created");
    EXPECT_TRUE (ws.getLandscapeImage().isValid());
    window.clearContentComponent();
}
