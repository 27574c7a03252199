/*
 * Fills, lays out and paints the about panel, and runs its update check. The constructor turns the
 * config and the checker's request into child components, then fixes the size, which triggers the
 * first layout. A check goes from the button through the checker back to receive(), which picks
 * what the result row shows; that row is shared by a label and a download link, so each change of
 * visibility is followed by resized(). The layout stores rectangles that paint() and the mouse
 * handlers read later. A timer drives the pulse and ends the "copied" notice.
 */
#include "appkit/VersionBadge.h"

#include "appkit/AboutContent.h"
#include "appkit/BuildStamp.h"
#include "appkit/KitTexts.h"
#include "appkit/LinkOpener.h"
#include "appkit/TextHelpers.h"
#include "appkit/UpdateStore.h"

#include "face/FaceKit.h"

#include <cmath>

namespace corvanel::appkit
{
namespace
{
const juce::Colour grey (0xff9a9aa4u), dimGrey (0xff6f6f79u), noteGrey (0xff60606au), successGreen (0xff7be29au),
    failureGrey (0xffb0b0b8u), orange (0xffff8a3du);

// These texts serve both as translation keys and as the values releaseText() compares configured
// text with, so changing one also changes which configured texts count as the default. `{site}` is
// filled in by fillPlaceholders() after translation.
constexpr const char* githubNote = "Asks GitHub for the latest release. Nothing is sent to us.";
constexpr const char* siteNote = "Asks {site} for the latest release.";
constexpr const char* siteDetail = "The request goes to {site}, the maker's site, which sees your IP address and this "
                                   "product's name and version. Nothing else is sent, and the versions are compared "
                                   "here on your machine.";

juce::String githubDetail()
{
    // The host is taken with an explicit length, so it need not end in a null character.
    return juce::String ("The request goes to ") + juce::String (releaseServiceHost.data(), releaseServiceHost.size())
           + ", which sees your IP address and this product's name and version. Nothing reaches the maker, and the "
             "versions are compared here on your machine.";
}

void setUpLabel (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, colour);
}

void setUpCell (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    setUpLabel (label, text, VersionBadge::Panel::monoFont(), colour);
    // The default label border would take room from the column width. Mouse clicks are let through
    // so that a press on a plain cell reaches the panel's mouseDown(), which copies the stamp.
    label.setBorderSize ({});
    label.setInterceptsMouseClicks (false, false);
}

// Clamps negative sizes to zero, because the layout subtracts margins that can exceed a very small
// panel.
juce::Rectangle<int> rect (int x, int y, int w, int h) { return { x, y, std::max (0, w), std::max (0, h) }; }
} // namespace

// Also the font creditColumns() measures with, so cells and column widths must keep using the same
// one.
juce::Font VersionBadge::Panel::monoFont() { return { juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain }; }

juce::Font VersionBadge::Panel::titleFont (float height) const
{
    return typeface != nullptr ? dunmere::face::fontOf (typeface, height) : dunmere::face::brandFont (height);
}

// Does not call the base class, which would launch the button's own URL. `openUrl` is looked up at
// the click, so replacing it after construction takes effect; it must hold a callable.
void VersionBadge::Panel::Link::clicked() { panel.openUrl (getAddress()); }

