/*
 * Builds the content of the about panel and puts the kit's dialogs on screen. aboutTheProduct
 * derives the page link and campaign query from a product's facts, has aboutConfig fill in the
 * shared texts, colours, build facts and credits, and then adds the emblem and brand. textPrompt
 * and showNotSaved share one process-wide DialogPresenter: each uses the matching member if it is
 * set and otherwise opens the real JUCE window.
 */
#include "appkit/AboutContent.h"

#include "appkit/KitTexts.h"
#include "appkit/TextHelpers.h"
#include "appkit/UpdateChecker.h"
#include "appkit/AboutFactsGenerated.h"

#include "face/FaceKit.h"

namespace corvanel::appkit
{
namespace
{
juce::String fromView (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

// The painter shares ownership of the drawable, so the picture lives as long as any copy of the
// painter does. A null drawable still gives a non-empty painter, one that draws nothing, so
// testing the painter does not tell whether there is a picture.
SquarePainter drawablePainter (std::shared_ptr<const juce::Drawable> drawable)
{
    return [drawable] (juce::Graphics& g, float cx, float cy, float size) {
        if (drawable != nullptr)
            drawable->drawWithin (g, { cx - size / 2, cy - size / 2, size, size }, juce::RectanglePlacement::centred, 1.0f);
    };
}

DialogPresenter& presenter()
{
    // Created on first use, so setDialogPresenter works even when called while other static
    // objects are still being built.
    static DialogPresenter current;
    return current;
}

// "1.2.3" becomes "v1.2.3", while an empty version stays empty instead of turning into a lone "v".
// The first character is read unchecked, so the pointer must not be null.
juce::String tagOf (const char* version) { return version[0] != 0 ? juce::String ("v") + version : juce::String(); }
} // namespace

std::vector<Credit> creditsOfThisBuild()
{
    // JUCE reports its version as a word, a space and then the number with its "v", so the part
    // after the space already has the form tagOf gives the others.
    const auto juceVersion = juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf (" ", false, false);
    // A row that names a repository gets release links built by creditCells from its version, so
    // that version has to be spelled like the repository's tag. Rows without one stay plain text.
    return {
        { "JUCE", juceVersion, "juce-framework/JUCE", {}, "GPL-3.0" },
        { "VST3 SDK", tagOf (QV_CREDIT_VST3), {}, {}, "GPL-3.0" },
        { "nlohmann-json", tagOf (QV_CREDIT_NLOHMANN), "nlohmann/json", {}, "MIT" },
        { "Eigen", tagOf (QV_CREDIT_EIGEN), {}, {}, "MPL-2.0" },
        { "libwebp", tagOf (QV_CREDIT_WEBP), "webmproject/libwebp", {}, "BSD-3-Clause" },
        { "libcurl", tagOf (QV_CREDIT_CURL), {}, {}, "curl" },
        { "FreeType", tagOf (QV_CREDIT_FREETYPE), {}, {}, "FTL" },
        { "libpng", tagOf (QV_CREDIT_PNG), {}, {}, "libpng-2.0" },
        { "libjpeg-turbo", tagOf (QV_CREDIT_JPEG), {}, {}, "IJG" },
        { "zlib", tagOf (QV_CREDIT_ZLIB), {}, {}, "Zlib" },
        { "alsa-lib", tagOf (QV_CREDIT_ALSA), {}, {}, "LGPL-2.1" },
        { "Michroma font", "v1.100", {}, {}, "OFL-1.1" },
        { "Lato font", "v2.007", {}, {}, "OFL-1.1" },
    };
}

void paintDefaultEmblem (juce::Graphics& g, float cx, float cy, float size)
{
    // The emblem is laid out on a grid of 40 units centred on (cx, cy), and u is the length of one
    // unit: at size 80 it is 2, and the disc of radius 20 units fills the square.
    const float u = size / 40.0f;
    const juce::Colour light (0xffb9a6ffu);
    g.setColour (juce::Colour (0xff0b0b11u));
    g.fillEllipse (cx - 20 * u, cy - 20 * u, 40 * u, 40 * u);
    g.setColour (juce::Colour (0xff9778ffu));
    // A radius of 18.5 with a stroke of 2 covers 17.5 to 19.5 units, which keeps the ring inside
    // the dark disc of radius 20.
    g.drawEllipse (cx - 18.5f * u, cy - 18.5f * u, 37 * u, 37 * u, 2 * u);
    g.setColour (light);
    g.drawEllipse (cx - 12 * u, cy - 12 * u, 24 * u, 24 * u, 1.6f * u);

    const juce::PathStrokeType stroke (2 * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    auto chevron = [&] (float x1, float y1, float x2, float y2, float x3, float y3) {
        juce::Path p;
        p.startNewSubPath (cx + x1 * u, cy + y1 * u);
        p.lineTo (cx + x2 * u, cy + y2 * u);
        p.lineTo (cx + x3 * u, cy + y3 * u);
        g.strokePath (p, stroke);
    };
    // The chevrons keep the light colour set for the inner ring. Their tips lie 10 units from the
    // centre and their arms open outwards across that ring at 12.
    chevron (-4, -14, 0, -10, 4, -14);
    chevron (-4, 14, 0, 10, 4, 14);
    chevron (-14, -4, -10, 0, -14, 4);
    chevron (14, -4, 10, 0, 14, 4);

    g.setColour (juce::Colour (0xffff8a3du));
    g.fillEllipse (cx - 3.5f * u, cy - 3.5f * u, 7 * u, 7 * u);
}

// Read anew by each call of textPrompt and showNotSaved, so a replacement applies from the next
// dialog on.
void setDialogPresenter (DialogPresenter replacement) { presenter() = std::move (replacement); }

// Opens the real prompt and returns at once. `done` also runs on Cancel, with result 0; telling
// the results apart is left to the caller.
void showPromptWindow (const juce::String& title, const juce::String& initialText,
                       std::function<void (int, const juce::String&)> done)
{
    auto* window = new juce::AlertWindow (title, juce::String(), juce::MessageBoxIconType::NoIcon);
    // "v" is the editor's key: the lookup below and the one in the modal callback must use the
    // same name.
    window->addTextEditor ("v", initialText, juce::String(), false);
    if (auto* editor = window->getTextEditor ("v"))
    {
        editor->setSelectAllWhenFocused (true);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2b2f36u));
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff808080u));
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9778ffu));
    }
    // The numbers are the modal results handed to `done`; textPrompt accepts only 1.
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window deletes itself after this runs; it may also be gone already with its desktop.
    juce::Component::SafePointer<juce::AlertWindow> weak (window);
    // The final `true` makes JUCE delete the window once dismissed, which balances the plain `new`
    // above. `done` is moved into the callback because this function has returned long before the
    // user answers.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([weak, done = std::move (done)] (int result) {
                                 if (weak != nullptr)
                                     done (result, weak->getTextEditorContents ("v"));
                             }),
                             true);
    window->toFront (true);
}

