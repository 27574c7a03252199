/*
 * Exercises the face's shared helpers for fonts, text fitting, art bounds, motion and drawing,
 * along with its NameTag and Sheet components. Drawing is checked by painting into small cleared
 * images and reading the pixels back, with tolerances where glyph edges are soft. Typefaces, the
 * logo and the art bounds cache outlive a single call, so tests ask twice and compare, or check
 * that the cache stays within its limit. The components are never put on the desktop: their
 * methods are called directly, with mouse events built by facetest.
 */
#include "face/FaceKit.h"

#include "FaceTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dunmere::face;

TEST (FaceKit, CarriesItsTypefaceWithTheGlyphsTheFaceWrites)
{
    const auto typeface = faceTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Michroma");
    EXPECT_EQ (faceTypeface(), typeface);  // made once

    // Every letter the face draws has its own glyph (0 is the missing-glyph box).
    const auto text = juce::String (juce::CharPointer_UTF8 ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-#+%\xe2\x80\x94"));
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);
    // The last three bytes of the text are one character in UTF-8, so 41 glyphs are expected: 26
    // letters, 10 digits, 4 signs and the dash.
    ASSERT_EQ (glyphs.size(), text.length());
    for (int i = 0; i < glyphs.size(); ++i)
        EXPECT_GT (glyphs[i], 0) << "character " << i;

    const auto font = faceFont (21.5f);
    EXPECT_EQ (font.getTypefaceName(), "Michroma");
    EXPECT_FLOAT_EQ (font.getHeight(), 21.5f);
    EXPECT_EQ (uiFont (14.0f).getTypefaceName(), "Michroma");
}

TEST (FaceKit, CarriesTheBrandTypeface)
{
    const auto typeface = brandTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Lato");
    EXPECT_EQ (brandTypeface(), typeface);
    EXPECT_EQ (brandFont (30.0f).getTypefaceName(), "Lato");
    EXPECT_FLOAT_EQ (brandFont (30.0f).getHeight(), 30.0f);
}

TEST (FaceKit, TextWidthScalesWithHeightAndKerning)
{
    EXPECT_FLOAT_EQ (textWidth ({}, 20.0f, 0.0f), 0.0f);
    const auto plain = textWidth ("LEARN", 20.0f, 0.0f);
    EXPECT_GT (plain, 20.0f);
    // Without kerning the width is proportional to the height, so twice the height gives twice the
    // width, within one percent.
    EXPECT_NEAR (textWidth ("LEARN", 40.0f, 0.0f), 2.0f * plain, 0.01f * plain);
    // Kerning is a fraction of the height. Five letters have four gaps of 0.1 * 20 = 2 pixels, so
    // the text grows by at least 8 pixels, less half a pixel of slack.
    EXPECT_GT (textWidth ("LEARN", 20.0f, 0.1f), plain + 4.0f * 0.1f * 20.0f - 0.5f);
    EXPECT_GT (textWidth ("A B", 20.0f, 0.0f), textWidth ("AB", 20.0f, 0.0f));  // whitespace counts
}

TEST (FaceKit, FitFontHeightShrinksOnlyWhatOverflows)
{
    // This is the natural width at height 20, so a box one pixel wider leaves the height alone and
    // a box half as wide forces it down.
    const float w = textWidth ("FEEDBACK", 20.0f, 0.06f);
    EXPECT_FLOAT_EQ (fitFontHeight ("FEEDBACK", 20.0f, w + 1.0f, 0.06f), 20.0f);
    EXPECT_FLOAT_EQ (fitFontHeight ({}, 20.0f, 1.0f, 0.0f), 20.0f);  // measures 0 wide

    const float fitted = fitFontHeight ("FEEDBACK", 20.0f, w / 2.0f, 0.06f);
    EXPECT_LE (textWidth ("FEEDBACK", fitted, 0.06f), w / 2.0f + 0.01f);
    // The proportional guess for half the width is 20 * 0.5 = 10. The fitted height may be lower,
    // by up to sixteen further cuts of half a percent, so it has to lie between about 9.23 and 10.
    const float first = 20.0f * (w / 2.0f) / w;
    EXPECT_LE (fitted, first);
    EXPECT_GE (fitted, first * std::pow (0.995f, 16.0f) - 0.001f);
}

// Builds a cleared image in which only the listed pixels, given as x, y and alpha, are set. The
// colour is the same white for each, so alpha alone decides the outcome.
juce::Image imageWith (int w, int h, std::initializer_list<std::tuple<int, int, juce::uint8>> pixels)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    for (auto [x, y, a] : pixels)
        image.setPixelAt (x, y, juce::Colour::fromRGBA (255, 255, 255, a));
    return image;
}

