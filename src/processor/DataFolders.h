#pragma once

#include <juce_core/juce_core.h>

namespace dunmere
{
// The user's application-data folder: $XDG_CONFIG_HOME when set to an absolute path, else
// ~/.config.
juce::File userApplicationDataFolder();

// Where factory content is looked for, in order: the "Factory" folder beside the running
// program or plug-in file (a build tree, a CLAP file carried with its data); the Resources
// folder of the VST3 bundle that holds the plug-in; the data folder of the prefix the program
// is installed in, found from the program's own place, so that a moved install still finds it
// (<prefix>/bin -> <prefix>/share/Brannoch/Amps/<display name>/Factory, and the same from the
// CLAP folder); the data folder of the prefix the build was configured for.
juce::Array<juce::File> factoryFolderCandidates (const juce::String& productId);

// The first candidate that exists as a folder, else the first candidate.
juce::File factoryFolder (const juce::String& productId);

// Entries of <factory folder>/sets/<product id>.txt, trimmed, without blanks and "#" comments.
juce::StringArray factorySets (const juce::File& factoryFolder, const juce::String& productId);

// <user application data>/Brannoch/Amps/<display name>; not created here.
juce::File userFolder (const juce::String& productId);

// Replaces the two roots of the factory candidates (the folder of the running program or
// plug-in file, and the configured share folder); empty files restore the defaults. For tests.
void overrideFactoryRoots (const juce::File& programFolder, const juce::File& shareFolder);
} // namespace dunmere
