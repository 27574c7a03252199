#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dunmere
{
class AmpProcessor;
}

namespace dunmere::face
{
class Console;

// Register i as the face shows it: 'A' + i.
juce::String registerLetter (int i);

// The copy menu of register k: "Copy K to I" for every other register, item id I + 1.
juce::PopupMenu registerMenu (Console&, int k);

// Copies register `from` into register `to`: the live sound when `from` is active, else its
// stored snapshot. Storing into the active register changes the sound as one undo step; an
// empty source stores nothing. False when nothing was stored or another register operation runs.
bool copyRegister (AmpProcessor&, int from, int to);
// Makes register n the live sound; false when it is out of range, already active, or another
// register operation runs.
bool selectRegister (AmpProcessor&, int n);
} // namespace dunmere::face