void VersionBadge::Panel::TitleHit::mouseEnter (const juce::MouseEvent&)
{
    // The title is drawn by the panel, not by this component, so the panel has to repaint for the
    // hover colour to change.
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void VersionBadge::Panel::TitleHit::mouseExit (const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void VersionBadge::Panel::TitleHit::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even when the pointer has left it;
    // dragging off the title therefore cancels the click. An empty address makes the title inert.
    if (getLocalBounds().contains (e.getPosition()) && ! url.isEmpty() && onOpen)
        onOpen (url);
}

void VersionBadge::Panel::setUpLink (Link& link, const juce::String& text, const juce::String& address, const juce::Font& font,
                                     juce::Colour colour, bool underline)
{
    link.setButtonText (text);
    // The address goes into the Link's own field, which clicked() and the hover strip read; the
    // base button's URL is left unset.
    link.setAddress (address);
    link.setFont (font, underline, juce::Justification::centredLeft);
    link.setColour (juce::HyperlinkButton::textColourId, colour);
}

// The badge is held through a SafePointer because the panel can outlive it; the methods that reach
// the checker later test that pointer first. The order of the body matters: `cleanRelease` must be
// known before showRelease(), and columns and visible children before setSize().
VersionBadge::Panel::Panel (VersionBadge& b, Config cfg, const juce::String& formatName, juce::Typeface::Ptr tf)
    : badge (&b), config (std::move (cfg)), typeface (std::move (tf))
{
    auto& checker = b.getChecker();
    releasesPage = checker.releasesPageUrl();
    openUrl = [] (const juce::URL& url) { return openLink (url.toString (true)); };
    showMenu = [] (juce::PopupMenu menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), std::move (chosen));
    };
    copyText = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    titleHit.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleHit.onOpen = [this] (const juce::URL& url) { openUrl (url); };
    showSupport = config.supportLink.isNotEmpty();

    // The credit table.
    CreditTableSource source;
    source.product = config.product;
    source.currentVersion = checker.request.currentVersion;
    source.repository = checker.request.repository;
    source.usesMakerService = checker.usesMakerService();
    source.extraLabel = config.extraLabel;
    source.extraVersion = config.extraVersion;
    source.extraRevision = config.extraRevision;
    source.credits = config.credits;
    source.dirty = config.dirty;
    source.revision = config.revision;
    source.buildTime = config.buildTime;
    // The same cells feed the rows, the column widths and the copied stamp, so the three agree.
    const auto cells = creditCells (source);
    const juce::Colour commitLinkColour = brightenedBy (dimGrey, 1.35f);
    for (const auto& row : cells)
    {
        auto* holder = creditRows.add (new CreditRow());
        setUpCell (holder->name, row.name, row.productRow ? config.text : grey);
        addAndMakeVisible (holder->name);
        if (row.versionLink.isNotEmpty())
        {
            // Each row has either a link or a plain label in this column. The label that is not
            // used is never added as a child, and resized() picks the link whenever it exists.
            holder->versionLink = std::make_unique<Link> (*this);
            setUpLink (*holder->versionLink, row.version, row.versionLink, monoFont(), config.accentLight, false);
            holder->versionLink->changeWidthToFitText();
            addAndMakeVisible (*holder->versionLink);
        }
        else
        {
            setUpCell (holder->version, row.version, grey);
            addAndMakeVisible (holder->version);
        }
        setUpCell (holder->state, row.state, dimGrey);
        addAndMakeVisible (holder->state);
        if (row.commitLink.isNotEmpty())
        {
            holder->commitLink = std::make_unique<Link> (*this);
            setUpLink (*holder->commitLink, row.commit, row.commitLink, monoFont(), commitLinkColour, false);
            holder->commitLink->changeWidthToFitText();
            addAndMakeVisible (*holder->commitLink);
        }
        else
        {
            setUpCell (holder->commit, row.commit, dimGrey);
            addAndMakeVisible (holder->commit);
        }
        setUpCell (holder->time, row.time, dimGrey);
        addAndMakeVisible (holder->time);
    }
    cleanRelease = isCleanRelease (source.currentVersion);
    const auto columns = creditColumns (cells, monoFont());
    columnX = columns.x;
    columnWidth = columns.width;
    tableWidth = columns.tableWidth;

    setUpLabel (distributionLabel, config.distribution, monoFont(), grey);
    addAndMakeVisible (distributionLabel);
    juce::String pageText;
    if (config.productPage.isNotEmpty())
    {
        pageText = productPageText (config.productPage);
        setUpLink (productPageLink, pageText, config.productPage, monoFont(), config.accentLight, false);
        productPageLink.changeWidthToFitText();
        addAndMakeVisible (productPageLink);
    }
    BuildFacts facts;
    facts.osName = config.osName;
    facts.architecture = config.architecture;
    facts.buildAccount = config.buildAccount;
    setUpLabel (buildLabel, buildLineText (formatName, facts), monoFont(), grey);
    addAndMakeVisible (buildLabel);
    // Reads the two labels back, so it has to come after both are set up. The stamp is built once
    // here; later update checks do not change it.
    stampText = buildStampText (cells, distributionLabel.getText(), buildLabel.getText(), pageText);

    // Header.
    if (config.brand)
    {
        // The callback is copied into the lambda, which then needs nothing from the panel. An
        // empty callback falls back to the default emblem.
        auto paintEmblem = config.paintEmblem;
        brandMark = std::make_unique<chrome::BrandMark> (
            *config.brand, [paintEmblem] (juce::Graphics& g, juce::Rectangle<float> square, bool) {
                const auto c = square.getCentre();
                if (paintEmblem)
                    paintEmblem (g, c.x, c.y, square.getWidth());
                else
                    paintDefaultEmblem (g, c.x, c.y, square.getWidth());
            });
        brandMark->setTextColours (config.brandColour, config.productColour);
        brandMark->setHoverColours (config.brandColour, config.productHoverColour.value_or (orange));
        brandMark->openLink = [this] (const juce::URL& url) { openUrl (url); };
        addAndMakeVisible (*brandMark);
    }
    else
    {
        bylineLink.setButtonText (config.byline);
        // Without a maker site the byline leads to the product page.
        bylineLink.setAddress (config.makerSite.isNotEmpty() ? config.makerSite : config.productPage);
        bylineLink.setColour (juce::HyperlinkButton::textColourId, config.accentLight);
        bylineLink.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (bylineLink);
        titleHit.url = juce::URL (config.productPage);
        addAndMakeVisible (titleHit);
    }

    // Update section.
    checkButton.setButtonText (translate ("Check for updates"));
    checkButton.onClick = [this] { runCheck(); };
    addAndMakeVisible (checkButton);

    autoCheckToggle.setButtonText (translate ("Automatically, once a day"));
    // Without a store the box shows off; with a store that lacks the key it shows on. The state is
    // set without notification, so that opening the panel does not write the setting back through
    // writeAutoCheck().
    bool autoCheck = false;
    if (checker.request.openStore)
        if (auto* store = checker.request.openStore())
            autoCheck = store->getBoolValue (checker.request.autoCheckKey, true);
    autoCheckToggle.setToggleState (autoCheck, juce::dontSendNotification);
    autoCheckToggle.setColour (juce::ToggleButton::textColourId, grey);
    autoCheckToggle.setColour (juce::ToggleButton::tickColourId, config.accentLight);
    autoCheckToggle.setColour (juce::ToggleButton::tickDisabledColourId, grey.withAlpha (0.5f));
    autoCheckToggle.onClick = [this] { writeAutoCheck(); };
    addAndMakeVisible (autoCheckToggle);

    setUpLabel (resultLabel, {}, juce::Font (13.0f), grey);
    addAndMakeVisible (resultLabel);
    setUpLink (downloadLink, translate ("Download"), {}, juce::Font (13.0f), config.alert, true);
    // Added hidden: it shares one row with `resultLabel`, and showRelease() swaps the two.
    addChildComponent (downloadLink);

    if (showSupport)
    {
        if (config.supportQuestion.isNotEmpty())
        {
            // Only the exact default wording goes through translation; a custom question is shown
            // as configured.
            const auto question = config.supportQuestion == "Like the app?" ? translate ("Like the app?") : config.supportQuestion;
            setUpLabel (supportQuestionLabel, question, juce::Font (18.0f), grey);
            addAndMakeVisible (supportQuestionLabel);
        }
        const juce::URL base (config.supportLink);
        supportUrl = config.brand ? siteLinkFor (*config.brand, base, formatName)
                                  : siteLink (config.product, base, formatName);
        setUpLink (supportLinkButton, config.supportLabel, supportUrl.toString (true), juce::Font (18.0f, juce::Font::bold),
                   config.alert, false);
        supportLinkButton.changeWidthToFitText();
        addAndMakeVisible (supportLinkButton);
        // The area over the painted paw opens the same address as the text link beside it.
        supportArea.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        supportArea.onClick = [this] { openUrl (supportUrl); };
        addAndMakeVisible (supportArea);
    }

    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setTooltip (translate ("Close"));
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addChildComponent (closeButton);

    const auto disclaimer = config.disclaimer.trim();
    if (disclaimer.isNotEmpty())
    {
        setUpLabel (disclaimerLabel, disclaimer, juce::Font (13.0f), dimGrey);
        disclaimerLabel.setJustificationType (juce::Justification::topLeft);
        // A scale of 1 stops the label from squeezing the text sideways. Together with the empty
        // border this makes it wrap at the width that the height is measured for further down.
        disclaimerLabel.setMinimumHorizontalScale (1.0f);
        disclaimerLabel.setBorderSize ({});
        addAndMakeVisible (disclaimerLabel);
    }

    setUpLabel (releaseNoteLabel, releaseText (config.releaseNote, githubNote, siteNote), juce::Font (13.0f), noteGrey);
    // The temporary string lives until the end of this statement, so the raw pointer stays valid
    // for the whole call.
    const auto detail = releaseText (config.releaseDetail, githubDetail().toRawUTF8(), siteDetail);
    releaseNoteLabel.setTooltip (detail);
    autoCheckToggle.setTooltip (detail);
    addAndMakeVisible (releaseNoteLabel);

    // Shows a release found earlier without a new check. Only the version is read from the store,
    // so the link goes to the releases page. showRelease() runs the layout while the panel is
    // still 0 by 0, which resized() must cope with.
    if (checker.newerVersionKnown())
        if (auto* store = checker.request.openStore())
            showRelease (store->getValue (checker.request.lastSeenLatestKey), juce::URL (releasesPage));

    startTimer (1000 / 24);

    // Size.
    const int W = std::max (560, tableWidth + 48);
    if (disclaimer.isNotEmpty())
    {
        // Measures the wrapped text at the width the label will get, which is W - 28: 532 at the
        // minimum width, otherwise tableWidth + 48 - 28 = tableWidth + 20. The final 18 is the gap
        // above the text, so a text 45 high gives 45 + 13 + 18 = 76, of which the label gets 58.
        juce::GlyphArrangement glyphs;
        const float wrap = W == 560 ? 532.0f : (float) (tableWidth + 20);
        glyphs.addJustifiedText (juce::Font (13.0f), disclaimer, 0.0f, 0.0f, wrap, juce::Justification::topLeft, 0.0f);
        disclaimerHeight = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getHeight() + 13.0f) + 18;
    }
    // The 274 is the sum of the fixed amounts taken in resized(), plus its 24 of outer margin and
    // 18 of spare room that ends up above the support row. Three credit rows with support and no
    // disclaimer give 274 + 72 + 54 = 400. Changing a fixed height there means changing this
    // number too.
    setSize (W, 274 + (showSupport ? 72 : 0) + 18 * creditRows.size() + disclaimerHeight);

    // Link addresses show in the hover strip rather than as tooltips.
    for (auto* child : getChildren())
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child))
        {
            link->setTooltip ({});
            // Makes the panel's mouseEnter() and mouseExit() hear about the links. It also
            // delivers their presses to mouseDown(), which filters them out. Links added to the
            // panel after this loop would not be covered.
            link->addMouseListener (this, false);
        }
    if (brandMark != nullptr)
        brandMark->addMouseListener (this, false);
    else
        titleHit.addMouseListener (this, false);
    if (showSupport)
        supportArea.addMouseListener (this, false);
}

