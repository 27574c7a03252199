/*
 * Checks the version badge and the about panel it opens, by rendering components into images and
 * handing them mouse and key events directly. BadgeFixture catches the call-outs and opened links
 * that would otherwise leave the test, and Console plays the window that holds the badge. The
 * panel appears either in a call-out or in an overlay over a parent component. Closing an overlay
 * is posted to the message loop, so a test has to pump before it looks at the outcome, and the
 * last test destroys the badge and its parent in different orders around that gap.
 */
#include "AboutTestKit.h"

#include "appkit/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace abouttest;
using Badge = kit::VersionBadge;

namespace
{
struct BadgeFixture
{
    explicit BadgeFixture (const std::string& id, const char* version = "1.0.0")
        : checks (id, version),
          badge (std::make_unique<Badge> (*checks.checker,
                                          productConfig (kittest::TestProduct (id, false, &kittest::quorvelaBrand).facts),
                                          "VST3"))
    {
        // Each panel gets its link opener replaced as soon as it is made, so a link is recorded in
        // opened and no browser starts. Both hooks capture this, so the fixture must not move.
        badge->onPanelMade = [this] (Badge::Panel& panel) {
            panel.openUrl = [this] (const juce::URL& url) {
                opened.add (url.toString (true));
                return true;
            };
        };
        // Takes ownership of the panel and shows nothing; the tests look at the recorded area and
        // parent.
        badge->launchCallOut = [this] (std::unique_ptr<Badge::Panel> panel, juce::Rectangle<int> area, juce::Component* parent) {
            callOuts.push_back ({ std::move (panel), area, parent });
        };
    }

    struct CallOut
    {
        std::unique_ptr<Badge::Panel> panel;
        juce::Rectangle<int> area;
        juce::Component* parent;
    };

    // Declared before the badge, which refers to the checker in it: members are destroyed in
    // reverse order, so the recorded panels go first, then the badge, then the checker.
    CheckerFixture checks;
    std::unique_ptr<Badge> badge;
    std::vector<CallOut> callOuts;
    juce::StringArray opened;
};

// The console stand-in: a component with the badge in it.
struct Console : juce::Component
{
    explicit Console (Badge& badge)
    {
        setSize (1000, 800);
        // Adds the badge as a child without owning it; the fixture keeps it, which lets a test
        // destroy either one first.
        addAndMakeVisible (badge);
        // The call-out tests expect exactly these bounds as the area to point at.
        badge.setBounds (900, 20, 80, 36);
    }
};

juce::KeyPress escape (juce::ModifierKeys mods = {}) { return juce::KeyPress (juce::KeyPress::escapeKey, mods, 0); }
} // namespace

TEST (VersionBadge, PaintsTheVersionGreyOrLitWithADot)
{
    struct Case
    {
        const char* stored;  // null: nothing stored
        bool update;
    };
    // Only a stored version above the running 1.0.0 lights the badge. An older one, the same one
    // and text that is no version leave it grey.
    const Case cases[] = { { nullptr, false }, { "0.9.0", false }, { "1.0.0", false }, { "one", false }, { "1.0.1", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "none");
        BadgeFixture f ("BadgePaint");
        if (c.stored != nullptr)
            f.checks.remember (c.stored);
        f.badge->setSize (80, 36);
        const auto image = render (*f.badge);
        keepForViewing (image, juce::String ("badge-") + (c.update ? "update" : "plain"));

        // The version's colour: the brightest pixel of the first row.
        const float h1 = 0.56f * 36.0f;
        // Measured with the font the badge is expected to draw in, so the scan below covers the
        // text and stops before the dot.
        const float B = kit::textWidth (juce::Font (14.0f, juce::Font::bold), "v1.0.0");
        // Smoothed glyph edges are mixed with the background, so the brightest pixel is the one
        // closest to the pure text colour. For a height of 36 the scan covers (int) (0.56 * 36) =
        // 20 rows.
        juce::Colour brightest;
        for (int y = 0; y < (int) h1; ++y)
            for (int x = 0; x < (int) B; ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);
        EXPECT_EQ (brightest.getARGB(), c.update ? 0xffb9a6ffu : 0xff8a8a92u);
        // The dot's centre is expected 7 pixels after the text, at half the row: 20.16 / 2 gives y
        // = 10.
        const auto dot = image.getPixelAt ((int) (B + 7.0f), (int) (h1 / 2.0f));
        // Compares two truths, so the dot must be there with an update and must be absent without
        // one.
        EXPECT_EQ (dot.getARGB() == 0xffff8a3du, c.update) << juce::String::toHexString ((int) dot.getARGB());
    }

    BadgeFixture f ("BadgeTooltip");
    EXPECT_EQ (f.badge->getTooltip(), "Quorvela Amp v1.0.0 (VST3). Click for updates");
    EXPECT_EQ (f.badge->getConfig().product, "Quorvela Amp");
}

