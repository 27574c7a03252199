// The dashboard on a real window: the windscreen's scene through the editor's own GL context,
// and the software fall-back where GL cannot run it. Needs a display.
#include "../../console/ConsoleTestKit.h"

#include "editor/KestrineEditor.h"

#include "XHosting.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "XDisplay.h"

extern "C" Display* glXGetCurrentDisplay (void);

namespace
{
using dunmere::kestrine::KestrineEditor;

const bool xReady = qvtest::prepareXForHosting();

bool hasDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

// Runs the message loop for a while; a bounded number of messages at a time, since a slow build's
// landscape frames can queue display refreshes faster than they are handled.
void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        for (int i = 0; i < 20 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

template <class Done>
bool pumpUntil (Done done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        pumpFor (20);
    }
    return done();
}

struct DashboardGl : ::testing::Test
{
    std::unique_ptr<dunmere::AmpProcessor> amp = qvtest::makeAmpProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Quorvela Amp", juce::Colours::black, 0 };

    KestrineEditor* open()
    {
        const auto factory = juce::File (QV_FACTORY_BUILD_DIR).getChildFile ("Factory");
        editor.reset (dunmere::kestrine::createEditorWith (*amp, [factory] (const juce::String&) { return factory; }));
        auto* dash = dynamic_cast<KestrineEditor*> (editor.get());
        if (dash == nullptr)
            return nullptr;
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        return dash;
    }
    // Why the scene's own tests cannot run here (empty: they can).
    static const char* whyNoScene()
    {
        if (! hasDisplay() || ! xReady)
            return "needs a display";
        if (std::getenv ("MESA_GL_VERSION_OVERRIDE") != nullptr)
            return "GL held back for the fall-back test";
        return "";
    }
    // The editor once its scene draws; null, with the reason recorded, when it does not come up.
    KestrineEditor* openLive()
    {
        auto* dash = open();
        if (dash == nullptr)
        {
            ADD_FAILURE() << "no dashboard";
            return nullptr;
        }
        auto& ws = dash->getWindscreen();
        if (! pumpUntil ([&] { return ws.isShowingLive() || ws.hasFailed(); }, 60000) || ws.hasFailed())
        {
            ADD_FAILURE() << "the scene did not come up: " << ws.status().statusText;
            return nullptr;
        }
        return dash;
    }
    // QV_EDITOR_GL_HOLD=<ms>: keep the window up to look at (e.g. with `import -window root`).
    void hold()
    {
        if (const char* ms = std::getenv ("QV_EDITOR_GL_HOLD"))
            pumpFor (std::atoi (ms));
    }
    ~DashboardGl() override
    {
        window.clearContentComponent();
        editor.reset();
    }
};
} // namespace

TEST_F (DashboardGl, TheSceneRunsInTheViewportAndTakesOverTheCabin)
{
    if (*whyNoScene() != 0)
        GTEST_SKIP() << whyNoScene();
    auto* dash = open();
    ASSERT_NE (dash, nullptr);
    auto& ws = dash->getWindscreen();
    EXPECT_TRUE (dash->getGlContext().isAttached());
    EXPECT_EQ (ws.mode, 0) << "the view is the default landscape";
    ASSERT_TRUE (pumpUntil ([&] { return ws.isShowingLive() || ws.hasFailed(); }, 60000)) << "the scene comes up within a minute";
    ASSERT_FALSE (ws.hasFailed()) << ws.status().statusText;
    EXPECT_TRUE (dash->sceneShowsCabin());
    EXPECT_TRUE (pumpUntil ([&] { return ! dash->skyShown(); }, 2000)) << "the stand-in sky hides while the scene draws";
    EXPECT_EQ (dash->viewport().load(), juce::Rectangle<int> (0, 0, 1024, 576)) << "the default size fills the viewport";

    // A taller window: the canvas is centred and the viewport follows it.
    window.setContentComponentSize (1024, 700);
    ASSERT_TRUE (pumpUntil ([&] { return dash->getHeight() == 700; }, 2000));
    EXPECT_EQ (dash->viewport().load(), juce::Rectangle<int> (0, 62, 1024, 576));
    const auto frames = ws.status();
    hold();
    EXPECT_TRUE (pumpUntil ([&] { return ws.getLastSpeed() < 1.0f; }, 10000)) << "frames keep coming: " << frames.measuredFps;
}