VersionBadge::Panel::~Panel() { stopTimer(); }

juce::String VersionBadge::Panel::releaseText (const juce::String& text, const char* githubDefault,
                                               const char* siteTemplate) const
{
    // Text that differs from the built-in GitHub wording is returned untouched. The default is
    // translated, or replaced by the site wording when the checker asks the maker's service.
    const auto defaultText = juce::String::fromUTF8 (githubDefault);
    if (badge != nullptr && badge->getChecker().usesMakerService() && text == defaultText)
        return fillPlaceholders (translate (siteTemplate), { { "site", badge->getChecker().sourceHost() } });
    return text == defaultText ? translate (githubDefault) : text;
}

void VersionBadge::Panel::runCheck()
{
    // Disabled until receive() runs, so a second click cannot start an overlapping check. Once the
    // badge is gone there is no checker to ask and the button stays disabled.
    checkButton.setEnabled (false);
    if (badge == nullptr)
        return;
    resultLabel.setColour (juce::Label::textColourId, grey);
    resultLabel.setText (translate ("Checking for updates"), juce::dontSendNotification);
    downloadLink.setVisible (false);
    resultLabel.setVisible (true);
    resized();
    // The answer can arrive after the panel has been closed; the weak pointer then drops it.
    juce::Component::SafePointer<Panel> weak (this);
    badge->getChecker().check ([weak] (UpdateChecker::Result result) {
        if (weak != nullptr)
            weak->receive (result);
    });
}

