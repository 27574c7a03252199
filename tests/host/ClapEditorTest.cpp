// The CLAP editor extension as a host drives it: size, resize hints, adjusted and set sizes,
// the host's scale and the window embedded in the host's, for the resizable dashboard and the
// fixed missing data screen. Needs a display; moves no pointer.
#include "EditorHostKit.h"

#include "Eventually.h"
#include "XDisplay.h"

#include <cmath>

using namespace clapabi;

namespace
{
using Size = std::pair<std::uint32_t, std::uint32_t>;

// A failed get_size is recorded as a test failure and leaves 0 by 0, so the caller's comparison
// fails too instead of reading an unset value.
Size sizeOf (const PluginGui& gui, const Plugin* p)
{
    Size s { 0, 0 };
    EXPECT_TRUE (gui.get_size (p, &s.first, &s.second));
    return s;
}

// adjust_size writes its answer over the size it is given. The size is taken by value here, so the
// caller still has what it asked for. Use this only with a resizable editor: the fixed screen
// answers false, which would count as a failure.
Size adjusted (const PluginGui& gui, const Plugin* p, Size s)
{
    EXPECT_TRUE (gui.adjust_size (p, &s.first, &s.second));
    return s;
}

// The X server applies window changes in its own time, so a single look right after a gui call
// could still see the old size. The check is repeated until it matches or the wait gives up.
bool embeddedAt (const qvtest::HostWindow& window, Size s)
{
    return qvtest::eventually ([&] { return window.embeddedSize() == std::pair<unsigned, unsigned> (s.first, s.second); });
}
} // namespace

TEST (ClapEditor, NothingAnswersBeforeTheEditorIsMadeOrAfterItIsGone)
{
    ASSERT_TRUE (qvtest::prepareXForHosting());
    claptest::Library library (QV_CLAP_PLUGIN);
    claptest::Host host;
    claptest::Plugin plugin (library, host);
    ASSERT_TRUE (plugin);
    const auto* gui = qvtest::guiOf (plugin);
    ASSERT_NE (gui, nullptr);
    const auto* p = plugin.plugin;
    std::uint32_t w = 1, h = 1;
    const clapabi::Window none { windowApiX11, {} };
    // The same refusals are checked twice. The first pass ends by making and destroying an editor,
    // so the second one shows that destroy leaves nothing behind that still answers.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "before create" : "after destroy");
        EXPECT_FALSE (gui->get_size (p, &w, &h));
        EXPECT_FALSE (gui->can_resize (p));
        EXPECT_FALSE (gui->adjust_size (p, &w, &h));
        EXPECT_FALSE (gui->set_size (p, 800, 450));
        EXPECT_FALSE (gui->set_parent (p, &none));
        EXPECT_FALSE (gui->show (p));
        EXPECT_FALSE (gui->hide (p));
        // The refused create calls must not leave a half-made editor either: the proper create at
        // the end of the first pass has to succeed after them.
        EXPECT_FALSE (gui->create (p, "win32", false));
        EXPECT_FALSE (gui->create (p, windowApiX11, true)) << "floating windows are not offered";
        if (pass == 0)
        {
            // With an editor in place, set_parent has only the empty window handle left to refuse,
            // unlike the call above, which has no editor.
            ASSERT_TRUE (gui->create (p, windowApiX11, false));
            EXPECT_FALSE (gui->set_parent (p, &none)) << "no window to embed in";
            gui->destroy (p);
        }
    }
    // There is no editor at this point, but that is not why these fail: the dashboard test sets
    // 1.5 without one and succeeds. NaN is in the list because every ordered comparison with it is
    // false, so a plain "not above zero" check would let it through.
    for (const double bad : { 0.0, -1.0, 100.0, std::nan ("") })
        EXPECT_FALSE (gui->set_scale (p, bad)) << bad;
}

