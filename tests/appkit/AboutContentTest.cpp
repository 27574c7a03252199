/*
 * Checks the content a product supplies for its about box, namely links, texts, credits and
 * painted marks, and the two dialogs the kit opens through a replaceable presenter. The content
 * tests build a TestProduct, pass its facts to aboutTheProduct and compare the config that comes
 * back. The emblem test also runs the config's painters on 80 by 80 images and reads pixels from
 * them. The dialog tests create a PresenterScope first, which records requests instead of showing
 * windows, and then play the user's part by calling the captured callback.
 */
#include "AboutTestKit.h"

#include <gtest/gtest.h>

using namespace abouttest;

TEST (AboutContent, ProductLinksCarryTheirCampaignAndMedium)
{
    struct Case
    {
        const kit::BrandDetails* brand;
        bool isApp;
        const char* product;
        const char* page;
        const char* makerSite;
        const char* support;
    };
    // The medium follows isApp and the source follows the brand. With a brand the product text
    // stays empty; without one it falls back to the name given to TestProduct, the product page is
    // empty and the other links keep an empty source.
    const Case cases[] = {
        { &kittest::quorvelaBrand, true, "",
          "https://brannoch.com/corvanel/guitar-amps/quorvela-amp?utm_source=quorvela-amp&utm_medium=app",
          "https://brannoch.com?utm_source=quorvela-amp&utm_medium=app",
          "https://brannoch.com/feed-the-brannoch?utm_source=quorvela-amp&utm_medium=app" },
        { &kittest::quorvelaBrand, false, "",
          "https://brannoch.com/corvanel/guitar-amps/quorvela-amp?utm_source=quorvela-amp&utm_medium=plugin",
          "https://brannoch.com?utm_source=quorvela-amp&utm_medium=plugin",
          "https://brannoch.com/feed-the-brannoch?utm_source=quorvela-amp&utm_medium=plugin" },
        { nullptr, false, "AboutUnbranded", "", "https://brannoch.com?utm_source=&utm_medium=plugin",
          "https://brannoch.com/feed-the-brannoch?utm_source=&utm_medium=plugin" },
    };
    for (const auto& c : cases)
    {
        kittest::TestProduct product ("AboutUnbranded", false, c.brand);
        const auto config = dunmere::face::aboutTheProduct (product.facts, {}, c.isApp);
        SCOPED_TRACE (c.page);
        EXPECT_EQ (config.product, c.product);
        EXPECT_EQ (config.productPage, c.page);
        EXPECT_EQ (config.makerSite, c.makerSite);
        EXPECT_EQ (config.supportLink, c.support);
        EXPECT_EQ (config.brand.has_value(), c.brand != nullptr);
        EXPECT_EQ (config.byline, "by Brannoch");
        EXPECT_EQ (config.distribution, "Freeware");
        EXPECT_TRUE (config.extraVersion.isEmpty());
        // This build's captures are of our own reference amplifier, and it holds no photographs.
        EXPECT_TRUE (config.disclaimer.contains ("our own reference amplifier"));
        EXPECT_FALSE (config.disclaimer.contains ("photos are"));
        EXPECT_TRUE (config.disclaimer.endsWith (".\n"));
        EXPECT_TRUE (config.paintEmblem != nullptr && config.paintLogo != nullptr);
    }
}

TEST (AboutContent, CreditsNameTheLibrariesOfThisBuildWithLicences)
{
    const auto credits = kit::creditsOfThisBuild();
    // The next lines read credits[0], so an empty list has to end the test here.
    ASSERT_FALSE (credits.empty());
    EXPECT_EQ (credits[0].name, "JUCE");
    // JUCE reports its version as a text like "JUCE v7.0.5", so the credit's version must already
    // carry the "v" for the two to match.
    EXPECT_EQ ("JUCE " + credits[0].version, juce::SystemStats::getJUCEVersion());
    EXPECT_EQ (credits[0].repository, "juce-framework/JUCE");
    juce::StringArray names;
    for (const auto& credit : credits)
    {
        SCOPED_TRACE (credit.name);
        names.add (credit.name);
        // The length check rejects a lone "v", which a credit without a version number would
        // leave.
        EXPECT_TRUE (credit.version.startsWith ("v") && credit.version.length() > 1) << credit.version;
        EXPECT_TRUE (credit.kind.isNotEmpty());  // the licence, shown in the state column
    }
    // Names are compared whole, so "Lato" would not pass for "Lato font". Apart from JUCE, which
    // must come first, the order of the credits is free.
    for (const char* needed : { "VST3 SDK", "nlohmann-json", "Eigen", "libwebp", "libcurl", "FreeType", "Michroma font",
                                "Lato font" })
        EXPECT_TRUE (names.contains (needed)) << needed;
}