void VersionBadge::Panel::receive (const UpdateChecker::Result& result)
{
    checkButton.setEnabled (true);
    // The badge marks a known newer release, which this answer may have changed.
    if (badge != nullptr)
        badge->repaint();
    if (result.ok && ! result.updateAvailable)
    {
        // Forgets the earlier release, so that a later failed check reports the failure instead of
        // offering that release again.
        latestVersion = {};
        resultLabel.setColour (juce::Label::textColourId, successGreen);
        resultLabel.setText (translate ("Up to date"), juce::dontSendNotification);
        resultLabel.setVisible (true);
        resized();
    }
    else if (result.ok)
    {
        showRelease (result.latest, juce::URL (result.url.isNotEmpty() ? result.url : releasesPage));
    }
    else if (latestVersion.isEmpty())
    {
        resultLabel.setColour (juce::Label::textColourId, failureGrey);
        resultLabel.setText (translate ("Could not check (offline?)"), juce::dontSendNotification);
        resultLabel.setVisible (true);
        resized();
    }
    else
    {
        // A failed check does not discard what is known: runCheck() hid the link, and this brings
        // it back. With 1.4.0 known, a check made offline ends with the 1.4.0 link showing again.
        showRelease (latestVersion, latestUrl);
    }
}

void VersionBadge::Panel::showRelease (const juce::String& version, const juce::URL& url)
{
    resultLabel.setVisible (false);
    // A build whose own version is not a clean release is not told that this is an update, only
    // which release is the latest.
    const char* form = cleanRelease ? "Update available: v{version}, download" : "Latest release: v{version}, download";
    downloadLink.setButtonText (fillPlaceholders (translate (form), { { "version", version } }));
    latestVersion = version;
    // After a failed check receive() passes `latestVersion` and `latestUrl` themselves as
    // arguments. The URL is copied into a temporary first, so `url` still holds its value when it
    // is read on the next line.
    latestUrl = juce::URL (url);
    downloadLink.setAddress (url.toString (true));
    downloadLink.setTooltip ({});
    downloadLink.setVisible (true);
    resized();
}

