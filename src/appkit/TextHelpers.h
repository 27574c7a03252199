#pragma once

#include "appkit/KitProduct.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::appkit
{
// The kit's text in the user's language: the text itself when it has no translation.
juce::String translate (const char* utf8Text);

// The same for a given language code ("en", "de", ...); unknown codes give the text itself.
juce::String translateInto (const char* utf8Text, std::string_view languageCode);

// The kit language of a display-language text such as "de-AT" or "pt_BR": its lower-cased first
// part when the kit has that language, else "en".
juce::String kitLanguageOf (const juce::String& displayLanguage);

// The user's preferred interface language as the environment names it (LANGUAGE, then
// LC_ALL, LC_MESSAGES, LANG); empty when it names none.
juce::String environmentDisplayLanguage();

// The kit language of this run, worked out once.
const juce::String& detectedLanguage();

struct Placeholder
{
    std::string_view key;
    juce::String value;
};

// Replaces each "{key}" that has an entry (the last entry of a key wins); everything else stays.
juce::String fillPlaceholders (const juce::String& text, const std::vector<Placeholder>& entries);

// ASCII apostrophes become U+2019.
std::string typographicApostrophes (std::string_view text);

// Maker and product name with typographic apostrophes, one blank between.
std::string displayName (const BrandDetails&);

// The two names joined by one blank.
juce::String joinNames (const juce::String& maker, const juce::String& product);

// Width of the text laid out as one line, white space included.
float textWidth (const juce::Font&, const juce::String& text);

// Lower case letters, digits and single inner hyphens.
juce::String slugOf (const juce::String& name);

// The base link with "from", "platform" and "format" query parameters.
juce::URL siteLink (const juce::String& name, const juce::URL& base, const juce::String& formatName);
juce::URL siteLinkFor (const BrandDetails&, const juce::URL& base, const juce::String& formatName);

// The platform named in site links.
inline constexpr const char* sitePlatform = "linux";

// "-2h30" for 2.5 hours on the dial; empty for no position.
juce::String clockPositionText (double hours);

// A capture or preset name made fit to be one file name: no folder separators, no control
// characters, no leading dots; empty when nothing usable is left.
juce::String cleanFileName (const juce::String& name);
} // namespace corvanel::appkit
