// The console embedded in a window of our own through the CLAP layer's editor extension: a drag
// on the drive knob reaches the host as one gesture, and a host change turns the knob on screen.
// Needs a display; a small art set of our own beside a copy of the plug-in makes the console the
// editor.
#include "../ClapTestHost.h"

#include "face/WebPExport.h"

#include "Eventually.h"
#include "GlDriver.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "XDisplay.h"

using namespace clapabi;

namespace
{
// Xlib's default handler ends the process on a protocol error. Returning instead lets a failed
// request, such as reading pixels outside a window, show up as a failed expectation.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// Reads a rectangle, in the window's own coordinates, row by row as raw server pixel values. The
// result is empty when the server gives no image, so callers should compare whole vectors and not
// index into them.
std::vector<unsigned long> grab (Display* display, ::Window window, juce::Rectangle<int> r)
{
    std::vector<unsigned long> pixels;
    // Waits until the server has handled what this connection sent before, so the picture is not
    // older than those requests.
    XSync (display, False);
    if (auto* image = XGetImage (display, window, r.getX(), r.getY(), (unsigned) r.getWidth(), (unsigned) r.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                pixels.push_back (XGetPixel (image, x, y));
        XDestroyImage (image);
    }
    return pixels;
}
} // namespace

TEST (ClapGui, AKnobDragIsOneGestureAndAHostChangeComesBack)
{
    XSetErrorHandler (ignoreXError);
    qvtest::keepGlDriverLoaded();
    Display* display = qvtest::openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";

    // The plug-in beside a Factory folder that links the built content and adds the art.
    const juce::File built (QV_CLAP_PLUGIN);
    // TemporaryFile only picks an unused name; the folder is made by hand. Its destructor cannot
    // remove a folder that still has entries, hence the recursive delete at the end.
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto copy = folder.getFile().getChildFile (built.getFileName());
    ASSERT_TRUE (built.copyFileTo (copy));
    const auto factory = folder.getFile().getChildFile ("Factory");
    factory.createDirectory();
    for (const auto& entry : built.getParentDirectory().getChildFile ("Factory").findChildFiles (juce::File::findFilesAndDirectories, false))
        entry.createSymbolicLink (factory.getChildFile (entry.getFileName()), true);
    juce::Image art (juce::Image::ARGB, 16, 16, true);
    art.clear (art.getBounds(), juce::Colour (0xff30284a));
    ASSERT_TRUE (dunmere::face::writeWebP (factory.getChildFile ("Faces/QuorvelaAmp/dashboard.webp"), art, 80.0f));

    {
        // Loaded from the copy, so that the Factory folder beside it is the one with the art. The
        // enclosing block destroys plug-in, host and library, in that order, before the display
        // closes and the folder goes.
        claptest::Library library (copy.getFullPathName().toRawUTF8());
        claptest::Host host;
        claptest::Plugin plugin (library, host);
        ASSERT_TRUE (plugin);
        const auto* gui = static_cast<const PluginGui*> (plugin.plugin->get_extension (plugin.plugin, extGui));
        ASSERT_NE (gui, nullptr);
        EXPECT_TRUE (gui->is_api_supported (plugin.plugin, windowApiX11, false));
        EXPECT_FALSE (gui->is_api_supported (plugin.plugin, "cocoa", false));

        Id gainId = invalidId;
        for (const auto& info : plugin.paramInfos())
            if (juce::String (info.name) == "Gain")
                gainId = info.id;
        ASSERT_NE (gainId, invalidId);
        const double before = plugin.value (gainId);

        // Taken before the editor exists. The pause after creating it leaves time for late
        // changes, so a parameter or setting written by the opening editor shows up as different
        // bytes.
        const auto stateBefore = plugin.save();
        ASSERT_TRUE (gui->create (plugin.plugin, windowApiX11, false));
        juce::Thread::sleep (300);
        EXPECT_EQ (plugin.save(), stateBefore) << "opening the editor changed the state";
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
        // The size follows the console's 1672 by 941 shape: 1024 * 941 / 1672 is 576.3, so 576
        // rows.
        EXPECT_EQ (w, 1024u);
        EXPECT_EQ (h, 576u);
        // The position (40, 40) is added again when the knob's screen point is worked out below,
        // and the border is 0 wide, so both places must change together.
        const ::Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 40, 40, w, h, 0, 0, 0);
        XMapWindow (display, parent);
        // The plug-in is handed only the window's id, not this connection. Without the sync the
        // request to create the window could still sit in our buffer when the plug-in uses the id.
        XSync (display, False);
        clapabi::Window embed {};
        embed.api = windowApiX11;
        embed.x11 = parent;
        ASSERT_TRUE (gui->set_parent (plugin.plugin, &embed));
        ASSERT_TRUE (gui->show (plugin.plugin));
        juce::Thread::sleep (1500);

        // A drag up on the drive knob.
        const float s = (float) w / 1672.0f;
        // With w = 1024 the scale is 0.6124, which puts the knob at (297, 516) in the window and
        // at (337, 556) on the screen.
        const juce::Point<int> knob (juce::roundToInt ((436.8333f + 48.5f) * s), juce::roundToInt ((794.5f + 48.5f) * s));
        const auto onScreen = knob + juce::Point<int> (40, 40);
        // XTest takes screen coordinates and feeds the server as a real pointer would. Xlib
        // buffers requests, so each event is flushed before the sleep after it; otherwise the
        // steps would arrive in one burst.
        XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, 0);
        XFlush (display);
        juce::Thread::sleep (100);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        // Ten moves of 6 pixels carry the pointer from y = 556 up to 496, with pauses so that the
        // editor sees a drag and not one jump.
        for (int step = 1; step <= 10; ++step)
        {
            juce::Thread::sleep (40);
            XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y - 6 * step, 0);
            XFlush (display);
        }
        juce::Thread::sleep (60);
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
        juce::Thread::sleep (400);

        // The plug-in is never activated here, so no process call can carry its edits out. It has
        // to ask the host for a flush, and the polling below performs it.
        EXPECT_GT (host.flushRequests.load(), 0);
        claptest::InputEvents none;
        // Kept outside the polling lambda, because the gesture's begin may come out in one flush
        // and its end in a later one; the kinds add up in order.
        std::vector<std::uint16_t> kinds;
        // The editor's GL frames share the plug-in's message thread with the drag: the release
        // may come a little later.
        qvtest::eventually ([&]
        {
            // A new list for each poll, so events caught earlier are not counted twice.
            claptest::OutputEvents out;
            plugin.flush (none, &out);
            for (const auto& e : out.caught())
                if (e.paramId == gainId)
                    kinds.push_back (e.type);
            return ! kinds.empty() && kinds.back() == eventParamGestureEnd;
        });
        // Stops the test here on an empty list, since front() and back() below need at least one
        // element.
        ASSERT_FALSE (kinds.empty());
        EXPECT_EQ (kinds.front(), eventParamGestureBegin);
        EXPECT_EQ (kinds.back(), eventParamGestureEnd);
        EXPECT_EQ (std::count (kinds.begin(), kinds.end(), eventParamGestureBegin), 1);
        EXPECT_GT (plugin.value (gainId), before + 0.1);

        // The host moves the gain; the knob turns on screen.
        const auto area = juce::Rectangle<int> (70, 70).withCentre (knob);
        // The 70 by 70 area spans x 262 to 332 and y 481 to 551, inside the 1024 by 576 window as
        // XGetImage requires. It has to be read before the change is flushed.
        const auto shown = grab (display, parent, area);
        claptest::InputEvents change;
        // Picks the far side of the middle, so the value moves by at least 0.45 wherever the drag
        // left it: 0.7 goes to 0.05, 0.3 to 0.95. A smaller move might not alter the pixels.
        change.addParam (gainId, plugin.value (gainId) > 0.5 ? 0.05 : 0.95);
        plugin.flush (change);
        juce::Thread::sleep (600);
        EXPECT_NE (grab (display, parent, area), shown);

        EXPECT_TRUE (gui->hide (plugin.plugin));
        // The editor goes before its parent: destroying an X window also destroys the windows
        // embedded in it, which the editor would still be using.
        gui->destroy (plugin.plugin);
        XDestroyWindow (display, parent);
        XSync (display, False);
    }
    XCloseDisplay (display);
    // Symbolic links are removed without being followed, so the built Factory content stays.
    folder.getFile().deleteRecursively();
}

