/*
 * Checks the version panel from the outside in: its geometry, the text and colour of its result
 * line, its links, the copied build stamp and the automatic-check setting. A fixture joins a
 * scripted update checker, a badge and the panels made from them, and replaces the panel's ways to
 * open a URL and copy text with lists that the tests read back. Network answers come from the
 * fixture's script, which can refuse to connect or hold an answer until it is opened. Clicks and
 * check results arrive through the message loop, so a test has to pump it before looking at what
 * they caused. The expected positions are written as formulas over the panel's width, its number
 * of credit rows and its disclaimer height, because those three vary.
 */
#include "AboutTestKit.h"

#include "appkit/BuildStamp.h"

#include <gtest/gtest.h>

using namespace abouttest;
using Panel = kit::VersionBadge::Panel;

namespace
{
// A badge over a scripted checker and panels made from it, whose links are recorded.
struct PanelFixture
{
    // The badge is built from the checker inside checks, so checks has to exist first. The order
    // of the member declarations below decides that, not the order of this list.
    explicit PanelFixture (const std::string& id, kit::AboutConfig config, const char* version = "1.0.0")
        : checks (id, version), badge (*checks.checker, std::move (config), "VST3")
    {
        badge.setPanelTypeface (dunmere::face::brandTypeface());
    }
    explicit PanelFixture (const std::string& id, const char* version = "1.0.0")
        : PanelFixture (id, productConfig (kittest::TestProduct (id, false, &kittest::quorvelaBrand).facts), version)
    {
    }

    std::unique_ptr<Panel> make()
    {
        // Both replacement functions capture the fixture, so a panel must not be used after its
        // fixture is gone. The tests declare the fixture before the panel, and the panel is
        // therefore destroyed first.
        auto panel = std::make_unique<Panel> (badge, badge.getConfig(), "VST3", dunmere::face::brandTypeface());
        panel->openUrl = [this] (const juce::URL& url) {
            opened.add (url.toString (true));
            return true;
        };
        panel->copyText = [this] (const juce::String& text) { copies.add (text); };
        return panel;
    }

    CheckerFixture checks;
    kit::VersionBadge badge;
    juce::StringArray opened, copies;
};

// Copies the child pointers into a list of its own, so a caller can change the panel or run clicks
// while looping. The components still belong to their parent.
std::vector<juce::Component*> childrenOf (juce::Component& c)
{
    std::vector<juce::Component*> out;
    for (auto* child : c.getChildren())
        out.push_back (child);
    return out;
}
} // namespace

