#pragma once

#include <juce_core/juce_core.h>

namespace dunmere
{
// The user's application-data folder: $XDG_CONFIG_HOME when set to an absolute path, else
// ~/.config.
juce::File userApplicationDataFolder();

// Where factory content is looked for, in order: the "Factory" folder beside the running
// program (so that a build tree finds its content), then the installed data folder
// <prefix>/share/Brannoch/Amps/<display name>/Factory.
juce::Array<juce::File> factoryFolderCandidates (const juce::String& productId);

// The first candidate that exists as a folder, else the first candidate.
juce::File factoryFolder (const juce::String& productId);

// Entries of <factory folder>/sets/<product id>.txt, trimmed, without blanks and "#" comments.
juce::StringArray factorySets (const juce::File& factoryFolder, const juce::String& productId);

// <user application data>/Brannoch/Amps/<display name>; not created here.
juce::File userFolder (const juce::String& productId);

// Replaces the two roots of the factory candidates (the program's folder and the share
// folder); empty files restore the defaults. For tests and relocated installs.
void overrideFactoryRoots (const juce::File& programFolder, const juce::File& shareFolder);
} // namespace dunmere
