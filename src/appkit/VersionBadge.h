#pragma once

#include "appkit/AboutConfig.h"
#include "appkit/BrandMark.h"
#include "appkit/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace corvanel::appkit
{
// The console's two-row version label: version (with an orange dot when a newer release is
// known) over the plug-in format. A click opens the about and version panel in a call-out box;
// `showAbout` opens it over a parent that it dims.
class VersionBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    using Config = AboutConfig;
    class Panel;
    class AboutOverlay;

    // The checker is not owned and must outlive the badge.
    VersionBadge (UpdateChecker& checker, Config config, const juce::String& formatName);
    ~VersionBadge() override;

    void setPanelTypeface (juce::Typeface::Ptr typeface) { panelTypeface = std::move (typeface); }

    // Opens the panel as an overlay over `parent` (the badge's top-level component when null).
    void showAbout (juce::Component* parent);

    UpdateChecker& getChecker() const noexcept { return checker; }
    const Config& getConfig() const noexcept { return config; }
    const juce::String& getFormatName() const noexcept { return formatName; }
    AboutOverlay* getOverlay() const noexcept { return overlay.get(); }

    // Puts a panel into a call-out box pointing at `area` (in `parent`, or on the screen when
    // null). Tests replace it so that no window opens.
    std::function<void (std::unique_ptr<Panel>, juce::Rectangle<int> area, juce::Component* parent)> launchCallOut;
    // What launchCallOut does unless replaced: the framework's call-out box, with a panel too
    // big for the room it opens in (the parent, or the screen's work area) shown smaller, whole.
    static juce::CallOutBox& showInCallOutBox (std::unique_ptr<Panel>, juce::Rectangle<int> area, juce::Component* parent);

    // Where a click's call-out box opens; unset: the badge's top-level component.
    juce::Component::SafePointer<juce::Component> callOutHost;

    // Made for every opening; tests set up what a new panel opens links with.
    std::function<void (Panel&)> onPanelMade;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    std::unique_ptr<Panel> makePanel();
    void openInCallOut();

    UpdateChecker& checker;
    Config config;
    juce::String formatName;
    juce::Typeface::Ptr panelTypeface;
    std::unique_ptr<AboutOverlay> overlay;
};

// The about and version panel.
class VersionBadge::Panel : public juce::Component, private juce::Timer
{
public:
    Panel (VersionBadge& badge, Config config, const juce::String& formatName, juce::Typeface::Ptr typeface);
    ~Panel() override;

    // A link button that opens its address through the panel, never through a shell. It keeps
    // the address itself: the framework's URL assignment copies empty memory blocks unsafely.
    class Link : public juce::HyperlinkButton
    {
    public:
        explicit Link (Panel& owner) : panel (owner) {}
        void setAddress (const juce::String& text) { address = text; }
        juce::URL getAddress() const { return juce::URL (address); }
        void clicked() override;

    private:
        Panel& panel;
        juce::String address;
    };

    // The clickable area over the painted title.
    class TitleHit : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        juce::URL url;
        std::function<void (const juce::URL&)> onOpen;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    // A button its owner draws.
    class BareButton : public juce::Button
    {
    public:
        BareButton() : juce::Button ({}) {}
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    struct CreditRow
    {
        juce::Label name, version, state, commit, time;
        std::unique_ptr<Link> versionLink, commitLink;
    };

    void runCheck();
    void showRelease (const juce::String& version, const juce::URL& url);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Copies the build stamp to the clipboard and shows "copied" for a while.
    void copyStamp();
    // One timer tick (24 per second).
    void tick();

    // Every address the panel opens goes through here; by default the kit's link opener.
    std::function<bool (const juce::URL&)> openUrl;
    // How the credit table's menu is shown and the stamp copied (tests replace them).
    std::function<void (juce::PopupMenu, std::function<void (int)>)> showMenu;
    std::function<void (const juce::String&)> copyText;
    std::function<void()> onClose;
    bool shownInOverlay = false;

    // What the panel shows and where; read by tests and by the painting.
    juce::Component::SafePointer<VersionBadge> badge;
    Config config;
    juce::String releasesPage, latestVersion;
    juce::URL latestUrl;
    juce::Typeface::Ptr typeface;
    juce::String stampText;
    juce::Rectangle<int> stampBox;
    bool copied = false;
    int copiedTicks = 0;
    float pulseAngle = 0;
    juce::Rectangle<int> supportRow;
    int rowsTop = 0;
    juce::Rectangle<int> headerArea, emblemBox, logoBox;
    int titleX = 0;
    float titleHeight = 34;
    juce::Rectangle<int> pawBox;
    juce::OwnedArray<CreditRow> creditRows;
    std::array<int, 5> columnX {}, columnWidth {};
    int tableWidth = 0;
    TitleHit titleHit;
    std::unique_ptr<chrome::BrandMark> brandMark;
    juce::Label resultLabel, releaseNoteLabel, distributionLabel, buildLabel, supportQuestionLabel, disclaimerLabel;
    Link bylineLink { *this }, downloadLink { *this }, supportLinkButton { *this }, productPageLink { *this };
    BareButton supportArea, closeButton;
    juce::Rectangle<int> closeBox;
    bool cleanRelease = true;
    juce::URL supportUrl;
    juce::String hoverText;
    juce::Component* hoveredComponent = nullptr;
    juce::Rectangle<int> hoverStrip;
    juce::ToggleButton autoCheckToggle;
    juce::TextButton checkButton;
    bool showSupport = false;
    int disclaimerHeight = 0;  // D of the size rule

    // The fonts the panel sets its texts in.
    static juce::Font monoFont();
    juce::Font titleFont (float height) const;

private:
    void timerCallback() override { tick(); }
    void receive (const UpdateChecker::Result&);
    void writeAutoCheck();
    juce::String releaseText (const juce::String& text, const char* githubDefault, const char* siteTemplate) const;
    void setUpLink (Link&, const juce::String& text, const juce::String& address, const juce::Font&, juce::Colour, bool underline);
    juce::Rectangle<int> hoverRectangle() const { return hoverStrip; }
    int creditRowCount() const { return creditRows.size(); }
};

// Dims the component it covers and keeps the panel centred over it; Escape or a click on the
// dimmed area asks to close.
class VersionBadge::AboutOverlay : public juce::Component, private juce::ComponentListener
{
public:
    AboutOverlay (std::unique_ptr<Panel> panel, juce::Component& target);
    ~AboutOverlay() override;

    Panel& getPanel() const noexcept { return *panel; }
    std::function<void()> dismiss;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void centrePanel();

    static constexpr int fitMargin = 8;
    bool centring = false;
    std::unique_ptr<Panel> panel;
    juce::Component::SafePointer<juce::Component> target;
};
} // namespace corvanel::appkit
