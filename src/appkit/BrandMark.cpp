/*
 * Draws the maker's signature and fits its two lines of text to the component's height. The
 * constructor measures the ink of both names once at a reference size; layoutFor scales those
 * measures to a given height, and both widthForHeight and paint rely on it, so the reported width
 * and the picture agree. The mouse handlers keep the hover flag that paint reads, and a release
 * inside the mark opens the product page.
 */
#include "appkit/BrandMark.h"

#include "appkit/LinkOpener.h"
#include "appkit/TextHelpers.h"

#include "face/FaceKit.h"

#include <cmath>

namespace corvanel::appkit
{
juce::Colour brightenedBy (juce::Colour colour, float factor)
{
    // With factor 1.3 a channel of 100 gives 255 - 155 / 1.3 = 135.8, stored as 135, and 255 stays
    // 255. The factor must be at least 1, or dark channels would fall below zero.
    auto channel = [factor] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) / factor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
} // namespace corvanel::appkit

namespace corvanel::appkit::chrome
{
namespace
{
// For the two painted names only. The page link is converted without it, since its characters must
// stay as given.
juce::String fromView (std::string_view text)
{
    const auto typographic = typographicApostrophes (text);
    return juce::String::fromUTF8 (typographic.data(), (int) typographic.size());
}

// The baseline is y = 0, so ink above it has a negative top. Text without outlines gives an empty
// rectangle, which layoutFor later rejects for its zero width.
juce::Rectangle<float> inkOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}

bool usable (float value) { return std::isfinite (value) && std::abs (value) < 1e30f; }

// Moves the line left by its own ink offset, so the visible edge of the first letter lands on x
// and both names line up whatever their side bearings.
void drawInkLine (juce::Graphics& g, const juce::String& text, float size, float x, float baseline)
{
    const auto font = dunmere::face::brandFont (size);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    glyphs.draw (g, juce::AffineTransform::translation (x - path.getBounds().getX(), baseline));
}
} // namespace

BrandMark::BrandMark (const BrandDetails& brand, Decorate d)
    : makerText (fromView (brand.maker)), productText (fromView (brand.displayName)),
      pageLink (juce::String::fromUTF8 (brand.pageLink.data(), (int) brand.pageLink.size())), decorate (std::move (d))
{
    // `true` keeps the query in the text; without it the link would lose its campaign parameters.
    openLink = [] (const juce::URL& url) { corvanel::appkit::openLink (url.toString (true)); };
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Every measure is taken at size 100, and layoutFor divides by 100 to scale it.
    const auto font = dunmere::face::brandFont (100.0f);
    auto measure = [&font] (const juce::String& text) {
        const auto b = inkOf (font, text);
        return Ink { b.getWidth(), -b.getY(), std::max (0.0f, b.getBottom()) };
    };
    makerInk = measure (makerText);
    productInk = measure (productText);
    // Height per unit of font size, taken from sample letters instead of the names, so the text
    // size does not depend on which letters a name happens to have.
    ascenderRatio = -inkOf (font, juce::String (juce::CharPointer_UTF8 ("Hbdfhklt\xe2\x80\x99"))).getY() / 100.0f;
    descenderRatio = inkOf (font, "gjpqy").getBottom() / 100.0f;
}

void BrandMark::setTextColours (juce::Colour maker, juce::Colour product)
{
    if (maker == makerColour && product == productColour)
        return;
    makerColour = maker;
    productColour = product;
    repaint();
}

void BrandMark::setHoverColours (juce::Colour maker, juce::Colour product)
{
    makerHover = maker;
    productHover = product;
    repaint();
}

