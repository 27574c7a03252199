#include "face/FaceKit.h"

namespace dunmere::face
{
namespace
{
// The maker's mark: a shield cut by two rising chevrons over a ring.
constexpr const char* logoSvg = R"SVG(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120" width="120" height="120">
  <path fill="#ece9f6" fill-rule="evenodd" d="M60 6 L106 22 L102 70 C98 92 80 106 60 114 C40 106 22 92 18 70 L14 22 Z M60 16 L96 29 L93 68 C90 86 76 98 60 104 C44 98 30 86 27 68 L24 29 Z"/>
  <path fill="#ece9f6" d="M32 62 L60 42 L88 62 L88 74 L60 54 L32 74 Z"/>
  <path fill="#ece9f6" d="M38 82 L60 66 L82 82 L82 92 L60 76 L38 92 Z"/>
  <circle cx="60" cy="32" r="6" fill="#ece9f6"/>
</svg>
)SVG";
} // namespace

std::shared_ptr<const juce::Drawable> makerLogo()
{
    static const std::shared_ptr<const juce::Drawable> logo = []
    {
        const auto text = juce::String::fromUTF8 (logoSvg);
        auto parsed = juce::Drawable::createFromImageData (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return std::shared_ptr<const juce::Drawable> (std::move (parsed));
    }();
    return logo;
}
} // namespace dunmere::face
