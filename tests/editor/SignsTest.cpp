/*
 * Checks the drawn signs from name to pixel. A name gives a kind number, and that number then
 * selects the shape whose box, strokes or painted pixels are examined. The tests share no state
 * and need no window: they look at returned values or paint into an image of their own. Names that
 * match nothing and kind 99, which has no sign, are covered as well as the real ones.
 */
#include "editor/Signs.h"

#include <gtest/gtest.h>

using namespace dunmere::kestrine;

TEST (Signs, NamesGiveTheirSigns)
{
    struct Case { const char* name; int kind; };
    const Case cases[] = { { "in", 0 }, { "input", 0 }, { "gain", 1 }, { "bass", 2 }, { "mid", 3 }, { "middle", 3 },
                           { "treble", 4 }, { "presence", 5 }, { "reverb", 6 }, { "out", 7 }, { "output", 7 },
                           { "gate", 8 }, { "limiter", 9 }, { "delay", 12 }, { "phaser", 13 }, { "comp", 14 },
                           { "tone", 15 }, { "bass cut", 16 }, { "bright", 17 } };
    for (const auto& c : cases)
        EXPECT_EQ (signs::kindOf (c.name), c.kind) << c.name;
    // Matching is exact: a capital, a trailing space or an empty name gives no kind instead of a
    // near match.
    for (const char* other : { "", "Bass", "bass ", "lever", "drive" })
        EXPECT_FALSE (signs::kindOf (other).has_value()) << other;
}

TEST (Signs, EveryKindHasAShapeOfAboutThirtyByFifteen)
{
    for (int kind = 0; kind < signs::kindCount; ++kind)
    {
        const auto box = signs::bounds (kind);
        EXPECT_FALSE (box.isEmpty()) << kind;
        EXPECT_LE (box.getWidth(), 34.0f) << kind;
        EXPECT_LE (box.getHeight(), 28.0f) << kind;
    }
    EXPECT_TRUE (signs::bounds (99).isEmpty());

    const auto bass = signs::partsOf (2);
    ASSERT_EQ (bass.strokes.size(), 1u);
    // The iterator also yields the start point, so 48 segments give 49 points. Reading x1 and y1
    // suits moves and straight lines; on a curve they would be a control point.
    juce::Path::Iterator it (bass.strokes[0].path);
    std::vector<juce::Point<float>> points;
    while (it.next())
        points.push_back ({ it.x1, it.y1 });
    ASSERT_EQ (points.size(), 49u); // 24 x 1 + 24 segments
    EXPECT_NEAR (points.front().x, -14.0f, 1e-4f);
    EXPECT_NEAR (points.front().y, 0.0f, 1e-4f);
    EXPECT_NEAR (points.back().x, 14.0f, 1e-4f);
    EXPECT_NEAR (points.back().y, 0.0f, 1e-4f);
    EXPECT_EQ (signs::ringOfDots (2).fills.size(), 3u);
}

TEST (Signs, PaintCentresTheSignWithItsShadowBelow)
{
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (image);
        signs::paint (g, 1, { 100, 50 }, 3.0f, juce::Colours::white, juce::Colours::transparentBlack);
        signs::paint (g, 99, { 20, 20 }, 3.0f, juce::Colours::white, juce::Colours::black); // no sign: nothing
    }
    // The gain triangle rises to the right: its right end is filled, its left top corner is not.
    EXPECT_GT (image.getPixelAt (100 + 35, 50).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (100 - 35, 50 - 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    // A bright sign gets the dark shadow one unit below its bottom edge.
    const auto box = signs::bounds (1);
    // At scale 3 half the box is height * 1.5 pixels. A box 14 units high would end at 50 + 21 =
    // 71, so row 72 is read, still within the 3 pixels by which the shadow is lowered.
    const int below = (int) std::floor (50 + box.getHeight() * 1.5f) + 1; // only the shadow reaches here
    EXPECT_GT (image.getPixelAt (100, below).getAlpha(), 0);
    EXPECT_LT (image.getPixelAt (100, below).getBrightness(), 0.2f);

    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("CABIN_TEST_PICTURES", {}); dir.isNotEmpty())
    {
        juce::Image sheet (juce::Image::ARGB, 6 * 80, 3 * 50, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff2a2030));
        // Six cells of 80 by 50 to a row: kind 7 lands in column 1, row 1, centred at (120, 75).
        for (int kind = 0; kind < signs::kindCount; ++kind)
            signs::paint (g, kind, { 40.0f + 80.0f * (float) (kind % 6), 25.0f + 50.0f * (float) (kind / 6) }, 2.0f,
                          juce::Colour (0xffefe4c9), juce::Colours::black);
        g.addTransform (juce::AffineTransform::translation (-200, -770));
        signs::paintParkMark (g, {}, juce::Colours::white);
        juce::FileOutputStream os (juce::File (dir).getChildFile ("signs.png"));
        if (os.openedOk())
            juce::PNGImageFormat().writeImageToStream (sheet, os);
    }
}

TEST (Signs, LeverMarksHaveBoxes)
{
    const auto park = signs::markBounds (0, 0.0f);
    EXPECT_FALSE (park.isEmpty());
    // The box takes in 0.55 on each side of the shape, hence 0.55 off the left edge and 1.1 on the
    // height.
    EXPECT_NEAR (park.getX(), 237.55f - 0.55f, 0.01f);
    EXPECT_NEAR (park.getHeight(), 14.0f + 1.1f, 0.5f);
    // Marks 1 and 2 have the boxes of kinds 10 and 11 at 1.2 times their size, centred on the
    // height passed in.
    const auto one = signs::markBounds (1, 820.0f), two = signs::markBounds (2, 840.0f);
    EXPECT_FLOAT_EQ (one.getX(), 237.0f);
    EXPECT_FLOAT_EQ (one.getCentreY(), 820.0f);
    EXPECT_FLOAT_EQ (one.getWidth(), signs::bounds (10).getWidth() * 1.2f);
    EXPECT_FLOAT_EQ (two.getCentreY(), 840.0f);
    EXPECT_FLOAT_EQ (two.getHeight(), signs::bounds (11).getHeight() * 1.2f);
}
