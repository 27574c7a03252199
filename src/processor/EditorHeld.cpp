/*
 * Builds a generic parameter editor and lays a text strip over an editor component.
 * attachMissingFileBanner creates the strip and keeps it in a holder stored in the editor's
 * properties, which ties its life to the editor's. A timer then polls the text source, and refresh
 * shows, hides and places the strip.
 */
#include "processor/EditorHeld.h"

#include "processor/AmpProcessor.h"

namespace dunmere
{
juce::AudioProcessorEditor* dashboardEditorFactory (AmpProcessor& processor)
{
    return new juce::GenericAudioProcessorEditor (processor);
}

namespace ui
{
namespace
{
// Banners hang on their editor as owned children, deleted with it.
struct OwnedBanners : juce::OwnedArray<MissingFileBanner>, juce::ReferenceCountedObject
{
};
} // namespace

MissingFileBanner::MissingFileBanner (juce::Component& editor, std::function<juce::String()> textSource)
    : source (std::move (textSource))
{
    setInterceptsMouseClicks (false, false);
    // Added hidden and before refresh, since place needs a parent to measure against and refresh
    // decides the visibility.
    editor.addChildComponent (this);
    refresh();
    startTimer (500);
}

void MissingFileBanner::refresh()
{
    auto next = source != nullptr ? source() : juce::String();
    const bool changed = next != text;
    text = std::move (next);
    setVisible (text.isNotEmpty());
    place();
    if (changed)
    {
        if (text.isNotEmpty())
            toFront (false);
        repaint();
    }
}

void MissingFileBanner::place()
{
    auto* owner = getParentComponent();
    if (owner == nullptr)
        return;
    // An editor can reserve a spot by setting this property to a rectangle as text; when it is
    // unset the rectangle parses as empty and the top 32 pixels are used.
    const auto room = juce::Rectangle<int>::fromString (owner->getProperties()["missingFileRoom"].toString());
    setBounds (room.isEmpty() ? owner->getLocalBounds().removeFromTop (32) : room);
}

void MissingFileBanner::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xe0201018));
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawFittedText (text, getLocalBounds().reduced (8, 2), juce::Justification::centredLeft, 2);
}

MissingFileBanner& attachMissingFileBanner (juce::Component& editor, std::function<juce::String()> textSource)
{
    auto& props = editor.getProperties();
    auto* owned = dynamic_cast<OwnedBanners*> (props["missingFileBanners"].getObject());
    if (owned == nullptr)
    {
        owned = new OwnedBanners();
        // The var holds a counted reference that keeps the holder alive for later calls on the
        // same editor.
        props.set ("missingFileBanners", juce::var (owned));
    }
    return *owned->add (new MissingFileBanner (editor, std::move (textSource)));
}
} // namespace ui
} // namespace dunmere
