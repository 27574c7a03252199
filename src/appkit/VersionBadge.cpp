/*
 * Draws the version and format as a small clickable label, with a dot beside the version while the
 * update store holds a newer one. A click builds a panel and shows it in a call-out box;
 * showAbout() lays a dimming overlay with such a panel over the parent, or falls back to the
 * call-out when there is no parent to cover. Both ways shrink a panel that is too large for its
 * space. The badge owns the overlay, and closing it goes through the message queue.
 */
#include "appkit/VersionBadge.h"

#include "appkit/BuildStamp.h"
#include "appkit/TextHelpers.h"

namespace corvanel::appkit
{
VersionBadge::VersionBadge (UpdateChecker& c, Config cfg, const juce::String& format)
    : checker (c), config (std::move (cfg)), formatName (format)
{
    if (config.brand && config.product.isEmpty())
    {
        const auto name = typographicApostrophes (config.brand->displayName);
        config.product = juce::String::fromUTF8 (name.data(), (int) name.size());
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (fillPlaceholders (translate ("{product} {version} ({format}). Click for updates"),
                                  { { "product", config.product },
                                    { "version", versionText (checker.request.currentVersion) },
                                    { "format", formatName } }));
    // The box is not a child of the badge and would not inherit its look, so the look is set on it
    // explicitly.
    launchCallOut = [this] (std::unique_ptr<Panel> panel, juce::Rectangle<int> area, juce::Component* parent) {
        showInCallOutBox (std::move (panel), area, parent).setLookAndFeel (&getLookAndFeel());
    };
}

namespace
{
// Holds a component shown smaller than its own size.
class ScaledContent final : public juce::Component
{
public:
    ScaledContent (std::unique_ptr<juce::Component> c, float k) : content (std::move (c))
    {
        addAndMakeVisible (*content);
        content->setTransform (juce::AffineTransform::scale (k));
        // A child's transform does not change its parent's size, so the scaled size is set here
        // for the box to fit around: 400 by 300 at 0.5 gives 200 by 150.
        setSize (juce::roundToInt ((float) content->getWidth() * k), juce::roundToInt ((float) content->getHeight() * k));
    }

private:
    std::unique_ptr<juce::Component> content;
};
} // namespace

juce::CallOutBox& VersionBadge::showInCallOutBox (std::unique_ptr<Panel> panel, juce::Rectangle<int> area, juce::Component* parent)
{
    juce::Rectangle<int> room;
    if (parent != nullptr)
        room = parent->getLocalBounds();
    else if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area))
        room = display->userArea;
    // The box's frame and arrow take this much on every side.
    constexpr float frame = 32.0f;
    const float pw = (float) panel->getWidth(), ph = (float) panel->getHeight();
    // The tighter direction decides: a 400 by 600 panel in a 464 by 364 room gives min (1,
    // 400/400, 300/600) = 0.5. An unknown room or an empty panel keeps scale 1, which also avoids
    // dividing by zero.
    const float k = room.isEmpty() || pw < 1 || ph < 1
                        ? 1.0f
                        : juce::jmin (1.0f, ((float) room.getWidth() - 2 * frame) / pw, ((float) room.getHeight() - 2 * frame) / ph);
    if (k >= 1.0f)
        return juce::CallOutBox::launchAsynchronously (std::move (panel), area, parent);
    // A room narrower than the two frames makes k negative; the floor of 0.1 keeps the scale
    // valid.
    return juce::CallOutBox::launchAsynchronously (std::make_unique<ScaledContent> (std::move (panel), juce::jmax (0.1f, k)), area, parent);
}

// The overlay's panel was built with a reference to this badge, so it is deleted while the badge's
// members still exist.
VersionBadge::~VersionBadge() { overlay.reset(); }

void VersionBadge::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float h1 = std::min (bounds.getHeight(), 0.56f * bounds.getHeight());
    const bool update = checker.newerVersionKnown();
    const auto version = versionText (checker.request.currentVersion);
    const juce::Font row1 (14.0f, juce::Font::bold);

    g.setFont (row1);
    g.setColour (update ? config.accentLight : juce::Colour (0xff8a8a92u));
    g.drawText (version, bounds.withHeight (h1), juce::Justification::centredLeft, false);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (config.accent.withAlpha (0.9f));
    g.drawText (formatName, bounds.withTrimmedTop (h1), juce::Justification::centredLeft, false);

    if (update)
    {
        const float B = textWidth (row1, version);
        g.setColour (config.alert);
        // fillEllipse() takes the corner, hence the minus 3 from the centre. A text 30 wide puts
        // the dot from 34 to 40, level with the middle of the first row.
        g.fillEllipse (bounds.getX() + B + 7.0f - 3.0f, bounds.getY() + h1 / 2.0f - 3.0f, 6.0f, 6.0f);
    }
}

