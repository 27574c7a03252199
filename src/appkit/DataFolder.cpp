/*
 * Builds each product's settings paths by extending the user's configuration folder step by step;
 * nothing is created on disk.
 */
#include "appkit/DataFolder.h"

#include <cstdlib>

namespace corvanel::appkit
{
juce::String toJuceString (std::string_view utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

juce::File userApplicationDataFolder()
{
    // An unset, empty or relative value falls through to the home folder, so "conf" gives
    // ~/.config.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (xdg));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

juce::File applicationDataFolder (const ProductFacts& product)
{
    // Without a brand, displayName() yields the product id as the folder name.
    return userApplicationDataFolder().getChildFile ("Brannoch").getChildFile ("Amps").getChildFile (
        toJuceString (product.displayName()));
}

juce::File updateSettingsFile (const ProductFacts& product)
{
    return applicationDataFolder (product).getChildFile ("update.settings");
}
} // namespace corvanel::appkit