// The editor created, shown and destroyed again and again, with the dashboard's art and without
// (the missing data screen).
TEST (ClapGui, EditorOpensAndClosesRepeatedlyWithAndWithoutArt)
{
    XSetErrorHandler (ignoreXError);
    qvtest::keepGlDriverLoaded();
    Display* display = qvtest::openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    for (const bool withArt : { false, true })
    {
        SCOPED_TRACE (withArt ? "with art" : "without art");
        const juce::File built (QV_CLAP_PLUGIN);
        juce::TemporaryFile folder;
        folder.getFile().createDirectory();
        const auto copy = folder.getFile().getChildFile (built.getFileName());
        ASSERT_TRUE (built.copyFileTo (copy));
        const auto factory = folder.getFile().getChildFile ("Factory");
        factory.createDirectory();
        // Faces is left out so that withArt alone decides whether there is art, and so that the
        // images written below land in this folder and not through a link in the built one.
        for (const auto& entry : built.getParentDirectory().getChildFile ("Factory").findChildFiles (juce::File::findFilesAndDirectories, false))
            if (entry.getFileName() != "Faces")
                entry.createSymbolicLink (factory.getChildFile (entry.getFileName()), true);
        if (withArt)
        {
            // The image starts transparent and only its lower 18 rows are filled, so the art has
            // both clear and solid pixels. All three names get the same picture.
            juce::Image art (juce::Image::ARGB, 64, 36, true);
            art.clear (art.getBounds().withTrimmedTop (18), juce::Colour (0xff3b2a1e));
            for (const char* name : { "dashboard.webp", "knob-drive.webp", "fader-cap.webp" })
                ASSERT_TRUE (dunmere::face::writeWebP (factory.getChildFile ("Faces/QuorvelaAmp").getChildFile (name), art, 80.0f));
        }
        {
            claptest::Library library (copy.getFullPathName().toRawUTF8());
            claptest::Host host;
            claptest::Plugin plugin (library, host);
            ASSERT_TRUE (plugin);
            const auto* gui = static_cast<const PluginGui*> (plugin.plugin->get_extension (plugin.plugin, extGui));
            ASSERT_NE (gui, nullptr);
            // One plug-in instance serves all five rounds, so anything an editor leaves behind in
            // it meets the next one.
            for (int round = 0; round < 5; ++round)
            {
                SCOPED_TRACE (round);
                ASSERT_TRUE (gui->create (plugin.plugin, windowApiX11, false));
                std::uint32_t w = 0, h = 0;
                ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
                // 720 by 420 is the size of the missing data screen, so the size alone tells which
                // of the two editors was opened.
                if (withArt)
                    EXPECT_NE (std::make_pair (w, h), std::make_pair (720u, 420u));
                else
                    EXPECT_EQ (std::make_pair (w, h), std::make_pair (720u, 420u));
                const ::Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 40, 40, w, h, 0, 0, 0);
                XMapWindow (display, parent);
                XSync (display, False);
                clapabi::Window embed {};
                embed.api = windowApiX11;
                embed.x11 = parent;
                ASSERT_TRUE (gui->set_parent (plugin.plugin, &embed));
                ASSERT_TRUE (gui->show (plugin.plugin));
                juce::Thread::sleep (200);
                EXPECT_TRUE (gui->hide (plugin.plugin));
                gui->destroy (plugin.plugin);
                XDestroyWindow (display, parent);
                XSync (display, False);
            }
        }
        folder.getFile().deleteRecursively();
    }
    XCloseDisplay (display);
}

