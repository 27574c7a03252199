#pragma once

#include "appkit/KitProduct.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace corvanel::appkit
{
// Each colour channel c becomes 255 - (255 - c) / factor, truncated; alpha is kept.
juce::Colour brightenedBy (juce::Colour, float factor);
} // namespace corvanel::appkit

namespace corvanel::appkit::chrome
{
// A mark that tells its owner how wide its content is at a given height.
struct BlisterMark : public juce::Component
{
    virtual float widthForHeight (float height) const = 0;
};

// The maker's signature: logo, maker name over product name in the brand font, and a square
// for the product's emblem. Opens the product page when clicked.
class BrandMark : public BlisterMark
{
public:
    using Decorate = std::function<void (juce::Graphics&, juce::Rectangle<float> square, bool hovered)>;

    BrandMark (const BrandDetails&, Decorate decorate);

    std::optional<float> leftInsetValue;
    float leftInset() const noexcept { return leftInsetValue.value_or (47.0f); }

    void setTextColours (juce::Colour maker, juce::Colour product);
    void setHoverColours (juce::Colour maker, juce::Colour product);

    // Called with the product page on a click; by default the kit's link opener.
    std::function<void (const juce::URL&)> openLink;

    const juce::String& link() const noexcept { return pageLink; }
    const juce::String& makerLine() const noexcept { return makerText; }
    const juce::String& productLine() const noexcept { return productText; }
    bool isHovered() const noexcept { return hovered; }

    // Where everything goes at a height; `ok` false when nothing can be painted.
    struct Layout
    {
        bool ok = false;
        float makerSize = 0, productSize = 0;
        float makerBaseline = 0, productBaseline = 0;  // from the top of the component
        float textX = 0, makerWidth = 0, productWidth = 0;
        juce::Rectangle<float> logo, square;
    };
    Layout layoutFor (float height) const;

    float widthForHeight (float height) const override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    struct Ink
    {
        float width = 0, ascent = 0, descent = 0;
    };

    juce::Colour makerColour { juce::Colours::white }, productColour { juce::Colours::white };
    juce::String makerText, productText, pageLink;
    Decorate decorate;
    Ink makerInk, productInk;
    std::optional<juce::Colour> makerHover, productHover;
    float ascenderRatio = 0, descenderRatio = 0;
    float sizeRatio = 1.6f;
    bool hovered = false;
};
} // namespace corvanel::appkit::chrome