TEST (VersionPanel, SizeAndLayoutFollowTheFigures)
{
    PanelFixture f ("PanelLayout");
    auto panel = f.make();
    const int rows = panel->creditRows.size();
    // One row for the product itself plus one for each credit of the build. Stopping here keeps
    // the row lookups below from running on a wrong count.
    ASSERT_EQ (rows, 1 + (int) kit::creditsOfThisBuild().size());
    // C is the content width inside a 14-pixel margin on both sides: a panel 560 wide gives 532. D
    // is read from the panel because the disclaimer's height is not a fixed number.
    const int W = panel->getWidth(), H = panel->getHeight(), C = W - 28, D = panel->disclaimerHeight;
    EXPECT_EQ (W, std::max (560, panel->tableWidth + 48));
    EXPECT_GT (D, 18);
    // Each credit row adds 18 pixels and the disclaimer adds its own height. With 3 rows and D at
    // 40 the panel is 274 + 72 + 54 + 40 = 440 high.
    EXPECT_EQ (H, 274 + 72 + 18 * rows + D);

    // Measured up from the bottom edge. The strip starts at H - 24, and the disclaimer label
    // further down ends at H - 36, which leaves 12 pixels between them.
    EXPECT_EQ (panel->hoverStrip, juce::Rectangle<int> (14, H - 24, C, 18));
    EXPECT_EQ (panel->headerArea, juce::Rectangle<int> (14, 12, C, 72));
    EXPECT_EQ (panel->closeBox, juce::Rectangle<int> (W - 34, 8, 26, 26));
    EXPECT_EQ (panel->rowsTop, 97);
    // The box starts 5 pixels above the first row at 97 and is 10 higher than the rows together,
    // so 5 pixels remain below the last row as well. This is also the area that takes copy clicks.
    EXPECT_EQ (panel->stampBox, juce::Rectangle<int> (8, 92, W - 16, 18 * rows + 10));
    // What stands under the table moves down by 18 pixels per row, so the tops below are a fixed
    // number plus this.
    const int below = 18 * rows;
    EXPECT_EQ (panel->distributionLabel.getBounds().getY(), 108 + below);
    EXPECT_EQ (panel->productPageLink.getRight(), W - 14);
    EXPECT_EQ (panel->buildLabel.getBounds(), juce::Rectangle<int> (14, 126 + below, C, 18));
    EXPECT_EQ (panel->checkButton.getBounds(), juce::Rectangle<int> (14, 152 + below, 220, 26));
    // The toggle starts 14 pixels after the button, 14 + 220 + 14 = 248, and its width of C - 234
    // brings its right edge to W - 14, level with the other items.
    EXPECT_EQ (panel->autoCheckToggle.getBounds(), juce::Rectangle<int> (248, 152 + below, C - 234, 26));
    EXPECT_EQ (panel->releaseNoteLabel.getBounds(), juce::Rectangle<int> (14, 180 + below, C, 18));
    EXPECT_EQ (panel->resultLabel.getBounds(), juce::Rectangle<int> (14, 200 + below, C, 20));
    EXPECT_EQ (panel->disclaimerLabel.getBounds(), juce::Rectangle<int> (14, H - 18 - D, C, D - 18));
    EXPECT_EQ (panel->supportRow, juce::Rectangle<int> (14, 238 + below, C, 72));
    // 19 is (72 - 34) / 2, which centres a 34-pixel paw in the 72-pixel support row. The next
    // check does the same sideways within the support area.
    EXPECT_EQ (panel->pawBox.getY(), 238 + below + 19);
    EXPECT_EQ (panel->supportArea.getX() + (panel->supportArea.getWidth() - 34) / 2, panel->pawBox.getX());

    // The credit cells sit in their columns, 24 pixels in, one 18-pixel row each.
    auto& product = *panel->creditRows[0];
    EXPECT_EQ (product.name.getBounds(), juce::Rectangle<int> (24, 97, panel->columnWidth[0], 18));
    // Column positions are counted from the table's left inset, so 24 has to be added to get a
    // position in the panel.
    EXPECT_EQ (product.time.getX(), 24 + panel->columnX[4]);
    EXPECT_EQ (panel->creditRows[rows - 1]->name.getY(), 97 + 18 * (rows - 1));

    // The brand mark: the tallest that fits beside the close cross, centred in the header.
    ASSERT_NE (panel->brandMark, nullptr);
    const auto& mark = *panel->brandMark;
    // J is the mark's width without its first 47 pixels. Those are left out of the fitting and
    // centring, which is why 47 is added back to the x position below.
    const int J = mark.getWidth() - 47;
    EXPECT_LE ((float) J, (float) (C - 26));
    EXPECT_GE (mark.getHeight(), 24);
    EXPECT_LE (mark.getHeight(), 77);
    // Below the upper limit of 77, one more pixel of height must already be too wide. That shows
    // the height is the largest that fits and not just one that fits.
    if (mark.getHeight() < 77)
        EXPECT_GT (mark.widthForHeight ((float) mark.getHeight() + 1), (float) (C - 26));
    // Centred, but held between the left margin and the room beside the cross. With C = 532, a J
    // of 300 is centred at 280 - 150 = 130. A J of 500 would be centred at 30 but is pulled back
    // to 14 + 506 - 500 = 20.
    EXPECT_EQ (mark.getX() + 47, std::max (14, std::min (14 + C - 26 - J, 14 + C / 2 - J / 2)));
    EXPECT_EQ (mark.getY(), 12 + 36 - mark.getHeight() / 2);

    // Squeezed far below its size, nothing gets a negative size and the budget runs out in order.
    for (const auto& size : { juce::Point<int> (200, 120), { 30, 30 }, { 0, 0 } })
    {
        // A change of size lays the panel out at once, so the bounds can be read without pumping
        // the message loop.
        panel->setSize (size.x, size.y);
        for (auto* child : childrenOf (*panel))
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << child->getName();
        for (const auto& r : { panel->hoverStrip, panel->stampBox, panel->supportRow, panel->headerArea })
            EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0);
    }
    panel->setSize (200, 120);
    // The header needs only 12 + 72 = 84 of the 120 pixels and keeps its full height. The result
    // line normally starts at 200 or lower, so nothing is left for it.
    EXPECT_EQ (panel->resultLabel.getHeight(), 0) << "late items are squeezed to nothing first";
    EXPECT_EQ (panel->headerArea.getHeight(), 72);
}

