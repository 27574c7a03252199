#pragma once

// A cabinet definition record as the synthesis reads it.

#include "cabir/Cab.h"
#include "cabir/PairRenderer.h"

namespace cabir
{
State stateOf(const Cab& cab);
} // namespace cabir
