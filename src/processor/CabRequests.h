#pragma once

#include "processor/AmpProcessor.h"

#include "cabir/Cab.h"
#include "cabir/PairRenderer.h"

#include <optional>

namespace dunmere
{
// The title of a factory cabinet with exactly this definition, else its box name.
juce::String cabNameOf (const cabir::Cab&);

// Pool thread: the cabinet as IR file bytes (8192 samples when short, else 16384, at 48 kHz);
// no bytes when the synthesis refuses the definition.
AmpProcessor::CabParts renderCab (cabir::synth::PairRenderer&, const cabir::Cab&, bool shortIr, bool bassProduct);
// The same, letting a failure of the synthesis through as an exception.
AmpProcessor::CabParts renderCabOrThrow (cabir::synth::PairRenderer&, const cabir::Cab&, bool shortIr, bool bassProduct);

// Cabinet definition text and back.
std::optional<cabir::Cab> parseCabState (const juce::String& text);
juce::String cabText (const cabir::Cab&);
} // namespace dunmere