TEST (VersionPanel, HeaderWithoutBrandShowsEmblemTitleBylineAndLogo)
{
    struct Case
    {
        const char* product;
        const char* byline;
        float titleHeight;
    };
    // One title short enough to be drawn large and one so long that its height has to give way:
    // 44.64 against 15.84 in the same header.
    const Case cases[] = { { "Q", "b", 44.64f },
                           { "An Extraordinarily Long Product Name That Goes On And On", "by Brannoch", 15.84f } };
    for (const auto& c : cases)
    {
        kittest::TestProduct unbranded (c.product, false, nullptr);
        auto config = productConfig (unbranded.facts);
        config.byline = c.byline;
        config.paintEmblem = nullptr;  // the default emblem stands in
        // Only the one-letter name has its terminator at index 1, so this test tells the two cases
        // apart and gives each its own fixture id.
        PanelFixture f (std::string ("PanelHeader") + (c.product[1] == 0 ? "Short" : "Long"), config);
        auto panel = f.make();
        EXPECT_EQ (panel->brandMark, nullptr);
        EXPECT_TRUE (panel->bylineLink.isVisible());
        EXPECT_TRUE (panel->titleHit.isVisible());
        EXPECT_FLOAT_EQ (panel->titleHeight, c.titleHeight);
        // The clickable title covers the left half of the content width: 266 of 532 pixels in a
        // panel 560 wide.
        EXPECT_EQ (panel->titleHit.getBounds(), juce::Rectangle<int> (14, 12, (panel->getWidth() - 28) / 2, 72));
        // A 66-pixel square centred in the 72-pixel header: 12 + (72 - 66) / 2 = 15. The title
        // then starts 10 pixels to its right, at 14 + 66 + 10 = 90.
        EXPECT_EQ (panel->emblemBox, juce::Rectangle<int> (14, 15, 66, 66));
        EXPECT_EQ (panel->titleX, 90);
        EXPECT_EQ (panel->bylineLink.getButtonText(), c.byline);
        EXPECT_EQ (panel->creditRows[0]->name.getText(), c.product);
        const auto image = render (*panel);
        keepForViewing (image, juce::String ("panel-unbranded-") + (c.product[1] == 0 ? "short" : "long"));
        // The sampled pixel is the middle of the emblem box: 14 + 33 = 47 across and 15 + 33 = 48
        // down.
        EXPECT_EQ (image.getPixelAt (47, 48).getARGB(), 0xffff8a3du) << "default emblem core";

        panel->titleHit.mouseUp (mouse (panel->titleHit, { 5, 5 }));
        panel->bylineLink.triggerClick();
        // A triggered click is posted as a message, so the byline's address is recorded only once
        // the loop runs. The joined text holds a single address, which proves that the press on
        // the title opened nothing.
        pump();
        EXPECT_EQ (f.opened.joinIntoString ("|"), "https://brannoch.com?utm_source&utm_medium=plugin")
            << "an unbranded product has no page for its title";
    }
}

