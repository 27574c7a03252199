/*
 * Checks the brand mark, a component that shows a logo, two lines of text and a decorated square.
 * The first test compares the numbers from layoutFor and widthForHeight without painting anything.
 * The second uses the layout as a map: it renders the mark on a transparent ground and looks at
 * the pixels where the layout says text and square should be. Its steps share one mark along with
 * its hover state and colours, so their order matters.
 */
#include "AboutTestKit.h"

#include "appkit/BrandMark.h"

#include <gtest/gtest.h>

using namespace abouttest;
using kit::chrome::BrandMark;

namespace
{
kit::BrandDetails brandNamed (std::string_view maker, std::string_view product)
{
    auto brand = kittest::quorvelaBrand;
    brand.maker = maker;
    brand.displayName = product;
    return brand;
}

// The x of the first column with ink brighter than the ground, from `from` on.
int firstInkColumn (const juce::Image& image, int from, int top, int bottom)
{
    // Columns form the outer loop, so the first hit is the leftmost ink whatever row it is in. The
    // bottom row is not included.
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = top; y < bottom; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 100)
                return x;
    // No ink gives -1, so a line of text that was not painted fails the comparison with the text
    // edge.
    return -1;
}
} // namespace

TEST (BrandMark, SizesItsLinesFromItsHeight)
{
    struct Case
    {
        const char* maker;
        const char* product;
        // A negative value asks only for a ratio strictly between 0.9 and 1.6.
        float ratio;  // product size over maker size
    };
    const Case cases[] = { { "Brannoch", "Quorvela Amp", 0.9f },   // wider product: at least 0.9
                           { "Brannoch", "Q", 1.6f },              // much narrower: the full ratio
                           { "Brannoch's", "It's Amp", -1.0f } };  // width ratio in between
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.product);
        const auto brand = brandNamed (c.maker, c.product);
        BrandMark mark (brand, {});
        // The names with an apostrophe in the last case put this to the test.
        EXPECT_FALSE (mark.makerLine().containsChar ('\''));
        const auto layout = mark.layoutFor (60.0f);
        ASSERT_TRUE (layout.ok);
        const float ratio = layout.productSize / layout.makerSize;
        if (c.ratio > 0)
            EXPECT_NEAR (ratio, c.ratio, 1e-4f);
        else
            EXPECT_TRUE (ratio > 0.9f && ratio < 1.6f) << ratio;
        // At height 60 the logo starts at 47 and is 49 wide, and a gap of 18 follows, so the text
        // starts at 114.
        EXPECT_FLOAT_EQ (layout.textX, 47.0f + 49.0f + 18.0f);
        EXPECT_EQ (layout.logo, juce::Rectangle<float> (47.0f, 5.0f, 49.0f, 49.0f));
        // The square stands one gap after the wider of the two lines, whichever that is.
        EXPECT_FLOAT_EQ (layout.square.getX(), layout.textX + std::max (layout.makerWidth, layout.productWidth) + 18.0f);
        EXPECT_LT (layout.makerBaseline, layout.productBaseline);
        // Logo and square with a gap each take 134. A wider line of 200.3 would give 134 + 200.3 +
        // 2 = 336.3, rounded up to 337. The left inset of 47 is not part of this width.
        EXPECT_FLOAT_EQ (mark.widthForHeight (60.0f),
                         std::ceil ((49.0f + 18.0f) * 2.0f + std::max (layout.makerWidth, layout.productWidth) + 2.0f));
    }

    BrandMark mark (kittest::quorvelaBrand, {});
    // Heights too small for a layout still give a width, 36, which equals two gaps of 18.
    for (const float h : { 11.0f, 5.0f, 0.0f })
    {
        EXPECT_FALSE (mark.layoutFor (h).ok);
        EXPECT_FLOAT_EQ (mark.widthForHeight (h), 36.0f);
    }
    // Without a maker text there is no layout, but at a usable height the width still leaves room
    // for the logo, the square and their gaps.
    BrandMark empty (brandNamed ("", "Product"), {});
    EXPECT_FALSE (empty.layoutFor (60.0f).ok);
    EXPECT_FLOAT_EQ (empty.widthForHeight (60.0f), (49.0f + 18.0f) * 2.0f);
}