TEST (VersionBadge, ClickOpensTheCallOutAtTheBadge)
{
    BadgeFixture f ("BadgeClick");
    Console console (*f.badge);
    // x = 200 lies beyond the badge's width of 80, so this is a press that was dragged off before
    // release.
    f.badge->mouseUp (mouse (*f.badge, { 200.0f, 5.0f }));
    EXPECT_TRUE (f.callOuts.empty()) << "released outside";
    f.badge->mouseUp (mouse (*f.badge, { 5.0f, 5.0f }));
    ASSERT_EQ (f.callOuts.size(), 1u);
    EXPECT_EQ (f.callOuts[0].area, juce::Rectangle<int> (900, 20, 80, 36));
    EXPECT_EQ (f.callOuts[0].parent, &console);
    ASSERT_NE (f.callOuts[0].panel, nullptr);
    EXPECT_FALSE (f.callOuts[0].panel->shownInOverlay);
    EXPECT_FALSE (f.callOuts[0].panel->closeButton.isVisible());

    // The framework's box that the badge uses shows the panel whole in the window it opens in:
    // at its own size where it fits, smaller where the window is shorter than the panel.
    for (const int height : { 1000, 576, 420 })
    {
        // The badge keeps its bounds, and its right edge at 980 still lies inside a width of 1024.
        console.setSize (1024, height);
        f.badge->mouseUp (mouse (*f.badge, { 5.0f, 5.0f }));
        // Moved out of the list because the real box takes over the panel.
        auto made = std::move (f.callOuts.back());
        f.callOuts.pop_back();
        const int panelHeight = made.panel->getHeight();
        auto& box = Badge::showInCallOutBox (std::move (made.panel), made.area, &console);
        EXPECT_EQ (box.getParentComponent(), &console);
        // (the framework places the box to a pixel's rounding)
        EXPECT_TRUE (console.getLocalBounds().expanded (1).contains (box.getBounds())) << height << ": " << box.getBounds().toString();
        // Without its border on both sides the box is as high as the panel only in the window of
        // 1000; at 576 and 420 the panel has to come out smaller, and the test demands that as
        // well.
        EXPECT_EQ (box.getHeight() - 2 * box.getBorderSize() == panelHeight, height == 1000) << height;
        box.dismiss();
        // The dismissed box goes away through the message loop, so it is pumped before the console
        // is resized for the next round.
        pump();
    }
    console.setSize (1000, 800);

    // A host for the call-out inside the window: the box opens there, not in the window.
    {
        juce::Component window;
        window.setSize (1200, 900);
        window.addAndMakeVisible (console);
        f.badge->mouseUp (mouse (*f.badge, { 5.0f, 5.0f }));
        // Without a host set, the parent is the outermost component, which is now the window
        // around the console.
        EXPECT_EQ (f.callOuts.back().parent, &window);
        f.badge->callOutHost = &console;
        f.badge->mouseUp (mouse (*f.badge, { 5.0f, 5.0f }));
        EXPECT_EQ (f.callOuts.back().parent, &console);
        EXPECT_EQ (f.callOuts.back().area, juce::Rectangle<int> (900, 20, 80, 36));
        // The window ends with this block while the console lives on, so the two are parted first.
        window.removeChildComponent (&console);
        // The records hold a plain pointer to the window and must not be used once it is gone.
        f.callOuts.clear();
    }


    BadgeFixture alone ("BadgeAlone");
    alone.badge->setSize (80, 36);
    // With neither an overlay parent nor a parent of its own, the badge falls back to a call-out
    // without a parent.
    alone.badge->showAbout (nullptr);
    EXPECT_EQ (alone.badge->getOverlay(), nullptr);
    ASSERT_EQ (alone.callOuts.size(), 1u);
    EXPECT_EQ (alone.callOuts[0].parent, nullptr);
}