void textPrompt (const juce::String& title, const juce::String& initialText, std::function<void (const juce::String&)> onOk)
{
    // The button and blank checks sit here rather than in showPromptWindow, so a replaced
    // presenter is held to them too. With result 1, "  Lead " reaches onOk as "Lead"; spaces
    // alone, or any other result, end the prompt silently.
    auto done = [onOk = std::move (onOk)] (int result, const juce::String& typed) {
        const auto text = typed.trim();
        if (result == 1 && text.isNotEmpty() && onOk)
            onOk (text);
    };
    if (presenter().prompt)
        presenter().prompt (title, initialText, std::move (done));
    else
        showPromptWindow (title, initialText, std::move (done));
}

void showNotSaved (const juce::String& message)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Not saved")
                             .withMessage (message)
                             .withButton ("OK");
    // The real box is asynchronous and has no callback, so the caller carries on while the warning
    // is still open.
    if (presenter().messageBox)
        presenter().messageBox (options);
    else
        juce::AlertWindow::showAsync (options, nullptr);
}
} // namespace corvanel::appkit

namespace dunmere
{
// `campaignQuery` comes without its leading "?", which is added here for the maker and support
// links. `productPage` is stored as given and must already carry its own query.
corvanel::appkit::AboutConfig aboutConfig (const juce::String& product, const juce::String& productPage,
                                           const juce::String& campaignQuery)
{
    namespace kit = corvanel::appkit;
    const auto& build = kit::thisBuild();
    kit::AboutConfig c;
    c.product = product;
    c.byline = "by Brannoch";
    c.productPage = productPage;
    c.makerSite = juce::String (kit::makerSiteBase) + "?" + campaignQuery;
    c.revision = build.revision;
    c.buildTime = build.buildTime;
    c.reserved = -1;
    c.dirty = build.dirty;
    c.osName = build.osName;
    c.architecture = build.architecture;
    c.buildAccount = build.buildAccount;
    c.distribution = "Freeware";
    c.credits = kit::creditsOfThisBuild();
    // Only the label is set here. creditRows trims its trailing space and leaves the row out while
    // the extra version is empty.
    c.extraLabel = "core ";
    c.paintLogo = kit::drawablePainter (face::makerLogo());
    c.brandColour = juce::Colour (0xffac93ffu);
    c.productColour = juce::Colour (0xffffffffu);
    c.accent = juce::Colour (0xff9778ffu);
    c.accentLight = juce::Colour (0xffb9a6ffu);
    c.alert = juce::Colour (0xffff8a3du);
    c.text = juce::Colour (0xffece9f6u);
    c.background = juce::Colour (0xff111119u);
    c.releaseNote = "Asks GitHub for the latest release. Nothing is sent to us.";
    c.releaseDetail = juce::String ("The request goes to ") + kit::fromView (kit::releaseServiceHost)
                      + ", which sees your IP address and this product's name and version. Nothing reaches the maker, "
                        "and the versions are compared here on your machine.";
    // What this build ships: captures of our own reference amplifier, synthesised cabinets and
    // drawn pictures; it holds no captures or photographs of anyone's equipment.
    c.disclaimer = "The factory captures are fits of our own reference amplifier, a circuit simulation, not of any "
                   "real amplifier. The cabinet impulse responses come from our own synthesiser and the pictures "
                   "from our own drawing program; there are no photographs. Microphone names in the cabinets "
                   "only describe a sound. All trademarks belong to their respective owners.\n";
    c.supportQuestion = "Like the app?";
    c.supportLabel = "Feed the Brannoch";
    c.supportLink = juce::String (kit::makerSiteBase) + "/feed-the-brannoch?" + campaignQuery;
    return c;
}
} // namespace dunmere