std::unique_ptr<VersionBadge::Panel> VersionBadge::makePanel()
{
    auto panel = std::make_unique<Panel> (*this, config, formatName, panelTypeface);
    if (onPanelMade)
        onPanelMade (*panel);
    return panel;
}

void VersionBadge::openInCallOut()
{
    // The host counts only while it is an ancestor of the badge; otherwise the top-level component
    // is used.
    auto* top = callOutHost != nullptr && callOutHost->isParentOf (this) ? callOutHost.getComponent() : getTopLevelComponent();
    // The area must match the parent: its local coordinates when there is one, screen coordinates
    // when the badge itself is the top level and null is passed.
    if (top != nullptr && top != this)
        launchCallOut (makePanel(), top->getLocalArea (this, getLocalBounds()), top);
    else
        launchCallOut (makePanel(), getScreenBounds(), nullptr);
}

void VersionBadge::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the badge and released outside does not open the panel.
    if (getLocalBounds().contains (e.getPosition()))
        openInCallOut();
}

void VersionBadge::showAbout (juce::Component* parent)
{
    if (parent == nullptr)
        parent = getTopLevelComponent();
    if (parent == nullptr || parent == this)
    {
        openInCallOut();
        return;
    }

    auto next = std::make_unique<AboutOverlay> (makePanel(), *parent);
    // Deletes an overlay that is still open, so a second call replaces the first panel.
    overlay = std::move (next);

    // Closing waits for the message loop, so a close from the panel's own button never deletes
    // the panel under its handler, and a close after the badge is gone does nothing.
    juce::Component::SafePointer<VersionBadge> weak (this);
    auto close = [weak] {
        juce::MessageManager::callAsync ([weak] {
            if (weak != nullptr)
                weak->overlay.reset();
        });
    };
    auto& panel = overlay->getPanel();
    panel.onClose = close;
    overlay->dismiss = close;
    panel.shownInOverlay = true;
    panel.closeButton.setVisible (true);

    overlay->setLookAndFeel (&getLookAndFeel());
    parent->addAndMakeVisible (*overlay);
    overlay->toFront (true);
    // Escape reaches keyPressed() through the keyboard focus, which can be taken only once the
    // overlay is in its parent and showing.
    overlay->grabKeyboardFocus();
}

VersionBadge::AboutOverlay::AboutOverlay (std::unique_ptr<Panel> p, juce::Component& t) : panel (std::move (p)), target (&t)
{
    // The panel is added before setBounds(), whose resized() call then places it.
    addAndMakeVisible (*panel);
    setWantsKeyboardFocus (true);
    setBounds (t.getLocalBounds());
    t.addComponentListener (this);
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    if (target != nullptr)
        target->removeComponentListener (this);
    dismiss = nullptr;
    panel.reset();
}

void VersionBadge::AboutOverlay::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black.withAlpha (0.22f)); }

void VersionBadge::AboutOverlay::centrePanel()
{
    if (panel == nullptr || centring)
        return;
    // Moving or transforming the panel reports back through childBoundsChanged(), which calls this
    // method again; the flag stops that recursion.
    const juce::ScopedValueSetter<bool> once (centring, true);
    // A panel taller or wider than the window it covers is shown smaller, whole and centred.
    const float pw = (float) panel->getWidth(), ph = (float) panel->getHeight();
    // With a fitMargin of 10, a 400 by 600 panel in an 800 by 500 overlay gets 480/600 = 0.8 and
    // is then shifted by 240 and 10.
    const float k = pw < 1 || ph < 1 ? 1.0f : juce::jmin (1.0f, (float) (getWidth() - 2 * fitMargin) / pw, (float) (getHeight() - 2 * fitMargin) / ph);
    panel->setTopLeftPosition (0, 0);
    panel->setTransform (juce::AffineTransform::scale (juce::jmax (0.1f, k))
                             .translated (std::round (((float) getWidth() - pw * k) / 2), std::round (((float) getHeight() - ph * k) / 2)));
}

void VersionBadge::AboutOverlay::resized() { centrePanel(); }

void VersionBadge::AboutOverlay::childBoundsChanged (juce::Component*) { centrePanel(); }

void VersionBadge::AboutOverlay::componentMovedOrResized (juce::Component& c, bool, bool)
{
    setBounds (c.getLocalBounds());
}

void VersionBadge::AboutOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && dismiss)
        dismiss();
}

bool VersionBadge::AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false passes the key on to the parent component. Escape with Shift, Ctrl or Alt is
    // therefore left to others.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (dismiss)
        dismiss();
    return true;
}
} // namespace corvanel::appkit