TEST (VersionBadge, OverlayCoversTheParentAndClosesOnEscapeOrAClickOutside)
{
    BadgeFixture f ("BadgeOverlay");
    Console console (*f.badge);
    f.badge->showAbout (&console);
    auto* overlay = f.badge->getOverlay();
    ASSERT_NE (overlay, nullptr);
    auto& panel = overlay->getPanel();
    EXPECT_EQ (overlay->getParentComponent(), &console);
    EXPECT_EQ (overlay->getBounds(), console.getLocalBounds());
    EXPECT_TRUE (panel.shownInOverlay);
    EXPECT_TRUE (panel.closeButton.isVisible());
    // Allows one pixel for whole-number rounding of the centre, and also demands that the panel
    // lies entirely inside the overlay.
    auto centred = [&] {
        const auto shown = panel.getBoundsInParent();
        return std::abs (shown.getCentreX() - overlay->getWidth() / 2) <= 1 && std::abs (shown.getCentreY() - overlay->getHeight() / 2) <= 1
               && overlay->getLocalBounds().contains (shown);
    };
    EXPECT_TRUE (centred());
    EXPECT_EQ (console.getIndexOfChildComponent (overlay), console.getNumChildComponents() - 1) << "on top";

    const auto image = render (console);
    keepForViewing (image, "overlay");
    // Works out the expected colour by laying black at 0.22 opacity over the background
    // 0xff111119; the pixel at (5, 400) is near the left edge, clear of the panel.
    const auto dimmed = juce::Colour (0xff111119u).overlaidWith (juce::Colours::black.withAlpha (0.22f));
    EXPECT_EQ (image.getPixelAt (5, 400).getARGB(), dimmed.getARGB());

    console.setSize (1200, 900);
    EXPECT_EQ (overlay->getBounds(), console.getLocalBounds());
    EXPECT_TRUE (centred());
    // getBoundsInParent() includes a component's transform and getWidth() does not, so equal
    // widths mean that no scaling is applied.
    EXPECT_EQ (panel.getBoundsInParent().getWidth(), panel.getWidth()) << "shown at its own size where it fits";

    // In a window smaller than the panel it is shown smaller, whole.
    for (const auto& size : { juce::Point<int> (960, 300), juce::Point<int> (300, 540) })
    {
        console.setSize (size.x, size.y);
        EXPECT_TRUE (centred()) << size.x << " x " << size.y;
        // Compares height / panel height with width / panel width by cross-multiplying, which
        // avoids division. One pixel of rounding in the shown height changes the left side by the
        // panel's width, and one in the shown width changes the right side by the panel's height,
        // hence the two added terms.
        EXPECT_LT (panel.getBoundsInParent().getHeight() * panel.getWidth(), panel.getBoundsInParent().getWidth() * panel.getHeight() + panel.getWidth() + panel.getHeight())
            << "the shape kept";
    }
    console.setSize (1200, 900);

    // Keys: Escape with Shift is left alone; other keys pass through.
    EXPECT_FALSE (overlay->keyPressed (escape (juce::ModifierKeys::shiftModifier)));
    // Returning false leaves the key for other components to handle.
    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress ('a')));
    panel.mouseDown (mouse (panel, { 300.0f, 5.0f }, leftButton));  // a press on the panel itself
    // A close would only be posted, so without pumping the check after it would pass too early.
    pump();
    ASSERT_EQ (f.badge->getOverlay(), overlay);

    EXPECT_TRUE (overlay->keyPressed (escape()));
    EXPECT_EQ (f.badge->getOverlay(), overlay) << "closing waits for the message loop";
    pump();
    EXPECT_EQ (f.badge->getOverlay(), nullptr);
    // Just the badge is left, so the overlay was really removed from the console.
    EXPECT_EQ (console.getNumChildComponents(), 1);

    // A press on the dimmed area closes; so does the close cross.
    f.badge->showAbout (&console);
    // Fetched again because the earlier overlay is gone and the old pointer must not be used.
    overlay = f.badge->getOverlay();
    overlay->mouseDown (mouse (*overlay, { 3.0f, 3.0f }, leftButton));
    pump();
    EXPECT_EQ (f.badge->getOverlay(), nullptr);
    f.badge->showAbout (&console);
    f.badge->getOverlay()->getPanel().closeButton.triggerClick();
    pump();
    EXPECT_EQ (f.badge->getOverlay(), nullptr);

    // Opening twice replaces the first overlay.
    f.badge->showAbout (&console);
    f.badge->showAbout (&console);
    // The badge and one overlay. No pump lies between the calls, so the replacement happens at
    // once.
    EXPECT_EQ (console.getNumChildComponents(), 2);
}