// Brings a fresh panel into each state, then compares what it shows, what its link opens and what
// it paints. The result label and the download link share one place, so exactly one of them may be
// visible.
TEST (VersionPanel, ResultLineThroughTheStatesOfACheck)
{
    enum class State
    {
        noUpdateKnown,
        updateKnown,
        checkRunning,
        checkFailed,
        upToDate,
        failedAfterUpdateFound,
        developmentBuild
    };
    struct Case
    {
        State state;
        const char* name;
        const char* version;
        bool downloadShown;
        const char* line;  // the result label's text, or the download link's
        bool buttonEnabled;
        juce::uint32 lineColour;
    };
    const Case cases[] = {
        { State::noUpdateKnown, "none", "1.0.0", false, "", true, 0xff9a9aa4u },
        { State::updateKnown, "known", "1.0.0", true, "Update available: v2.0.0, download", true, 0xffff8a3du },
        { State::checkRunning, "running", "1.0.0", false, "Checking for updates", false, 0xff9a9aa4u },
        { State::checkFailed, "failed", "1.0.0", false, "Could not check (offline?)", true, 0xffb0b0b8u },
        { State::upToDate, "uptodate", "1.0.0", false, "Up to date", true, 0xff7be29au },
        { State::failedAfterUpdateFound, "failedafterfound", "1.0.0", true, "Update available: v1.4.0, download", true,
          0xffff8a3du },
        { State::developmentBuild, "development", "1.0.0-rc.1", true, "Latest release: v2.0.0, download", true,
          0xffff8a3du },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kittest::TestProduct product ("PanelStateProduct", false, &kittest::quorvelaBrand);
        PanelFixture f (std::string ("PanelState") + c.name, productConfig (product.facts), c.version);
        // Both states start from the same remembered release. Only the running version differs,
        // and a pre-release build words it as the latest release instead of an available update.
        // The release is stored before the panel is made, so the panel shows it without a check.
        if (c.state == State::updateKnown || c.state == State::developmentBuild)
            f.checks.remember ("2.0.0");
        auto panel = f.make();
        // Runs one check to its end. The panel disables its button as soon as a check starts and
        // enables it again with the result, so the enabled button marks the end of the wait. If
        // the wait runs out, the button check after the switch reports it.
        auto runToResult = [&] {
            const int before = f.checks.script.reads;
            panel->runCheck();
            f.checks.script.open();
            pumpUntil ([&] { return panel->checkButton.isEnabled(); });
            EXPECT_GE (f.checks.script.reads, before);
        };
        switch (c.state)
        {
            case State::checkRunning:
                // With the answer held back the check cannot finish, so the panel stays in its
                // running state while it is inspected and painted.
                f.checks.script.holdUntilOpened = true;
                panel->runCheck();
                pump();
                break;
            case State::checkFailed:
                f.checks.script.connects = false;
                runToResult();
                break;
            case State::upToDate:
                f.checks.script.body = makerAnswer ("1.0.0");
                runToResult();
                break;
            // Two checks in a row: the first finds 1.4.0, the second cannot connect. The failure
            // must not replace the release already found. Nothing may have been opened in between,
            // as finding a release is no reason to start a browser.
            case State::failedAfterUpdateFound:
                f.checks.script.body = makerAnswer ("1.4.0");
                runToResult();
                EXPECT_EQ (f.opened.size(), 0);
                f.checks.script.connects = false;
                runToResult();
                break;
            // The remaining states need no check: what was remembered before the panel was made,
            // or that nothing was, decides their line.
            default:
                break;
        }
        EXPECT_EQ (panel->downloadLink.isVisible(), c.downloadShown);
        EXPECT_EQ (panel->resultLabel.isVisible(), ! c.downloadShown);
        EXPECT_EQ (panel->checkButton.isEnabled(), c.buttonEnabled);
        if (c.downloadShown)
        {
            EXPECT_EQ (panel->downloadLink.getButtonText(), c.line);
            // The same bounds the layout test expects of the result label. With 3 credit rows the
            // top is 200 + 54 = 254.
            EXPECT_EQ (panel->downloadLink.getBounds(), juce::Rectangle<int> (14, 200 + 18 * panel->creditRows.size(),
                                                                              panel->getWidth() - 28, 20));
            EXPECT_EQ (panel->downloadLink.findColour (juce::HyperlinkButton::textColourId).getARGB(), c.lineColour);
            panel->downloadLink.triggerClick();
            pump();
            ASSERT_EQ (f.opened.size(), 1);
            EXPECT_TRUE (f.opened[0].startsWith ("https://brannoch.com/")) << f.opened[0];
            panel->downloadLink.setState (juce::Button::buttonNormal);  // end the click's flash
        }
        else
        {
            EXPECT_EQ (panel->resultLabel.getText(), c.line);
            EXPECT_EQ (panel->resultLabel.findColour (juce::Label::textColourId).getARGB(), c.lineColour);
        }
        EXPECT_EQ (panel->releaseNoteLabel.getText(), "Asks brannoch.com for the latest release.");

        // Sets by hand what the overlay would set, so the frame is painted too. The image starts
        // out transparent, so the colour at y = 3, above the header that begins at 12, must come
        // from the panel itself.
        panel->shownInOverlay = true;
        panel->closeButton.setVisible (true);
        const auto image = render (*panel, juce::Colours::transparentBlack);
        keepForViewing (image, juce::String ("panel-") + c.name);
        EXPECT_EQ (image.getPixelAt (panel->getWidth() / 2, 3).getARGB(), 0xff111119u) << "the overlay frame's ground";
        if (c.downloadShown)
        {
            // Smoothed glyph edges mix the text colour with the dark ground, so no fixed pixel is
            // sure to carry the pure colour. The brightest pixel in the link's area does. The
            // search starts from a default colour of brightness zero, which any lighter pixel
            // replaces.
            juce::Colour brightest;
            const auto area = panel->downloadLink.getBounds();
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                        brightest = image.getPixelAt (x, y);
            EXPECT_EQ (brightest.getARGB(), 0xffff8a3du) << juce::String::toHexString ((int) brightest.getARGB());
        }
        // Lets go of the answer held in the running case, so that its check is not left waiting
        // when the fixture is destroyed.
        f.checks.script.open();
    }
}