TEST (FaceKit, VisibleArtBoundsCountOnlyAlphaAboveHalf)
{
    EXPECT_TRUE (visibleArtBounds ({}).isEmpty());
    EXPECT_EQ (visibleArtBounds (imageWith (8, 8, {})), juce::Rectangle<float>());
    // Alpha 128 does not count as visible; 129 in the next case is the lowest value that does.
    EXPECT_EQ (visibleArtBounds (imageWith (8, 8, { { 3, 3, 128 } })), juce::Rectangle<float>());
    // The pixel at 9, 7 has alpha 128 and is left out. The other two span columns 2 to 6 and rows
    // 1 to 5, and since the last pixel is included, that makes 5 by 5.
    EXPECT_EQ (visibleArtBounds (imageWith (10, 8, { { 2, 5, 129 }, { 6, 1, 255 }, { 9, 7, 128 } })),
               juce::Rectangle<float> (2.0f, 1.0f, 5.0f, 5.0f));
}

TEST (FaceKit, VisibleArtCacheStaysBoundedAndKeepsWhatIsInUse)
{
    const auto kept = imageWith (4, 4, { { 1, 1, 255 } });
    EXPECT_EQ (visibleArtBounds (kept), juce::Rectangle<float> (1.0f, 1.0f, 1.0f, 1.0f));
    // Three times as many pictures as the limit pass through, so a cache that never dropped an
    // entry would end up too large.
    for (int i = 0; i < 3 * visibleArtCacheLimit; ++i)
    {
        visibleArtBounds (imageWith (4, 4, { { i % 4, 0, 255 } }));  // transient pictures
        // Asking for the kept picture at every eighth step marks it as in use among the passing
        // ones.
        if (i % 8 == 0)
            visibleArtBounds (kept);
    }
    EXPECT_LE (visibleArtCacheSize(), visibleArtCacheLimit);
    EXPECT_EQ (visibleArtBounds (kept), juce::Rectangle<float> (1.0f, 1.0f, 1.0f, 1.0f));
}

TEST (FaceKit, SpringSettlesAndApproachEases)
{
    // The second value is the target. A spring that starts on it at rest reports at once that no
    // more steps are needed.
    Spring still { 0.3f, 0.3f, 0.0f, 600.0f, 50.0f };
    EXPECT_FALSE (still.step (1.0f / 60.0f));

    Spring s { 0.0f, 1.0f, 0.0f, 600.0f, 50.0f };
    int steps = 0;
    // The limit of 1000 ends the loop if the spring never settles, and the check after it then
    // fails instead of hanging.
    while (s.step (1.0f / 60.0f) && steps < 1000)
        ++steps;
    EXPECT_LT (steps, 1000);
    // Exact equality is intended: when it settles, the spring has to land on the target itself
    // with no speed left, not merely close to it.
    EXPECT_EQ (s.position, 1.0f);
    EXPECT_EQ (s.velocity, 0.0f);

    // A time constant of zero jumps straight to the target. With a step as long as the time
    // constant, as in the next line, 1 - 1/e or about 0.632 of the way is covered.
    EXPECT_EQ (approach (0.0f, 2.0f, 0.0f, 0.1f), 2.0f);
    EXPECT_NEAR (approach (0.0f, 1.0f, 0.1f, 0.1f), 1.0f - std::exp (-1.0f), 1e-6f);
}

TEST (FaceKit, ValueCurvesDrawWithinTheirBox)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        drawValueCurve (g, { 10.0f, 10.0f, 20.0f, 20.0f }, { 0.5f }, 2.0f, juce::Colours::white);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);  // one value draws nothing

    {
        juce::Graphics g (image);
        // The box runs from y 10 to y 30. A value of 2 is held at 1, the top edge, and -1 at 0,
        // the bottom edge; unclamped, 2 would be drawn at y -10, far above the box.
        drawValueCurve (g, { 10.0f, 10.0f, 20.0f, 20.0f }, { 2.0f, 2.0f, -1.0f, -1.0f }, 2.0f, juce::Colours::white);
    }
    EXPECT_GT (image.getPixelAt (12, 10).getAlpha(), 100);  // clamped to the top edge
    EXPECT_GT (image.getPixelAt (28, 30).getAlpha(), 100);  // and to the bottom edge
    EXPECT_EQ (image.getPixelAt (12, 4).getAlpha(), 0);
}

TEST (FaceKit, MakerLogoParsesOnce)
{
    const auto logo = makerLogo();
    ASSERT_NE (logo, nullptr);
    EXPECT_EQ (makerLogo(), logo);
    EXPECT_GT (logo->getDrawableBounds().getWidth(), 10.0f);
}