TEST_F (DashboardGl, TheGlThreadNeverHoldsTheMessageThreadAndRunsOnlyForTheScene)
{
    if (*whyNoScene() != 0)
        GTEST_SKIP() << whyNoScene();
    auto* dash = openLive();
    ASSERT_NE (dash, nullptr);
    auto& ws = dash->getWindscreen();

    // The dashboard repaints all the while; work on the GL thread notes whether it ran with the
    // message thread held.
    std::atomic<int> ran { 0 }, heldIt { 0 };
    for (int i = 0; i < 150; ++i)
    {
        dash->repaint (juce::Rectangle<int> (10 * (i % 50), 500, 40, 40));
        dash->getGlContext().executeOnGLThread ([&] (juce::OpenGLContext&)
        {
            ran.fetch_add (1);
            if (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
                heldIt.fetch_add (1);
        }, false);
        pumpFor (10);
    }
    ASSERT_TRUE (pumpUntil ([&] { return ran.load() == 150; }, 20000));
    EXPECT_EQ (heldIt.load(), 0) << "GL work never waits for, nor holds, the message thread";

    // The landscape is painted as any window is: no GL context runs for it.
    const auto choose = [&] (const juce::String& text)
    {
        juce::PopupMenu menu;
        dash->addWindowSections (menu);
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (auto& item = it.getItem(); item.text == text && item.action)
                return item.action(), true;
        return false;
    };
    ASSERT_TRUE (choose ("Desert"));
    EXPECT_TRUE (pumpUntil ([&] { return ! dash->getGlContext().isAttached(); }, 5000));
    ASSERT_TRUE (choose ("The view"));
    EXPECT_TRUE (dash->getGlContext().isAttached());
    EXPECT_TRUE (pumpUntil ([&] { return ws.isShowingLive(); }, 60000)) << "the view comes back when asked for";
}

// On a software rasteriser (as under Xvfb) the editor's scene frames keep to the view's share
// of the CPU, measured on the rasteriser's own threads, instead of the display's rate.
TEST_F (DashboardGl, OnASoftwareRasteriserTheSceneKeepsToItsCpuShare)
{
    if (*whyNoScene() != 0)
        GTEST_SKIP() << whyNoScene();
    auto* dash = openLive();
    ASSERT_NE (dash, nullptr);
    auto& ws = dash->getWindscreen();
    if (! ws.rendersOnCpu.load())
        GTEST_SKIP() << "the GL here draws on a GPU";
    ASSERT_TRUE (pumpUntil ([&] { return ws.frameInterval() > 1.0 / 30; }, 10000)) << ws.frameInterval();
    pumpFor (2100);
    if (ws.mode == 0)
        EXPECT_LT (ws.status().measuredFps, 30.0f) << "60 asked";
}

// A frame's swap on the GL thread may read a click off the display connection into the client
// library's queue, where the event loop, woken by the socket alone, does not see it: the click
// must still reach the editor at once, not when some other event happens to come.
TEST_F (DashboardGl, AClickTheGlThreadReadOffTheConnectionStillReachesTheEditor)
{
    if (*whyNoScene() != 0)
        GTEST_SKIP() << whyNoScene();
    auto* dash = openLive();
    ASSERT_NE (dash, nullptr);
    auto& ws = dash->getWindscreen();

    struct Probe final : juce::MouseListener
    {
        std::atomic<int> presses { 0 };
        void mouseDown (const juce::MouseEvent&) override { presses.fetch_add (1); }
    } probe;
    dash->addMouseListener (&probe, true);
    Display* sender = qvtest::openDisplay();
    ASSERT_NE (sender, nullptr);
    const auto target = (Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    // Let the dashboard come to rest: a window that paints gets other events, which would
    // carry the click along with them.
    pumpFor (3000);

    for (int round = 0; round < 3; ++round)
    {
        const int before = probe.presses.load();
        std::atomic<bool> queued { false };
        dash->getGlContext().executeOnGLThread ([&] (juce::OpenGLContext&)
        {
            Display* shared = glXGetCurrentDisplay();
            if (shared == nullptr)
                return;
            XLockDisplay (shared);
            qvtest::sendPointer (sender, target, ButtonPress, Button3, dash->getWidth() / 5, dash->getHeight() / 8);
            // Read it off the socket into the queue, as a swap's reply would, and leave it there.
            for (int i = 0; i < 2000 && XEventsQueued (shared, QueuedAfterReading) == 0; ++i)
                juce::Thread::sleep (1);
            queued = XEventsQueued (shared, QueuedAlready) > 0;
            XUnlockDisplay (shared);
        }, true);
        ASSERT_TRUE (queued.load()) << "the click reached the connection";
        EXPECT_TRUE (pumpUntil ([&] { return probe.presses.load() > before; }, 1000)) << "round " << round;

        qvtest::sendPointer (sender, target, ButtonRelease, Button3, dash->getWidth() / 5, dash->getHeight() / 8);
        pumpFor (100);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (50);
    }
    XCloseDisplay (sender);
    dash->removeMouseListener (&probe);
}

// Run with MESA_GL_VERSION_OVERRIDE=2.1 (a ctest of its own): the context comes up without the
// shaders the scene needs, the windscreen falls back to its landscape and the editor paints in
// software again.
TEST_F (DashboardGl, WithoutTheGlItNeedsTheLandscapeShowsInSoftware)
{
    if (! hasDisplay() || ! xReady)
        GTEST_SKIP() << "needs a display";
    if (std::getenv ("MESA_GL_VERSION_OVERRIDE") == nullptr)
        GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=2.1";
    auto* dash = open();
    ASSERT_NE (dash, nullptr);
    auto& ws = dash->getWindscreen();
    ASSERT_TRUE (pumpUntil ([&] { return ws.mode == 1; }, 20000)) << "the landscape takes over";
    EXPECT_TRUE (ws.hasFailed());
    ASSERT_TRUE (pumpUntil ([&] { return ! dash->getGlContext().isAttached(); }, 5000)) << "the editor paints in software";
    EXPECT_FALSE (dash->sceneShowsCabin());
    EXPECT_TRUE (ws.getLandscapeImage().isValid());
    hold();
    // Software painting works again: a snapshot of the window shows the landscape above the cabin.
    const auto shot = dash->createComponentSnapshot (dash->getLocalBounds());
    EXPECT_NE (shot.getPixelAt (512, 5), juce::Colour (0xff000000));
}

// The pointer coming over each history and register button, as the window system reports it,
// names the button above it.
TEST_F (DashboardGl, TheHistoryAndRegisterButtonsNameThemselves)
{
    if (! hasDisplay() || ! xReady)
        GTEST_SKIP() << "needs a display";
    auto* dash = open();
    ASSERT_NE (dash, nullptr);
    auto* peer = dash->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto move = [peer, dash] (juce::Point<float> inEditor) {
        const auto at = peer->globalToLocal (dash->localPointToGlobal (inEditor));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.0f, 0.0f, juce::Time::currentTimeMillis());
    };
    const char* names[6] { "UNDO", "REDO", "REGISTER A", "REGISTER B", "REGISTER C", "REGISTER D" };
    for (int i = 0; i < 6; ++i)
    {
        auto& button = dash->getHistoryButton (i);
        move (dash->getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat());
        EXPECT_EQ (dash->getNameTag().getText(), names[i]) << i;
        move ({ 3.0f, 3.0f });
        EXPECT_EQ (dash->getNameTag().getText(), "") << "left: " << i;
    }
}
