#pragma once

#include "appkit/BuildStamp.h"
#include "appkit/KitProduct.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvanel::appkit
{
// Paints a picture into the square of `size` around (centreX, centreY).
using SquarePainter = std::function<void (juce::Graphics&, float centreX, float centreY, float size)>;

// What the version badge and its panel show about a product: filled once by the product, kept
// by the badge and copied into every panel.
struct AboutConfig
{
    juce::String product;  // empty with brand details: the badge then takes the brand's name
    juce::String byline;
    juce::String productPage, makerSite;  // with their campaign queries
    juce::String revision;
    std::int64_t buildTime = 0;  // UTC as the digits YYYYMMDDhhmmss
    std::int32_t reserved = -1;
    bool dirty = false;
    juce::String osName, architecture, buildAccount;
    juce::String distribution;
    std::vector<Credit> credits;
    juce::String extraLabel, extraVersion, extraRevision;  // a row shown only with a version
    SquarePainter paintEmblem, paintLogo;
    std::optional<BrandDetails> brand;
    juce::Colour brandColour { 0xffac93ffu }, productColour { 0xffffffffu };
    std::optional<juce::Colour> productHoverColour;
    juce::Colour accent { 0xff9778ffu }, accentLight { 0xffb9a6ffu }, alert { 0xffff8a3du }, text { 0xffece9f6u },
        background { 0xff111119u };
    juce::String releaseNote, releaseDetail;
    juce::String disclaimer;
    juce::String supportQuestion, supportLabel, supportLink;
};
} // namespace corvanel::appkit