TEST (ClapEditor, DashboardResizesWithinItsLimitsAtItsAspectRatioAndScales)
{
#if defined(QV_TSAN)
    // Sizes, not threads; the dashboard's software painting under the thread sanitizer takes
    // minutes for the many calls here. The other builds run it.
    GTEST_SKIP() << "layout checks run in the other builds";
#endif
    ASSERT_TRUE (qvtest::prepareXForHosting());
    Display* display = qvtest::openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    {
        // The inner block destroys the host window, plugin and library before XCloseDisplay, since
        // the window was made on that connection.
        claptest::Library library (QV_CLAP_PLUGIN);
        claptest::Host host;
        claptest::Plugin plugin (library, host);
        ASSERT_TRUE (plugin);
        const auto* gui = qvtest::guiOf (plugin);
        const auto* p = plugin.plugin;
        ASSERT_TRUE (gui->create (p, windowApiX11, false));
        // Sizes are in pixels and grow with the scale, so it is fixed at 1 before any number is
        // compared.
        EXPECT_TRUE (gui->set_scale (p, 1.0));
        ASSERT_EQ (sizeOf (*gui, p), Size (1024, 576));
        ASSERT_TRUE (gui->can_resize (p));

        GuiResizeHints hints {};
        ASSERT_TRUE (gui->get_resize_hints (p, &hints));
        EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
        // The ratio comes as two integers, and the height is the divisor below.
        ASSERT_GT (hints.aspect_ratio_height, 0u);
        const double ratio = (double) hints.aspect_ratio_width / hints.aspect_ratio_height;
        EXPECT_NEAR (ratio, 1672.0 / 941.0, 1e-3);

        // Whatever the host asks, the answer is within the limits, at the ratio, and asks for
        // no further change.
        struct Case
        {
            Size want, expect;
        };
        // The tighter side decides, then the limits. 1500x1500 is bound by its width: 1500 * 941 /
        // 1672 = 844.2. 5000x700 is bound by its height: 700 * 1672 / 941 = 1243.8. 100x100 is
        // raised to the smallest width, 960, and 5000x5000 is cut to the largest, 2048.
        const Case cases[] {
            { { 100, 100 }, { 960, 540 } },
            { { 5000, 5000 }, { 2048, 1153 } },
            { { 1500, 1500 }, { 1500, 844 } },
            { { 5000, 700 }, { 1244, 700 } },
            { { 1280, 720 }, { 1279, 720 } },
        };
        for (const auto& c : cases)
        {
            const auto got = adjusted (*gui, p, c.want);
            EXPECT_NEAR (got.first, c.expect.first, 1) << c.want.first << "x" << c.want.second;
            EXPECT_NEAR (got.second, c.expect.second, 1) << c.want.first << "x" << c.want.second;
            // Exact, unlike the two checks above: rounding may move the first answer by a pixel,
            // but adjusting an adjusted size must not move it again, or a host that repeats the
            // call would see the size creep.
            EXPECT_EQ (adjusted (*gui, p, got), got);
        }

        qvtest::HostWindow window (display, 1024, 576);
        const auto embed = window.embedding();
        ASSERT_TRUE (gui->set_parent (p, &embed));
        ASSERT_TRUE (gui->show (p));
        EXPECT_TRUE (embeddedAt (window, { 1024, 576 }));

        // The host's drag: adjust, set, and its own window follows.
        const auto bigger = adjusted (*gui, p, { 1600, 1000 });
        // An adjusted size must be accepted as it is. 1600x1000 is bound by its width and comes
        // out near 1600x900.
        EXPECT_TRUE (gui->set_size (p, bigger.first, bigger.second));
        window.resize (bigger.first, bigger.second);
        EXPECT_EQ (sizeOf (*gui, p), bigger);
        EXPECT_TRUE (embeddedAt (window, bigger));
        // A size off the ratio is not taken as it is, but the editor still fits the nearest.
        EXPECT_FALSE (gui->set_size (p, 1400, 1400));
        // So false from set_size does not mean that the old size was kept. Here the editor ends
        // near 1400x788, as 1400 * 941 / 1672 = 787.9, and a host has to ask get_size for the
        // result.
        EXPECT_EQ (sizeOf (*gui, p), adjusted (*gui, p, { 1400, 1400 }));

        // Twice the scale: twice the pixels for the same editor, limits included.
        const auto base = adjusted (*gui, p, { 1200, 675 });
        EXPECT_TRUE (gui->set_size (p, base.first, base.second));
        // No set_size follows: the scale change alone must resize the open editor and its embedded
        // window, from about 1200x675 to 2400x1350.
        ASSERT_TRUE (gui->set_scale (p, 2.0));
        const auto doubled = sizeOf (*gui, p);
        EXPECT_EQ (doubled, Size (2 * base.first, 2 * base.second));
        EXPECT_TRUE (embeddedAt (window, doubled));
        const auto smallest = adjusted (*gui, p, { 100, 100 });
        EXPECT_NEAR (smallest.first, 1920, 2);
        EXPECT_NEAR (smallest.second, 1080, 2);
        // Going back must give the exact starting size, so that changes of scale do not add up
        // rounding errors.
        EXPECT_TRUE (gui->set_scale (p, 1.0));
        EXPECT_EQ (sizeOf (*gui, p), base);

        // Checked after the set_size and set_scale calls, so it covers both.
        EXPECT_EQ (host.resizeRequests.load(), 0) << "a size the host set came back to it as a request";
        EXPECT_TRUE (gui->hide (p));
        gui->destroy (p);

        // The scale is kept for the next editor.
        ASSERT_TRUE (gui->set_scale (p, 1.5));
        ASSERT_TRUE (gui->create (p, windowApiX11, false));
        // 1024 * 1.5 = 1536 and 576 * 1.5 = 864: the new editor opens at the default size, not at
        // the last one set.
        EXPECT_EQ (sizeOf (*gui, p), Size (1536, 864));
        gui->destroy (p);
    }
    XCloseDisplay (display);
}