namespace
{
// A press, a drag in steps and a release, in screen pixels.
void drag (Display* display, juce::Point<int> from, juce::Point<int> by)
{
    // Takes the start in screen coordinates and blocks for about a second, the closing pause
    // included, so callers can check the result straight away.
    XTestFakeMotionEvent (display, -1, from.x, from.y, 0);
    XFlush (display);
    juce::Thread::sleep (100);
    XTestFakeButtonEvent (display, 1, True, 0);
    XFlush (display);
    for (int step = 1; step <= 10; ++step)
    {
        juce::Thread::sleep (40);
        // Multiplying before dividing keeps the whole-number steps even and ends exactly on the
        // target: for 60 pixels, step 3 gives 18 and step 10 gives 60.
        XTestFakeMotionEvent (display, -1, from.x + by.x * step / 10, from.y + by.y * step / 10, 0);
        XFlush (display);
    }
    juce::Thread::sleep (60);
    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    juce::Thread::sleep (400);
}
} // namespace

// The editor's own corner, dragged: the editor asks the host for its new size at its aspect
// ratio, and when the host refuses it goes back to the size the host knows.
TEST (ClapGui, CornerDragAsksTheHostToResizeAndARefusalPutsTheEditorBack)
{
    XSetErrorHandler (ignoreXError);
    Display* display = qvtest::openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    {
        claptest::Library library (QV_CLAP_PLUGIN);
        claptest::Host host;
        claptest::Plugin plugin (library, host);
        ASSERT_TRUE (plugin);
        const auto* gui = static_cast<const PluginGui*> (plugin.plugin->get_extension (plugin.plugin, extGui));
        ASSERT_TRUE (gui->create (plugin.plugin, windowApiX11, false));
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &w, &h));
        // At the screen's origin, window and screen coordinates are the same, so the corner points
        // passed to drag need no offset.
        const ::Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, w, h, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
        clapabi::Window embed {};
        embed.api = windowApiX11;
        embed.x11 = parent;
        ASSERT_TRUE (gui->set_parent (plugin.plugin, &embed));
        ASSERT_TRUE (gui->show (plugin.plugin));
        juce::Thread::sleep (1000);

        // The ratio holds the height dragged to and widens to it: the corner stays on the screen.
        drag (display, { (int) w - 5, (int) h - 5 }, { 60, 60 });
        ASSERT_GT (host.resizeRequests.load(), 0);
        std::uint32_t grownW = 0, grownH = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &grownW, &grownH));
        EXPECT_EQ (std::make_pair (grownW, grownH), std::make_pair (host.requestedWidth.load(), host.requestedHeight.load()));
        EXPECT_GT (grownW, w);
        // Sizes are whole pixels, so the ratio is only near 1.777; 1024 by 576, for example, gives
        // 1.778.
        EXPECT_NEAR ((double) grownW / grownH, 1672.0 / 941.0, 0.01);
        // The test plays the host's part and gives the window the size it accepted. Otherwise the
        // grown corner, where the next drag starts, would lie outside the parent.
        XResizeWindow (display, parent, grownW, grownH);
        XSync (display, False);
        juce::Thread::sleep (300);

        host.acceptResize = false;
        // The counter keeps running from the first drag, so only a rise above this number shows
        // that the second drag asked too.
        const auto asked = host.resizeRequests.load();
        drag (display, { (int) grownW - 5, (int) grownH - 5 }, { -100, -100 });
        EXPECT_GT (host.resizeRequests.load(), asked);
        std::uint32_t nowW = 0, nowH = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &nowW, &nowH));
        // The parent window was not resized this time, so the editor must report the grown size
        // again for the two to agree.
        EXPECT_EQ (std::make_pair (nowW, nowH), std::make_pair (grownW, grownH)) << "a refused size was kept";

        EXPECT_TRUE (gui->hide (plugin.plugin));
        gui->destroy (plugin.plugin);
        XDestroyWindow (display, parent);
        XSync (display, False);
    }
    XCloseDisplay (display);
}
