#pragma once

#include <array>
#include <string_view>

namespace corvanel::appkit
{
// The kit's interface texts: the English text (the lookup key) and its translations.
inline constexpr std::array<std::string_view, 12> kitLanguages { "en", "de", "uk", "ru", "cs", "es",
                                                                 "fr", "it", "pl", "pt", "ro", "tr" };

struct KitText
{
    std::string_view english;
    std::array<std::string_view, 11> translations;  // in the order of kitLanguages after "en"
};

extern const std::array<KitText, 17> kitTexts;

// The release service's web host, named inside one of the texts.
inline constexpr std::string_view releaseServiceHost { "github.com" };
} // namespace corvanel::appkit