namespace dunmere::face
{
// The brand may be null: the product then has no page link and keeps its id as its name.
corvanel::appkit::AboutConfig aboutTheProduct (const corvanel::appkit::ProductFacts& product, const juce::String& markSvg,
                                               bool isApp)
{
    namespace kit = corvanel::appkit;
    const auto* brand = product.brand;
    const juce::String medium = isApp ? "app" : "plugin";
    const auto query = "utm_source=" + (brand != nullptr ? kit::fromView (brand->siteId) : juce::String())
                       + "&utm_medium=" + medium;
    // The product page names the slug as its source, whereas the maker and support links take the
    // siteId through `query`.
    const auto page = brand != nullptr ? kit::fromView (brand->pageLink) + "?utm_source=" + kit::fromView (brand->slug)
                                             + "&utm_medium=" + medium
                                       : juce::String();
    auto config = aboutConfig (kit::fromView (product.id), page, query);

    // The length is in UTF-8 bytes, not characters, to match the raw pointer. The text is parsed
    // during this call; if it is no readable picture the drawable is null and the emblem paints
    // nothing.
    std::shared_ptr<const juce::Drawable> mark (
        juce::Drawable::createFromImageData (markSvg.toRawUTF8(), markSvg.getNumBytesAsUTF8()));
    config.paintEmblem = kit::drawablePainter (std::move (mark));

    if (brand != nullptr)
    {
        config.brand = *brand;
        // aboutConfig has just set the product's id here, so it must be emptied again for the
        // brand's name to be used.
        config.product = {};
    }
    return config;
}
} // namespace dunmere::face