TEST (AboutContent, EmblemsPaintOrStayEmpty)
{
    // The image starts fully transparent. An empty painter falls back to the default emblem, so a
    // painter that is set but draws nothing can be told apart from one that is missing.
    auto paint = [] (const kit::SquarePainter& painter) {
        juce::Image image (juce::Image::ARGB, 80, 80, true);
        juce::Graphics g (image);
        if (painter)
            painter (g, 40, 40, 80);
        else
            kit::paintDefaultEmblem (g, 40, 40, 80);
        return image;
    };
    const auto defaultEmblem = paint ({});
    keepForViewing (defaultEmblem, "default-emblem");
    // The samples climb the vertical centre line: the middle, then 18 and 37 pixels above it. The
    // corner at (1, 1) lies about 55 pixels from the middle, outside a circle of radius 40, and
    // must stay clear.
    EXPECT_EQ (defaultEmblem.getPixelAt (40, 40).getARGB(), 0xffff8a3du);  // orange core
    EXPECT_EQ (defaultEmblem.getPixelAt (40, 22).getARGB(), 0xff0b0b11u);  // dark disc between rings
    EXPECT_EQ (defaultEmblem.getPixelAt (40, 3).getARGB(), 0xff9778ffu);   // outer ring
    EXPECT_TRUE (defaultEmblem.getPixelAt (1, 1).isTransparent());

    kittest::TestProduct product ("AboutMarks", false, &kittest::quorvelaBrand);
    const auto broken = dunmere::face::aboutTheProduct (product.facts, "<svg this is not", false);
    // A mark that cannot be parsed must still give a painter, one that draws nothing. If it were
    // null, the lambda would paint the default emblem and the loop below would fail, since its
    // steps of 4 pass through (40, 40).
    const auto empty = paint (broken.paintEmblem);
    for (int y = 0; y < 80; y += 4)
        for (int x = 0; x < 80; x += 4)
            ASSERT_TRUE (empty.getPixelAt (x, y).isTransparent());

    // The green square fills the whole view box, so the centre pixel is pure green at whatever
    // scale the mark is drawn.
    const juce::String mark = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                              R"(<rect width="10" height="10" fill="#00ff00"/></svg>)";
    const auto good = dunmere::face::aboutTheProduct (product.facts, mark, false);
    auto copy = good;  // copies share the parsed picture
    EXPECT_EQ (paint (copy.paintEmblem).getPixelAt (40, 40).getARGB(), 0xff00ff00u);
    const auto logo = paint (good.paintLogo);
    // The logo's exact pixels are not fixed here. It is enough that more than 400 of the 6400
    // pixels, about 6 percent, are over half opaque.
    int inked = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            inked += logo.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (inked, 400) << "the maker's logo";
}

namespace
{
// A text prompt as the kit asked for it, kept with its callback so that the test can answer later.
// In the cases below a result of 1 counts as OK and 0 does not.
struct CapturedPrompt
{
    juce::String title, initialText;
    std::function<void (int, const juce::String&)> done;
};

// Records dialogs for as long as it lives. The installed lambdas hold its address, so it must stay
// in place and not be copied or moved.
struct PresenterScope
{
    PresenterScope()
    {
        kit::setDialogPresenter (
            { [this] (const juce::String& t, const juce::String& i, std::function<void (int, const juce::String&)> d) {
                 prompts.push_back ({ t, i, std::move (d) });
             },
              [this] (const juce::MessageBoxOptions& o) { boxes.push_back (o); } });
    }
    // The empty presenter replaces the lambdas before the vectors they write to are destroyed.
    ~PresenterScope() { kit::setDialogPresenter ({}); }
    std::vector<CapturedPrompt> prompts;
    std::vector<juce::MessageBoxOptions> boxes;
};
} // namespace

TEST (AboutContent, TextPromptHandsOverTrimmedTextOnlyOnOk)
{
    PresenterScope dialogs;
    struct Case
    {
        const char* typed;
        int result;
        const char* expected;  // null: onOk is not called
    };
    // Only the outer blanks go, so "Crunch 2" keeps its inner one. Text that trims to nothing
    // counts as no answer even with OK, and the last case shows that good text is dropped without
    // OK.
    const Case cases[] = { { "  Crunch 2  ", 1, "Crunch 2" }, { "   ", 1, nullptr }, { "", 1, nullptr },
                           { "Lead", 0, nullptr } };
    for (const auto& c : cases)
    {
        // Collecting into an array lets the comparison below catch a callback that runs twice as
        // well as one that does not run.
        juce::StringArray got;
        kit::textPrompt ("Save preset", "Init", [&got] (const juce::String& t) { got.add (t); });
        ASSERT_EQ (dialogs.prompts.size(), 1u);
        // The prompt is taken out and the list cleared before the answer, so the count of 1 in the
        // next round refers to the new prompt alone.
        auto prompt = std::move (dialogs.prompts.back());
        dialogs.prompts.clear();
        EXPECT_EQ (prompt.title, "Save preset");
        EXPECT_EQ (prompt.initialText, "Init");
        prompt.done (c.result, c.typed);
        if (c.expected != nullptr)
            EXPECT_EQ (got, juce::StringArray (c.expected));
        else
            EXPECT_TRUE (got.isEmpty()) << c.typed;
    }
}

TEST (AboutContent, NotSavedShowsAWarningWithOneButton)
{
    PresenterScope dialogs;
    kit::showNotSaved ("/tmp/x/preset.json");
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    const auto& box = dialogs.boxes[0];
    EXPECT_EQ (box.getTitle(), "Not saved");
    EXPECT_EQ (box.getMessage(), "/tmp/x/preset.json");
    EXPECT_EQ (box.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (box.getNumButtons(), 1);
    EXPECT_EQ (box.getButtonText (0), "OK");
}
