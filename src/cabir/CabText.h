#pragma once

// Cabinet definition text: a Cab record as a small TOML document and back.

#include "cabir/Cab.h"

#include <optional>
#include <string>
#include <string_view>

namespace cabir
{

// The document of the record; the empty text when it cannot be written (a NaN field).
// Values outside the ranges the reader accepts are clamped to them first.
std::string cabToText(const Cab& cab);

// The record of a definition text, or nothing when the text does not parse, misses `cabir`
// or `box`, or holds a value of the wrong kind or outside its range. Unknown keys are ignored.
std::optional<Cab> cabFromText(std::string_view text);

// The texts of the `back` values -1 to 3: "own", "closed", "ported", "open", "half".
const char* backText(int32_t back) noexcept;

} // namespace cabir
