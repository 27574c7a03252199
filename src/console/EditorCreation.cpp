/*
 * Builds the editor a host opens and picks between the console and the missing data screen.
 * createEditor passes the standard factory folder to createEditorWith, which sets the folder
 * source, tests for the dashboard picture and then loads the art. installConsoleEditor hands
 * createEditor and the banner function to the processor's hook, so the processor side needs no
 * direct call into the console.
 */
#include "console/EditorCreation.h"

#include "console/Console.h"
#include "console/MissingData.h"
#include "face/Picture.h"
#include "processor/AmpProcessor.h"
#include "processor/DataFolders.h"
#include "processor/EditorHook.h"

namespace dunmere::face
{
namespace
{
// The product's picture behind the console until the dashboard's own picture stands: the
// backdrop colour and the brand lines.
struct BrandBackdrop final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff08080d));
        // The gradient is measured over the full height but filled in the upper two thirds; the
        // rest keeps the flat base colour.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17142a), 0.0f, 0.0f, juce::Colour (0xff08080d), 0.0f,
                                                 (float) getHeight(), false));
        g.fillRect (getLocalBounds().withTrimmedBottom (getHeight() / 3));
        // The texts come from this component's properties, so its owner has to set them; a
        // property that is not set draws as an empty line.
        const auto maker = getProperties()["makerLine"].toString().toUpperCase();
        const auto product = getProperties()["productLine"].toString().toUpperCase();
        g.setColour (juce::Colour (0xffc9b8f5).withAlpha (0.85f));
        drawCentredText (g, maker, brandFont (22.0f), { 0.0f, 330.0f, (float) getWidth(), 30.0f }, 0.0f);
        g.setColour (juce::Colour (0xffece9f6));
        drawCentredText (g, product, brandFont (54.0f), { 0.0f, 370.0f, (float) getWidth(), 70.0f }, 0.0f);
    }
};

ConsoleStyle productStyle()
{
    ConsoleStyle style;
    style.driveKnob = loadArtImage (artProduct, "knob-drive.webp");
    style.toneKnob = loadArtImage (artProduct, "knob-tone.webp");
    style.sliderCap = loadArtImage (artProduct, "slider-cap.webp");
    style.faderCap = loadArtImage (artProduct, "fader-cap.webp");
    for (int i = 0; i < 4; ++i)
        style.lamps[(size_t) i] = loadArtImage (artProduct, "lamp-" + juce::String (i) + ".webp");
    style.accent = juce::Colour (0xccff8a3d);
    style.ink = juce::Colour (0xffefe4c9);
    return style;
}
} // namespace

juce::AudioProcessorEditor* createEditor (AmpProcessor& processor)
{
    return createEditorWith (processor, [] (const juce::String& productId) { return factoryFolder (productId); });
}

juce::AudioProcessorEditor* createEditorWith (AmpProcessor& processor, std::function<juce::File (const juce::String&)> source)
{
    // Has to come first, because both the test below and the images in productStyle are looked up
    // through this source.
    setFactoryFolderSource (std::move (source));
    // Just this one picture decides; the knob, cap and lamp images are not tested here. Either way
    // the new editor is returned as a raw pointer that the caller owns.
    if (! artFile (artProduct, "dashboard.webp", artOverrideVariable).existsAsFile())
        return new ui::FactoryMissingEditor (processor, processor.getProduct());
    return new Console (processor, std::make_unique<BrandBackdrop>(), productLayout(), productStyle());
}

void layMissingFileBanner (juce::AudioProcessorEditor& editor, std::function<juce::String()> textSource)
{
    ui::MissingFileBanner::lay (editor, std::move (textSource));
}

void installConsoleEditor()
{
    setEditorMaker ({ &createEditor, &layMissingFileBanner });
}
} // namespace dunmere::face
