#pragma once

// The synthesiser's view of a cabinet record.

#include "cabir/Cab.h"
#include "cabir/PairRenderer.h"

namespace cabir
{

// The pair-renderer state of a cabinet definition: box, back, speaker, horn, both microphones,
// their blend and alignment, and the EQ.
State synthStateOf (const Cab& cab);

} // namespace cabir