void VersionBadge::Panel::writeAutoCheck()
{
    if (badge == nullptr)
        return;
    const auto& request = badge->getChecker().request;
    if (! request.openStore)
        return;
    auto* store = request.openStore();
    if (store == nullptr)
        return;
    const bool on = autoCheckToggle.getToggleState();
    // Other processes of the product share the file: merge under its lock.
    editSharedProperties (*store, [&] (juce::PropertiesFile& file) { file.setValue (request.autoCheckKey, on); });
}

void VersionBadge::Panel::tick()
{
    // Counts down only while a notice is showing and clears it once, on the step from 1 to 0.
    if (copiedTicks > 0 && --copiedTicks == 0)
    {
        copied = false;
        repaint();
    }
    // The angle is wrapped to keep it small. One pulse takes 6.283 / 0.14, about 45 ticks, or a
    // little under two seconds.
    pulseAngle += 0.14f;
    if (pulseAngle > juce::MathConstants<float>::twoPi)
        pulseAngle -= juce::MathConstants<float>::twoPi;
    if (supportLinkButton.isVisible())
    {
        // Maps the sine from -1..1 to 0.86..1.0; at sine 0 the level is 0.93. paint() uses the
        // same range for the paw, so text and paw pulse together.
        const float level = (std::sin (pulseAngle) * 0.5f + 0.5f) * 0.14f + 0.86f;
        supportLinkButton.setColour (juce::HyperlinkButton::textColourId, config.alert.withMultipliedBrightness (level));
        repaint (supportRow);
    }
}

void VersionBadge::Panel::copyStamp()
{
    if (copyText)
        copyText (stampText);
    copied = true;
    // 27 ticks of 41 ms are about 1.1 seconds. Copying again while the notice shows restarts the
    // count.
    copiedTicks = 27;
    repaint();
}

void VersionBadge::Panel::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the links arrive here too, with positions relative to the link; testing those
    // against `stampBox` would copy the stamp by mistake.
    if (e.eventComponent != this || ! stampBox.contains (e.getPosition()))
        return;
    if (! e.mods.isPopupMenu())
    {
        copyStamp();
        return;
    }
    juce::PopupMenu menu;
    menu.addItem (1, translate ("Copy build stamp"));
    // The menu is asynchronous and may be answered after the panel is gone. Dismissing it yields
    // 0, which does nothing.
    juce::Component::SafePointer<Panel> weak (this);
    if (showMenu)
        showMenu (std::move (menu), [weak] (int chosen) {
            if (weak != nullptr && chosen == 1)
                weak->copyStamp();
        });
}

void VersionBadge::Panel::mouseEnter (const juce::MouseEvent& e)
{
    // Kept for comparison in mouseExit() and not dereferenced there.
    hoveredComponent = e.eventComponent;
    juce::String text;
    if (auto* link = dynamic_cast<Link*> (e.eventComponent))
        text = link->getAddress().toString (true);
    else if (e.eventComponent == &titleHit)
        text = titleHit.url.toString (true);
    else if (brandMark != nullptr && e.eventComponent == brandMark.get())
        text = brandMark->link();
    else if (e.eventComponent == &supportArea)
        text = supportUrl.toString (true);
    if (text != hoverText)
    {
        hoverText = text;
        repaint (hoverStrip);
    }
}

void VersionBadge::Panel::mouseExit (const juce::MouseEvent& e)
{
    // When the pointer moves straight to another component, an exit that arrives after the new
    // enter must not wipe the new text.
    if (e.eventComponent != hoveredComponent)
        return;
    hoverText = {};
    hoveredComponent = nullptr;
    repaint (hoverStrip);
}

