#pragma once

#include "appkit/KitProduct.h"

#include <juce_core/juce_core.h>

namespace corvanel::appkit
{
// The user's application-data folder: $XDG_CONFIG_HOME when set to an absolute path, else
// ~/.config.
juce::File userApplicationDataFolder();

// <user application data>/Brannoch/Amps/<display name>; not created here. It holds
// "settings.json", "update.settings", "standalone.settings" and "gpu.log".
juce::File applicationDataFolder (const ProductFacts&);

// The product's "update.settings".
juce::File updateSettingsFile (const ProductFacts&);

juce::String toJuceString (std::string_view utf8);
} // namespace corvanel::appkit
