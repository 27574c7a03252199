#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace dunmere
{
class AmpProcessor;
namespace channels
{
class Channels;
}
} // namespace dunmere

namespace dunmere::face
{
class Console;

// The processor's cabinet store; none when the product has no channel engine.
channels::Channels* cabinetStore (AmpProcessor&);

// Whether the product offers drawn cabinets rather than cabinet files. Tests may replace the
// answer; empty means the product's own.
std::function<bool (AmpProcessor&)>& drawnCabinetModeSource();
bool isDrawnCabinetMode (AmpProcessor&);

// The definition text of drawn cabinet i. Tests may replace it; empty means the store's.
std::function<juce::String (channels::Channels&, int)>& drawnCabinetTextSource();

// Chooses drawn cabinet i (clamped to the list): a definition that parses is written to the
// slot, synthesised and switched on; one that does not changes nothing and says so. False then.
bool chooseDrawnCabinet (Console&, int i);

// The step a stepped slider of `steps` steps stands on at `position` (0..1), ties to even.
int keptStep (int steps, float position);
} // namespace dunmere::face