TEST (ClapEditor, MissingDataScreenKeepsItsSizeAndScales)
{
    ASSERT_TRUE (qvtest::prepareXForHosting());
    Display* display = qvtest::openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    {
        // Declared before the library so that it is destroyed after it: the copied file stays in
        // place while it is loaded.
        qvtest::ClapCopy copy (false);
        claptest::Library library (copy.path().toRawUTF8());
        claptest::Host host;
        claptest::Plugin plugin (library, host);
        ASSERT_TRUE (plugin);
        const auto* gui = qvtest::guiOf (plugin);
        const auto* p = plugin.plugin;
        ASSERT_TRUE (gui->create (p, windowApiX11, false));
        ASSERT_EQ (sizeOf (*gui, p), Size (720, 420));
        EXPECT_FALSE (gui->can_resize (p));
        // Every field starts with the opposite of the expected answer, so hints that the call left
        // untouched would fail the check below.
        GuiResizeHints hints { true, true, true, 1, 1 };
        ASSERT_TRUE (gui->get_resize_hints (p, &hints));
        EXPECT_FALSE (hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
        // Called directly because adjusted() expects success, and a fixed editor refuses to
        // adjust.
        Size s { 900, 500 };
        EXPECT_FALSE (gui->adjust_size (p, &s.first, &s.second));
        // Only the size it already has is accepted. Unlike the dashboard, a refused size does not
        // move it to a nearest fit.
        EXPECT_TRUE (gui->set_size (p, 720, 420));
        EXPECT_FALSE (gui->set_size (p, 900, 500));
        EXPECT_EQ (sizeOf (*gui, p), Size (720, 420));

        // The scale is what changes the pixel size here: 720 * 1.5 = 1080 and 420 * 1.5 = 630. The
        // host window is then made to match.
        ASSERT_TRUE (gui->set_scale (p, 1.5));
        EXPECT_EQ (sizeOf (*gui, p), Size (1080, 630));
        qvtest::HostWindow window (display, 1080, 630);
        const auto embed = window.embedding();
        ASSERT_TRUE (gui->set_parent (p, &embed));
        ASSERT_TRUE (gui->show (p));
        EXPECT_TRUE (embeddedAt (window, { 1080, 630 }));
        EXPECT_TRUE (gui->hide (p));
        gui->destroy (p);
    }
    XCloseDisplay (display);
}