TEST (VersionBadge, ClosingAfterTheParentIsGoneIsSafe)
{
    {
        // The close is posted, then console and badge go before it runs.
        BadgeFixture f ("BadgeGone");
        // On the heap so that the test decides when it is destroyed, relative to the badge and the
        // pumping.
        auto console = std::make_unique<Console> (*f.badge);
        f.badge->showAbout (console.get());
        f.badge->getOverlay()->keyPressed (escape());
        f.badge.reset();
        console.reset();
        // The posted close runs now and has to cope with its overlay and badge being gone.
        pump();
    }
    {
        // The console goes first while the overlay is open; the badge outlives it.
        BadgeFixture f ("BadgeParentFirst");
        auto console = std::make_unique<Console> (*f.badge);
        f.badge->showAbout (console.get());
        auto& panel = f.badge->getOverlay()->getPanel();
        // Called directly, this only posts the close, so the overlay is still in the console when
        // the console is destroyed.
        panel.onClose();
        console.reset();
        pump();
        EXPECT_EQ (f.badge->getOverlay(), nullptr);
    }
    {
        // A check is running when the overlay is closed and the console destroyed.
        BadgeFixture f ("BadgeCheckRunning");
        // Keeps the scripted request waiting until open(), so the check is certain to be
        // unfinished while the badge and console go.
        f.checks.script.holdUntilOpened = true;
        f.checks.script.body = makerAnswer ("4.0.0");
        auto console = std::make_unique<Console> (*f.badge);
        f.badge->showAbout (console.get());
        f.badge->getOverlay()->getPanel().runCheck();
        f.badge.reset();
        console.reset();
        // The answer is let through only after the panel that asked for it no longer exists.
        f.checks.script.open();
        ASSERT_TRUE (pumpUntil ([&] { return f.checks.script.reads > 0; }));
        // Gives the finished check time to post its result and have it dispatched.
        pump (150);
        // The checker belongs to the fixture and outlives the badge, so 4.0.0 is still remembered
        // as newer than 1.0.0.
        EXPECT_TRUE (f.checks.checker->newerVersionKnown());
    }
}