// Walks the visible links of a branded panel and compares three things for each: the address it
// carries, the address it opens and the address in the hover strip.
TEST (VersionPanel, EveryLinkOpensThroughThePanelAndShowsInTheHoverStrip)
{
    PanelFixture f ("PanelLinks");
    auto panel = f.make();
    std::vector<Panel::Link*> links;
    for (auto* child : childrenOf (*panel))
        if (auto* link = dynamic_cast<Panel::Link*> (child); link != nullptr && link->isVisible())
            links.push_back (link);
    ASSERT_GE (links.size(), 5u) << "credit links, product page, support";
    for (auto* link : links)
    {
        SCOPED_TRACE (link->getButtonText());
        // The address is shown in the strip at the bottom, so a tooltip would show it twice.
        EXPECT_TRUE (link->getTooltip().isEmpty());
        const auto address = link->getAddress().toString (true);
        // Emptied for each link, so the comparison below proves that one click opens one address,
        // and the right one.
        f.opened.clear();
        link->triggerClick();
        pump (20);
        EXPECT_EQ (f.opened, juce::StringArray (address));

        // The panel's own handler is called with an event that names the child, as when a panel
        // listens to the mouse events of its children. The handler has to go by the event's
        // component and not by the panel.
        panel->mouseEnter (mouse (*link, { 1, 1 }));
        EXPECT_EQ (panel->hoverText, address);
        panel->mouseExit (mouse (panel->distributionLabel, { 1, 1 }));
        EXPECT_EQ (panel->hoverText, address) << "only the hovered child clears the strip";
        panel->mouseExit (mouse (*link, { 1, 1 }));
        EXPECT_TRUE (panel->hoverText.isEmpty());
    }
    const auto supportAddress = panel->supportUrl.toString (true);
    EXPECT_EQ (supportAddress,
               "https://brannoch.com/feed-the-brannoch?utm_source=quorvela-amp&utm_medium=plugin&from=quorvela-amp"
               "&platform=linux&format=vst3");
    panel->mouseEnter (mouse (panel->supportArea, { 1, 1 }));
    EXPECT_EQ (panel->hoverText, supportAddress);
    // Moving straight onto a component without an address must clear the support address still
    // showing, even though no exit came first.
    panel->mouseEnter (mouse (panel->distributionLabel, { 1, 1 }));
    EXPECT_TRUE (panel->hoverText.isEmpty()) << "a label has no address";
    panel->mouseEnter (mouse (*panel->brandMark, { 1, 1 }));
    EXPECT_EQ (panel->hoverText, "https://brannoch.com/corvanel/guitar-amps/quorvela-amp");

    f.opened.clear();
    panel->supportArea.triggerClick();
    // The support click is delivered here, before the mark is pressed, which fixes the order of
    // the two addresses compared below.
    pump (20);
    auto& mark = *panel->brandMark;
    // Two releases of the mouse on the mark, one inside it and one 3 pixels left of its edge. The
    // page appears once in the list, so the release outside was ignored.
    mark.mouseUp (mouse (mark, { 60.0f, 10.0f }));
    mark.mouseUp (mouse (mark, { -3.0f, 10.0f }));
    const juce::String page ("https://brannoch.com/corvanel/guitar-amps/quorvela-amp");
    EXPECT_EQ (f.opened, (juce::StringArray { supportAddress, page }));

    // The credit links lead to the repository's tag and commit pages.
    juce::StringArray creditLinks;
    // A row may lack either link, which leaves a null pointer, so both are tested before use.
    for (auto* row : panel->creditRows)
        for (auto* link : { row->versionLink.get(), row->commitLink.get() })
            if (link != nullptr)
                creditLinks.add (link->getAddress().toString (true));
    EXPECT_TRUE (creditLinks.contains ("https://github.com/juce-framework/JUCE/releases/tag/"
                                       + juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf (" ", false, false)));
    EXPECT_EQ (panel->creditRows[0]->versionLink, nullptr) << "the maker service's product has no release page link";
}