TEST (BrandMark, PaintsInkFromTheTextEdgeAndOpensOnlyOnAClickInside)
{
    int decorated = 0;
    bool lastHover = false;
    BrandMark mark (kittest::quorvelaBrand, [&] (juce::Graphics& g, juce::Rectangle<float> square, bool hovered) {
        ++decorated;
        lastHover = hovered;
        kit::paintDefaultEmblem (g, square.getCentreX(), square.getCentreY(), square.getWidth());
    });
    mark.setTextColours (juce::Colour (0xffac93ffu), juce::Colours::white);
    const int h = 70;
    // The inset is added because widthForHeight leaves it out; without it the component would be
    // too narrow.
    mark.setSize ((int) (mark.leftInset() + mark.widthForHeight ((float) h)), h);
    const auto layout = mark.layoutFor ((float) h);
    const auto image = render (mark, juce::Colours::transparentBlack);
    keepForViewing (image, "brand-mark");
    EXPECT_EQ (decorated, 1);
    EXPECT_FALSE (lastHover);

    // The ink of both lines starts at the text edge (within a pixel of antialiasing).
    const int textX = (int) layout.textX;
    // The search starts 6 pixels before the text edge so that ink beginning too early is found as
    // well. The second line is searched from 4 pixels below the maker's baseline, which keeps the
    // edge of the first line out of it.
    EXPECT_NEAR (firstInkColumn (image, textX - 6, 5, (int) layout.makerBaseline), layout.textX, 1.0f);
    EXPECT_NEAR (firstInkColumn (image, textX - 6, (int) layout.makerBaseline + 4, (int) layout.productBaseline), layout.textX,
                 1.0f);
    EXPECT_EQ (image.getPixelAt ((int) layout.square.getCentreX(), (int) layout.square.getCentreY()).getARGB(), 0xffff8a3du);

    // Hover changes the colours only.
    auto colourAt = [&] (const juce::Image& im) {
        // The loop returns the first fully opaque pixel of the maker's line, row by row. Softened
        // edges are skipped because their alpha is below 255, and if no pixel qualifies the result
        // is transparent black, which matches none of the expected colours.
        juce::Colour brightest;
        for (int y = 5; y < (int) layout.makerBaseline; ++y)
            for (int x = textX; x < textX + (int) layout.makerWidth; ++x)
                if (im.getPixelAt (x, y).getAlpha() == 255)
                    return im.getPixelAt (x, y);
        return brightest;
    };
    EXPECT_EQ (colourAt (image).getARGB(), 0xffac93ffu);
    mark.mouseEnter (mouse (mark, { 5, 5 }));
    EXPECT_TRUE (mark.isHovered());
    const auto lit = render (mark, juce::Colours::transparentBlack);
    // As no hover colours are set yet, the hovered text is the normal colour brightened by 1.3.
    EXPECT_EQ (colourAt (lit).getARGB(), kit::brightenedBy (juce::Colour (0xffac93ffu), 1.3f).getARGB());
    EXPECT_TRUE (lastHover);
    // Hover colours set explicitly take the place of the brightened ones, even while the mark is
    // already hovered.
    mark.setHoverColours (juce::Colour (0xff00ff00u), juce::Colour (0xffff8a3du));
    EXPECT_EQ (colourAt (render (mark, juce::Colours::transparentBlack)).getARGB(), 0xff00ff00u);
    mark.mouseExit (mouse (mark, { 5, 5 }));
    EXPECT_FALSE (mark.isHovered());

    juce::StringArray opened;
    // Takes the place of opening a browser. toString (true) includes query parameters, so the
    // comparison below also shows that this link has none.
    mark.openLink = [&] (const juce::URL& url) { opened.add (url.toString (true)); };
    // Released 2 pixels left of the mark and then just below it: neither may open the link.
    mark.mouseUp (mouse (mark, { -2.0f, 10.0f }));
    mark.mouseUp (mouse (mark, { 10.0f, (float) h + 1 }));
    EXPECT_TRUE (opened.isEmpty());
    mark.mouseUp (mouse (mark, { 10.0f, 10.0f }));
    EXPECT_EQ (opened, juce::StringArray ("https://brannoch.com/corvanel/guitar-amps/quorvela-amp"));
    // The result fits dividing the distance to white by the factor: 0x6f is 111, 144 below 255,
    // and 144 / 1.35 is about 106.7, which leaves 148, or 0x94. Multiplying 111 by 1.35 would give
    // 149 instead.
    EXPECT_EQ (kit::brightenedBy (juce::Colour (0xff6f6f79u), 1.35f).getARGB(), 0xff94949bu);
}
