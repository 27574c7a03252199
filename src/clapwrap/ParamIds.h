#pragma once

#include "clapwrap/ClapAbi.h"

#include <string>
#include <string_view>
#include <vector>

namespace clapwrap
{
// 32-bit FNV-1a of the id's bytes.
clapabi::Id hashParamId (std::string_view paramId) noexcept;

// One host id per parameter id string, in the same order. Each is the hash of its string, so
// it does not depend on where the parameter sits in the list; the rare collision (or a hash
// equal to the ABI's invalid id) is settled by salting the hash, taking the strings in sorted
// order so that the outcome still does not depend on the parameter order.
std::vector<clapabi::Id> stableParamIds (const std::vector<std::string>& paramIds);
} // namespace clapwrap