void VersionBadge::Panel::resized()
{
    const int W = getWidth(), H = getHeight();
    // R is the height still to be given out. Each take() returns at most what is left, so in a
    // panel that is too short the later sections shrink to zero instead of overlapping the strip.
    int R = std::max (0, H - 24);
    const int C = std::max (0, W - 28);
    auto take = [&R] (int want) {
        const int t = std::min (R, want);
        R -= t;
        return t;
    };

    // The strip lies at the bottom but is taken first, so it and the header keep their room when
    // height runs out.
    const int s = take (18);
    hoverStrip = rect (14, H > 24 ? H - 6 - s : 18 - s, C, s);
    const int stripGap = take (6);
    const int h = take (72);
    headerArea = rect (14, 12, C, h);

    const int cw = std::min (std::max (0, W - 16), 26), ch = std::min (std::max (0, H - 16), 26);
    closeBox = rect ((W > 16 ? W - 8 : 8) - cw, 8, cw, ch);
    closeButton.setBounds (closeBox);

    // The header is split into halves: emblem and title on the left, logo and byline on the right.
    // At W = 560, C is 532 and L is 266, so the title starts at 90 with T = 180, and the byline
    // starts at 356 with B = 190.
    const int L = C / 2;
    const int e = std::min (L, 66);
    emblemBox = { 14 + (e - 66) / 2, 12 + (h - 66) / 2, 66, 66 };
    const int g = std::min (L - e, 10);
    titleX = 14 + e + g;
    const int T = L - e - g - 10;
    const int f = std::min (C - L, 66);
    logoBox = { 14 + L + (f - 66) / 2, 12 + (h - 66) / 2, 66, 66 };
    const int k = std::min (C - L - f, 10);
    const int xB = 14 + L + f + k, B = C - L - f - k;

    // Both names are measured at height 36 and scaled in proportion, and the smaller result serves
    // both so that they match. A product name 200 wide with T = 180 gives 180 * 36 / 200 = 32.4.
    // The limits keep extreme names within a fixed range.
    const auto font36 = titleFont (36.0f);
    const float s1 = (float) std::max (1, T) * 36.0f / std::max (1.0f, textWidth (font36, config.product));
    const float s2 = (float) std::max (1, B - 10) * 36.0f / std::max (1.0f, textWidth (font36, config.byline));
    titleHeight = juce::jlimit (15.84f, 44.64f, std::min (s1, s2));
    const int t = (int) titleHeight;
    bylineLink.setFont (titleFont (titleHeight), false, juce::Justification::centredLeft);
    bylineLink.setBounds (rect (xB, 12 + (h - (t + 10)) / 2, B, t + 10));
    titleHit.setBounds (rect (14, 12, L, h));

    if (brandMark != nullptr)
    {
        const int P = (int) std::ceil (brandMark->leftInset());
        const int A = C - cw;
        int n = 24;
        // Searches downwards for the tallest mark that fits beside the close button; 24 is used
        // when none does.
        for (int candidate = 77; candidate >= 25; --candidate)
            if (brandMark->widthForHeight ((float) candidate) <= (float) A)
            {
                n = candidate;
                break;
            }
        const int J = (int) brandMark->widthForHeight ((float) n);
        // Centres the mark on the panel but keeps it clear of the close button. At W = 560 a mark
        // 300 wide starts at 280 - 150 = 130, while one 500 wide would start at 30 and is held at
        // 14 + 532 - 26 - 500 = 20.
        const int contentX = std::max (14, std::min (14 + C - cw - J, 14 + L - J / 2));
        // Starts P further left and is wider by the same amount, so the right edge stays at
        // contentX + J.
        brandMark->setBounds (rect (contentX - P, 12 + h / 2 - n / 2, J + P, n));
    }

    const int y0 = 12 + h + take (8);
    rowsTop = y0 + take (5);
    int y = rowsTop;
    for (auto* row : creditRows)
    {
        const int r = take (18);
        juce::Component* cellsOfRow[] = { &row->name,
                                          row->versionLink != nullptr ? (juce::Component*) row->versionLink.get() : &row->version,
                                          &row->state,
                                          row->commitLink != nullptr ? (juce::Component*) row->commitLink.get() : &row->commit,
                                          &row->time };
        for (int i = 0; i < 5; ++i)
            cellsOfRow[i]->setBounds (rect (24 + columnX[(size_t) i], y, columnWidth[(size_t) i], r));
        y += r;
    }
    y += take (5);
    stampBox = rect (8, y0, W - 16, y - y0);

    y += take (6);
    int lh = take (18);
    int pw = 0;
    // Components start out invisible, so visibility here tells whether the constructor added the
    // link. The distribution text gets the width the link leaves.
    if (productPageLink.isVisible())
    {
        pw = std::min (C, (int) textWidth (monoFont(), productPageLink.getButtonText()) + 10);
        productPageLink.setBounds (rect ((W > 28 ? W - 14 : 14) - pw, y, pw, lh));
    }
    distributionLabel.setBounds (rect (14, y, C - pw, lh));
    y += lh;
    lh = take (18);
    buildLabel.setBounds (rect (14, y, C, lh));
    y += lh;

    y += take (8);
    const int rh = take (26);
    const int b = std::min (C, 220);
    checkButton.setBounds (rect (14, y, b, rh));
    const int buttonGap = std::min (C - b, 14);
    autoCheckToggle.setBounds (rect (14 + b + buttonGap, y, C - b - buttonGap, rh));
    y += rh;

    y += take (2);
    lh = take (18);
    releaseNoteLabel.setBounds (rect (14, y, C, lh));
    y += lh;
    y += take (2);
    // Only the visible one of the two gets this row, which is why a swap must be followed by a new
    // layout.
    lh = take (20);
    (downloadLink.isVisible() ? (juce::Component&) downloadLink : (juce::Component&) resultLabel).setBounds (rect (14, y, C, lh));
    y += lh;

    if (disclaimerLabel.isVisible())
    {
        const int d = take (disclaimerHeight);
        // F is the lower edge, 12 above the hover strip at full size. The text is anchored to it
        // from below, and the 18 included in `d` stays free above the text.
        const int F = 12 + std::max (0, H - 24) - s - stripGap;
        disclaimerLabel.setBounds (rect (14, F + 18 - d, C, d - 18));
    }

    if (supportLinkButton.isVisible())
    {
        // The row sits at the end of the remaining height. At the natural size R is 90, so the row
        // takes 72 and the other 18 become the gap above it.
        const int q = std::min (R, 72);
        const int rowY = y + R - q;
        R -= q;
        supportRow = rect (14, rowY, C, q);
        int x1 = 14, rest = C;
        if (supportQuestionLabel.isVisible())
        {
            const int u = std::min (C, (int) (textWidth (juce::Font (18.0f), supportQuestionLabel.getText()) + 16.0f));
            supportQuestionLabel.setBounds (rect (14, rowY, u, q));
            x1 = 14 + u;
            rest = C - u;
        }
        // The paw is centred in a slot 102 wide. With a question 150 wide the slot starts at 164,
        // the paw at 164 + 34 = 198 and the link at 164 + 102 + 16 = 282.
        const int v = std::min (rest, 102);
        pawBox = { x1 + (v - 34) / 2, rowY + (q - 34) / 2, 34, 34 };
        supportArea.setBounds (rect (x1, rowY, v, q));
        const int linkWidth = (int) (textWidth (juce::Font (18.0f, juce::Font::bold), config.supportLabel) + 10.0f);
        supportLinkButton.setBounds (rect (x1 + v + 16, rowY, std::min (std::max (0, rest - v - 16), linkWidth), q));
    }
}

