#pragma once

#include <juce_core/juce_core.h>

namespace corvanel::appkit
{
// A link that may be handed to the desktop's opener: http or https, a plain URL alphabet (no
// blank, quote, backslash, dollar, backtick or bracket), at most 2048 characters.
bool isOpenableLink (const juce::String& link);

// Opens the link in the user's browser. Every link of the kit is opened here: the program is
// started with an argument vector, never through a shell. False when the link is refused or
// the opener could not start.
bool openLink (const juce::String& link);

// The same with another opener program (for tests and desktops without xdg-open).
bool openLinkWith (const juce::String& program, const juce::String& link);
} // namespace corvanel::appkit
