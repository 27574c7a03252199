#pragma once

// The factory cabinets compiled into the program: two resource sets (guitar and bass) of
// cabinet definitions, the cabinet documents and the maker's notices, and the factory cabinet
// lists parsed from them once per process.

#include "cabir/Cab.h"

#include <string>
#include <string_view>
#include <vector>

namespace cabir
{

// Product and document kinds: 2 is guitar, anything else bass.
constexpr int guitarKind = 2;

// The bytes of the resource of exactly this file name in the kind's set; empty when absent.
std::string_view resourceData(int kind, std::string_view name);

// The file names of the kind's resource set, in byte order.
std::vector<std::string> resourceNames(int kind);

// The text of the cabinet definition resource `name` + ".toml"; empty when absent.
std::string resourceText(int kind, std::string_view name);

struct FactoryCabinet
{
    std::string title; // "3: Green Mars"
    Cab cab;
    std::string irSource, irName; // reserved for the IR source; empty
};

// The kind's twelve factory cabinets in order (fewer when a definition does not load),
// built once on first use from any thread and kept until exit.
const std::vector<FactoryCabinet>& factoryCabinets(int productKind);

// The names of the kind's twelve factory cabinet definitions, in list order.
const std::vector<std::string>& factoryCabinetNames(int productKind);

} // namespace cabir