void VersionBadge::Panel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // Outside the overlay no background is filled here; that is left to whatever holds the panel.
    // The frame is inset by 1 so that its outline is not cut off at the edge.
    if (shownInOverlay)
    {
        const juce::Rectangle<float> frame (1.0f, 1.0f, (float) std::max (0, W - 2), (float) std::max (0, H - 2));
        g.setColour (config.background);
        g.fillRoundedRectangle (frame, 8.0f);
        g.setColour (config.accent.withAlpha (0.35f));
        g.drawRoundedRectangle (frame, 8.0f, 1.0f);
    }

    if (brandMark == nullptr)
    {
        const float size = (float) emblemBox.getHeight();
        const float cx = (float) (emblemBox.getX() + emblemBox.getWidth() / 2);
        const float cy = (float) (headerArea.getY() + headerArea.getHeight() / 2);
        if (config.paintEmblem)
            config.paintEmblem (g, cx, cy, size);
        else
            paintDefaultEmblem (g, cx, cy, size);

        const auto font = titleFont (titleHeight);
        g.setFont (font);
        g.setColour (titleHit.isMouseOver() ? brightenedBy (config.text, 1.35f) : config.text);
        // Centres the text on the emblem by its ascent and descent, rounded to a whole pixel. With
        // cy = 48, ascent 28 and descent 8 the baseline is 48 + 10 = 58.
        const int baseline = (int) std::floor (cy + (font.getAscent() - font.getDescent()) / 2.0f + 0.5f);
        g.drawSingleLineText (config.product, titleX, baseline, juce::Justification::left);

        if (logoBox.getWidth() > 0 && logoBox.getHeight() > 0)
        {
            const float lx = (float) (logoBox.getX() + logoBox.getWidth() / 2);
            if (config.paintLogo)
                config.paintLogo (g, lx, cy, size);
            else if (const auto logo = dunmere::face::makerLogo())
            {
                const float side = 0.94f * size;
                logo->drawWithin (g, { lx - side / 2, cy - side / 2, side, side }, juce::RectanglePlacement::centred, 1.0f);
            }
        }
    }

    if (closeButton.isVisible())
    {
        const auto box = closeBox.toFloat();
        const float i = 0.3f * box.getWidth();
        const juce::Rectangle<float> cross (box.getX() + i, box.getY() + i, std::max (0.0f, box.getWidth() - 2 * i),
                                            std::max (0.0f, box.getHeight() - 2 * i));
        g.setColour (config.text.withAlpha (closeButton.isOver() ? 1.0f : 0.55f));
        g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.6f);
        g.drawLine ({ cross.getTopRight(), cross.getBottomLeft() }, 1.6f);
    }

    const auto box = stampBox.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (config.accent.withAlpha (0.16f));
    // Starts at 1 so that lines fall between rows, not above the first. The step must equal the
    // row height used in resized().
    for (int i = 1; i < creditRows.size(); ++i)
        g.drawHorizontalLine (rowsTop + 18 * i, box.getX() + 6.0f, box.getRight() - 6.0f);
    g.setColour (config.accent.withAlpha (0.28f));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);

    // Without a support link `pawBox` stays empty and the paw is skipped.
    if (pawBox.getWidth() > 0 && pawBox.getHeight() > 0)
    {
        // Follows the pulse from 0 to 1; hovering adds 0.45, capped at 1.
        const float p = std::min (1.0f, std::sin (pulseAngle) * 0.5f + 0.5f + (supportArea.isOver() ? 0.45f : 0.0f));
        const auto paw = pawBox.toFloat();
        const float h = paw.getHeight(), m = h / 40.0f;
        const auto centre = paw.getCentre();
        g.setColour (config.alert.withAlpha (p * 0.1f + 0.06f));
        // The outer glow is 34 + 2 * 18.7 = 71.4 high, just inside the 72 of the support row.
        // tick() repaints only that row, so a larger glow would leave parts that are not
        // refreshed.
        g.fillEllipse (paw.expanded (0.55f * h));
        g.setColour (config.alert.withAlpha (p * 0.14f + 0.1f));
        g.fillEllipse (paw.expanded (0.22f * h));
        g.setColour (config.alert.withMultipliedBrightness (p * 0.14f + 0.86f));
        struct Shape
        {
            juce::Rectangle<float> ellipse;
            float angle, dx, dy;
        };
        // The shapes are given in units of a 40-high paw, so m is 34 / 40 = 0.85. Each ellipse is
        // centred on the origin, which lets the rotation turn it in place before it is moved.
        const juce::Rectangle<float> toe (-3.3f, -4.7f, 6.6f, 9.4f);
        const Shape shapes[] = { { { -9.5f, -7.0f, 19.0f, 14.0f }, 0.0f, 0.0f, 6.0f },
                                 { toe, -0.55f, -11.0f, -5.0f },
                                 { toe, 0.55f, 11.0f, -5.0f },
                                 { toe, -0.18f, -4.4f, -10.4f },
                                 { toe, 0.18f, 4.4f, -10.4f } };
        for (const auto& shape : shapes)
        {
            juce::Path path;
            path.addEllipse (shape.ellipse);
            // The offsets are multiplied by m by hand because the translation comes after the
            // scaling: the left toe moves by -11 * 0.85 = -9.35.
            g.fillPath (path, juce::AffineTransform::rotation (shape.angle)
                                  .scaled (m)
                                  .translated (centre.x + shape.dx * m, centre.y + shape.dy * m));
        }
    }

    if (copied)
    {
        g.setColour (config.alert);
        g.setFont (juce::Font (13.0f));
        g.drawText (translate ("copied"),
                    juce::Rectangle<int> (stampBox.getX() + 10, stampBox.getY() + 4, std::max (0, stampBox.getWidth() - 20),
                                          std::max (0, stampBox.getHeight() - 8)),
                    juce::Justification::bottomRight, false);
    }

    if (hoverText.isNotEmpty())
    {
        g.setColour (config.text.withAlpha (0.62f));
        g.setFont (monoFont());
        g.drawText (hoverText, hoverStrip, juce::Justification::centredLeft, true);
    }
}
} // namespace corvanel::appkit
