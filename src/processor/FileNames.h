#pragma once

#include <juce_core/juce_core.h>

namespace dunmere
{
// A name typed by the user or read from a session, preset or archive, made one file name: the
// name trimmed, or empty when it cannot be one. Refused: path separators, control characters,
// characters Windows reserves, a leading "." (so "." and ".." too), a trailing "." or space,
// the reserved device names (CON, NUL, COM1...), and more than 255 bytes of UTF-8.
juce::String safeFileName (const juce::String& name);

// The file named `fileName` directly inside `folder`; an invalid file when the name is refused
// or would resolve anywhere else.
juce::File childInside (const juce::File& folder, const juce::String& fileName);

// `fileName` inside `folder` when nothing there has that name; else " 2", " 3", ... inserted
// before its last "." (or appended when it has none) until the name is free. Invalid when the
// name is refused or no free name was found.
juce::File freeChild (const juce::File& folder, const juce::String& fileName);
} // namespace dunmere