TEST (FaceKit, NameTagStaysInsideItsParentAndHidesWhenEmpty)
{
    juce::Component parent;
    parent.setSize (400, 200);
    NameTag tag;
    // Added this way the tag starts out hidden, so its visibility below can only come from show.
    parent.addChildComponent (tag);
    tag.show ({ 200.0f, 100.0f }, "DRIVE");
    EXPECT_TRUE (tag.isVisible());
    // A tag 36 high centred on y 100 starts at 100 - 18 = 82.
    EXPECT_EQ (tag.getY(), 82);
    EXPECT_EQ (tag.getHeight(), 36);
    EXPECT_NEAR (tag.getBounds().toFloat().getCentreX(), 200.0f, 1.0f);
    const auto shown = tag.getBounds();

    // Empty text hides the tag but leaves its bounds where they were, even though a new position
    // is passed.
    tag.show ({ 0.0f, 0.0f }, {});
    EXPECT_FALSE (tag.isVisible());
    EXPECT_EQ (tag.getBounds(), shown);

    // Centred on x 395, a tag over 100 wide would run past the parent's right edge at 400, so it
    // is pushed left until it ends there.
    tag.show ({ 395.0f, 100.0f }, "REVERB MIX");
    EXPECT_EQ (tag.getRight(), 400);
    EXPECT_GT (tag.getWidth(), 100);
    facetest::keepForViewing (facetest::render (tag, juce::Colour (0xff202030)), "nametag");
}

TEST (FaceKit, SheetCentresItsPanelAndClosesOnPressOutsideOrEscape)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (100, 60);
    // The sheet takes ownership of the content, so this plain pointer is good only while the sheet
    // lives.
    auto* inner = content.get();
    Sheet sheet (std::move (content));
    int closes = 0;
    sheet.onClose = [&] { ++closes; };
    sheet.setSize (301, 201);
    // The panel is the content plus 12 on each side, 124 by 84. Centring gives (301 - 124) / 2 =
    // 88.5 and (201 - 84) / 2 = 58.5, both rounded down.
    EXPECT_EQ (sheet.panelBounds(), juce::Rectangle<int> (88, 58, 124, 84));
    EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (100, 70, 100, 60));
    inner->setSize (50, 40);  // the content changing its size is centred again
    // The panel is now 74 by 64 and starts at 113, 68; adding the margin of 12 gives 125, 80.
    EXPECT_EQ (inner->getPosition(), juce::Point<int> (125, 80));

    const auto panel = sheet.panelBounds();
    sheet.mouseDown (facetest::mouse (sheet, panel.getTopLeft().toFloat(), facetest::leftButton));
    EXPECT_EQ (closes, 0);  // the left and top edges belong to the panel
    // The right edge of a rectangle is one past its last column, so this press is already outside
    // the panel.
    sheet.mouseDown (facetest::mouse (sheet, { (float) panel.getRight(), (float) panel.getCentreY() }, facetest::leftButton));
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 2);
    // Other keys are reported as not handled, which leaves them for other components.
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('a')));
}

// Finds the smallest box round all pixels with alpha above 60, so the faintest antialiased edges
// are ignored. A blank image gives an empty box.
juce::Rectangle<int> inkOf (const juce::Image& image)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 60)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}

TEST (FaceKit, CentredTextSitsInItsBoxPlainOrOutlined)
{
    const juce::Rectangle<float> box (20.0f, 10.0f, 200.0f, 60.0f);
    juce::Rectangle<int> inks[2];
    for (int outlined = 0; outlined < 2; ++outlined)
    {
        juce::Image image (juce::Image::ARGB, 240, 80, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            drawCentredText (g, "TUNER", faceFont (24.0f), box, outlined != 0 ? 3.0f : 0.0f);
        }
        inks[outlined] = inkOf (image);
        EXPECT_NEAR (inks[outlined].getCentreX(), box.getCentreX(), 2.0f) << outlined;
        EXPECT_NEAR (inks[outlined].getCentreY(), box.getCentreY(), 3.0f) << outlined;
    }
    EXPECT_NEAR (inks[1].getWidth() - inks[0].getWidth(), 3, 2);  // the stroke adds half its width each side
}

TEST (FaceKit, SpacedTextSpreadsGlyphsByTracking)
{
    const auto font = faceFont (20.0f);
    // Returns the first and last column with ink. With nothing drawn it would return 400 and -1.
    auto inkSpan = [&] (float tracking)
    {
        juce::Image image (juce::Image::ARGB, 400, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            drawSpacedText (g, "ABC", { 0.0f, 0.0f, 400.0f, 40.0f }, font, tracking, juce::Justification::centredLeft);
        }
        int lo = 400, hi = -1;
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 40; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 60)
                {
                    lo = std::min (lo, x);
                    hi = std::max (hi, x);
                }
        return std::pair { lo, hi };
    };
    const auto plain = inkSpan (0.0f), spaced = inkSpan (0.5f);
    EXPECT_NEAR (spaced.first, plain.first, 1);
    // Three letters have two gaps, each wider by 0.5 * 20 = 10 pixels, so the last letter moves 20
    // to the right while the first stays put.
    EXPECT_NEAR ((spaced.second - plain.second), 2 * 0.5f * 20.0f, 2.0f);
}
} // namespace