TEST (VersionPanel, TableClicksCopyTheBuildStamp)
{
    PanelFixture f ("PanelCopy");
    auto panel = f.make();
    std::vector<std::function<void (int)>> menus;
    juce::StringArray menuItems;
    // Stands in for the real popup: it notes the item texts and keeps the callback, so the test
    // decides when the menu is answered, even after the panel is gone.
    panel->showMenu = [&] (juce::PopupMenu menu, std::function<void (int)> chosen) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            menuItems.add (it.getItem().text);
        menus.push_back (std::move (chosen));
    };
    // A rectangle includes its top left corner but not its bottom edge, so these two points test
    // the box exactly at its limits.
    const auto inside = panel->stampBox.getPosition().toFloat();
    const auto outside = panel->stampBox.getBottomLeft().toFloat();  // bottom edge is outside

    panel->mouseDown (mouse (*panel, outside, rightButton));
    panel->mouseDown (mouse (*panel, outside, leftButton));
    EXPECT_TRUE (menus.empty());
    EXPECT_TRUE (f.copies.isEmpty());

    panel->mouseDown (mouse (*panel, inside, leftButton));
    ASSERT_EQ (f.copies.size(), 1);
    EXPECT_EQ (f.copies[0], panel->stampText);
    EXPECT_TRUE (panel->copied);
    // The copied mark lasts 27 ticks. After 20 of them a second copy is made, and the mark must
    // survive 26 more and go out on the next. Had the count not restarted, it would have ended 7
    // ticks into the second run.
    for (int i = 0; i < 20; ++i)
        panel->tick();
    panel->mouseDown (mouse (*panel, inside, leftButton));  // a second copy restarts the count
    for (int i = 0; i < 26; ++i)
        panel->tick();
    EXPECT_TRUE (panel->copied);
    panel->tick();
    EXPECT_FALSE (panel->copied);

    // The right button only opens the menu. Two copies exist by now, and the third is made when
    // the menu is answered with 1, the id of its item.
    panel->mouseDown (mouse (*panel, inside, rightButton));
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menuItems, juce::StringArray ("Copy build stamp"));
    menus[0] (1);
    EXPECT_EQ (f.copies.size(), 3);

    // A press on a link inside the table is the link's own.
    auto* link = panel->creditRows[1]->versionLink.get();
    ASSERT_NE (link, nullptr);
    // The link lies inside the stamp box, but the event names the link as its component, so the
    // panel must leave the press alone.
    panel->mouseDown (mouse (*link, { 1, 1 }, leftButton));
    EXPECT_EQ (f.copies.size(), 3);

    // The stamp: one line per row, then the distribution, build and page lines.
    const auto lines = juce::StringArray::fromLines (panel->stampText);
    EXPECT_EQ (lines.size(), panel->creditRows.size() + 3);
    EXPECT_TRUE (lines[0].startsWith ("Quorvela Amp  ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("JUCE")) << lines[1];
    EXPECT_EQ (lines[lines.size() - 3], "Freeware");
    EXPECT_TRUE (lines[lines.size() - 2].startsWith (juce::String (juce::CharPointer_UTF8 ("VST3 \xc2\xb7 Linux "))));
    EXPECT_EQ (lines[lines.size() - 1], "https://brannoch.com/corvanel/guitar-amps/quorvela-amp");

    // The menu's answer after the panel is gone does nothing.
    panel->mouseDown (mouse (*panel, inside, rightButton));
    // The menu's callback outlives the panel here. It must notice that the panel is gone before
    // touching it, and the number of copies stays at 3.
    panel.reset();
    menus.back() (1);
    EXPECT_EQ (f.copies.size(), 3);
}

TEST (VersionPanel, ResultAfterThePanelIsGoneIsDropped)
{
    PanelFixture f ("PanelLate");
    // Has to be set before the check starts, otherwise the answer could arrive while the panel
    // still exists and the test would prove nothing.
    f.checks.script.holdUntilOpened = true;
    f.checks.script.body = makerAnswer ("3.0.0");
    auto panel = f.make();
    panel->runCheck();
    EXPECT_FALSE (panel->checkButton.isEnabled());
    panel.reset();
    f.checks.script.open();
    // Waits for the read itself first, so that the fixed pump after it only has to cover the
    // delivery of the result.
    ASSERT_TRUE (pumpUntil ([&] { return f.checks.script.reads > 0; }));
    pump (150);  // the delivery reaches a callback whose panel is gone
    // The release is kept by the checker and not by the panel that asked, so it survives the panel
    // and is there for the next one.
    EXPECT_TRUE (f.checks.checker->newerVersionKnown());

    // A new panel opens with the release that check found.
    auto next = f.make();
    EXPECT_TRUE (next->downloadLink.isVisible());
    EXPECT_EQ (next->downloadLink.getButtonText(), "Update available: v3.0.0, download");
}

TEST (VersionPanel, AutomaticCheckToggleWritesTheStore)
{
    PanelFixture f ("PanelToggle");
    auto panel = f.make();
    EXPECT_TRUE (panel->autoCheckToggle.getToggleState()) << "on by default";
    panel->autoCheckToggle.triggerClick();
    pump (20);
    EXPECT_FALSE (panel->autoCheckToggle.getToggleState());
    // Reads the file through a second object, so the value must have reached the disk and not just
    // the store in memory. The fallback is true, so a missing key would fail the check as well.
    juce::PropertiesFile::Options options;
    juce::PropertiesFile reread (f.checks.store->properties().getFile(), options);
    EXPECT_FALSE (reread.getBoolValue ("updateAutoCheck", true));
    EXPECT_EQ (f.make()->autoCheckToggle.getToggleState(), false);

    // Without a store the toggle starts off and stores nothing.
    f.checks.checker->request.openStore = [] { return (juce::PropertiesFile*) nullptr; };
    auto storeless = f.make();
    EXPECT_FALSE (storeless->autoCheckToggle.getToggleState());
    storeless->autoCheckToggle.triggerClick();
    pump (20);
    // This click turned the toggle on, so a write would have left true in the file. It still reads
    // false.
    EXPECT_FALSE (juce::PropertiesFile (f.checks.store->properties().getFile(), options).getBoolValue ("updateAutoCheck", true));
}

TEST (VersionPanel, ReleaseNoteNamesTheSourceUnlessTheProductHasItsOwn)
{
    struct Case
    {
        bool github;
        const char* own;  // null: the product's default text
        const char* note;
    };
    const Case cases[] = { { false, nullptr, "Asks brannoch.com for the latest release." },
                           { true, nullptr, "Asks GitHub for the latest release. Nothing is sent to us." },
                           { false, "Our own words.", "Our own words." } };
    int n = 0;
    for (const auto& c : cases)
    {
        kittest::TestProduct product ("PanelNoteProduct", false, &kittest::quorvelaBrand);
        auto config = productConfig (product.facts);
        if (c.own != nullptr)
            config.releaseNote = c.own;
        PanelFixture f ("PanelNote" + std::to_string (n++), config);
        // Turns the fixture's checker from the maker's service to a GitHub repository. This
        // happens before the panel is made, so the panel's texts and links are built from the new
        // source.
        if (c.github)
        {
            f.checks.checker->request.siteProduct = {};
            f.checks.checker->request.repository = "brannoch/quorvela";
        }
        auto panel = f.make();
        EXPECT_EQ (panel->releaseNoteLabel.getText(), c.note);
        // The toggle and the note explain the same thing, so they must share one tooltip whichever
        // source is used.
        EXPECT_EQ (panel->autoCheckToggle.getTooltip(), panel->releaseNoteLabel.getTooltip());
        EXPECT_EQ (panel->creditRows[0]->versionLink != nullptr, c.github) << "GitHub products link their own row";
    }
}
