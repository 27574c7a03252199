#pragma once

#include "appkit/AboutConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace corvanel::appkit
{
// The libraries and fonts this build is made with, with their licences in the state column.
std::vector<Credit> creditsOfThisBuild();

// The emblem shown where a product has none: rings, four chevrons and an orange core.
void paintDefaultEmblem (juce::Graphics&, float centreX, float centreY, float size);

// A modal one-line prompt with OK and Cancel; `onOk` receives the trimmed text, never a blank one.
void textPrompt (const juce::String& title, const juce::String& initialText,
                 std::function<void (const juce::String&)> onOk);

// The "Not saved" warning with one OK button.
void showNotSaved (const juce::String& message);

// How the kit puts its dialogs on screen. Tests replace it so that no real window opens; empty
// members bring back the real ones.
struct DialogPresenter
{
    // Asks for one line of text; `done` is called at most once, with the button's result and the
    // text as it stands when the prompt is dismissed.
    std::function<void (const juce::String& title, const juce::String& initialText,
                        std::function<void (int result, const juce::String& text)> done)>
        prompt;
    std::function<void (const juce::MessageBoxOptions&)> messageBox;
};
void setDialogPresenter (DialogPresenter);
} // namespace corvanel::appkit

namespace dunmere
{
// The content shared by the maker's amp products.
corvanel::appkit::AboutConfig aboutConfig (const juce::String& product, const juce::String& productPage,
                                           const juce::String& campaignQuery);
} // namespace dunmere

namespace dunmere::face
{
// The about content of one product; `markSvg` is the text of its emblem image, `isApp` true for
// the standalone program.
corvanel::appkit::AboutConfig aboutTheProduct (const corvanel::appkit::ProductFacts& product, const juce::String& markSvg,
                                               bool isApp);
} // namespace dunmere::face