// Finds the largest text that fits. S is the height less 11, and E is the height of both lines per
// unit of maker size: with a = 0.75, d = 0.25 and r0 = 1.6 it is 1.6 + 1.05 = 2.65, so a height of
// 64 gives S = 53 and a maker size of 20. An unusable measure returns the default layout, with
// `ok` false.
BrandMark::Layout BrandMark::layoutFor (float height) const
{
    Layout out;
    const float L = leftInset(), S = std::max (0.0f, height - 1.0f - 10.0f);
    const float a = ascenderRatio, d = descenderRatio, r0 = sizeRatio;
    const float E = (d + a) * r0 + (a + 0.3f);
    const float w1 = makerInk.width, a1 = makerInk.ascent, d1 = makerInk.descent;
    const float w2 = productInk.width, a2 = productInk.ascent, d2 = productInk.descent;
    for (const float value : { a, d, r0, S, E, 1.0f / E, w1, a1, d1, w2, a2, d2 })
        if (! usable (value))
            return out;
    if (! (a > 0 && d >= 0 && r0 >= 0.9f && S > 0 && w1 > 0 && w2 > 0 && a1 > 0 && a2 > 0 && d1 >= 0 && d2 >= 0))
        return out;

    const float v = S / E;
    const float u = w1 / w2;
    // r is the product size relative to the maker size. Between 0.9 and 1.6 it equals the width
    // ratio, which makes both lines equally wide; beyond those limits the widths differ.
    const float r = u > r0 ? r0 : std::max (u, 0.9f);
    if (E * v > S * 1.00001f)
        return out;
    const float A = v * r;
    // T is the real ink height of the two names, with a gap of 0.3 maker sizes. It can exceed S
    // only when a name is taller or deeper than the sample letters, and nothing is painted then.
    const float T = (a1 / 100.0f + 0.3f) * v + (a2 / 100.0f + d2 / 100.0f) * A;
    if (T > S * 1.00001f)
        return out;

    out.ok = true;
    out.makerSize = v;
    out.productSize = A;
    // The space left over is halved to centre the ink: S = 53 and T = 45 put 4 pixels above the
    // maker name.
    const float b1 = v * a1 / 100.0f + (S - T) * 0.5f;
    out.makerBaseline = 5.0f + b1;
    out.productBaseline = 5.0f + b1 + 0.3f * v + A * a2 / 100.0f;
    out.makerWidth = w1 * v / 100.0f;
    out.productWidth = w2 * A / 100.0f;
    out.textX = L + S + 18.0f;
    out.logo = { L, 5.0f, S, S };
    out.square = { out.textX + std::max (out.makerWidth, out.productWidth) + 18.0f, 5.0f, S, S };
    return out;
}

float BrandMark::widthForHeight (float height) const
{
    // Must stay equal to S in layoutFor. The result spans logo, text and square without the left
    // inset: height 64 and text 100 wide give 142 + 102 = 244. Without a valid layout only the two
    // squares and their gaps count.
    const float S = std::max (0.0f, height - 11.0f);
    float width = (S + 18.0f) * 2.0f;
    if (const auto layout = layoutFor (height); layout.ok)
        width += std::max (layout.makerWidth, layout.productWidth) + 2.0f;
    return std::ceil (width);
}

void BrandMark::paint (juce::Graphics& g)
{
    const auto layout = layoutFor ((float) getHeight());
    if (! layout.ok)
        return;
    if (const auto logo = dunmere::face::makerLogo())
        logo->drawWithin (g, layout.logo, juce::RectanglePlacement::centred, 1.0f);
    if (decorate)
        decorate (g, layout.square, hovered);

    // An explicit hover colour wins; otherwise the normal colour is brightened.
    auto colourOf = [this] (juce::Colour normal, const std::optional<juce::Colour>& hover) {
        if (! hovered)
            return normal;
        return hover ? *hover : brightenedBy (normal, 1.3f);
    };
    g.setColour (colourOf (makerColour, makerHover));
    drawInkLine (g, makerText, layout.makerSize, layout.textX, layout.makerBaseline);
    g.setColour (colourOf (productColour, productHover));
    drawInkLine (g, productText, layout.productSize, layout.textX, layout.productBaseline);
}

void BrandMark::mouseEnter (const juce::MouseEvent&)
{
    if (! hovered)
    {
        hovered = true;
        repaint();
    }
}

void BrandMark::mouseExit (const juce::MouseEvent&)
{
    if (hovered)
    {
        hovered = false;
        repaint();
    }
}

void BrandMark::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, so dragging off the mark before
    // letting go cancels the click.
    if (getLocalBounds().contains (e.getPosition()) && openLink)
        openLink (juce::URL (pageLink));
}
} // namespace corvanel::appkit::chrome
