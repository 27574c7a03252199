#pragma once

// Cabinet definition sections: named key maps with "inherit" chains, and the
// typed readers that turn their value texts into numbers, lists and ranges.

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cabir
{

// Key text to value text, ordered byte-wise.
using KeyMap = std::map<std::string, std::string>;

// One "[name]" section of a definition document with its keys.
struct CabSection
{
    std::string name;
    KeyMap keys;

    bool operator== (const CabSection&) const = default;
};

// A document in document order; several sections may share a name.
using CabSections = std::vector<CabSection>;

// Deepest inheritance followed below the requested section; deeper parents are ignored.
constexpr int maxInheritDepth = 8;
// Resolutions allowed for one request; a definition that fans out further is refused.
constexpr int maxInheritVisits = 4096;

// Flattens every section called `name` with its "inherit" parents: the section's
// own keys beat its parents, a later parent beats an earlier one. A name no section
// has gives an empty map. A section that reaches itself through "inherit", or whose
// parents fan out beyond maxInheritVisits resolutions, is refused: the result is
// empty and `diagnostic` (when given) says why. Callers pass depth 0.
KeyMap resolveSection (const CabSections& sections, const std::string& name, int depth = 0,
                       std::string* diagnostic = nullptr);

// The leading number of a text, as C's atof reads it (0 when there is none),
// but independent of the C locale.
double leadingNumber (const std::string& text);

// The value's leading number when the key exists with a non-empty value, else `fallback`.
double number (const KeyMap& map, const std::string& key, double fallback);

// The value text when the key exists (even empty), else `fallback`.
std::string text (const KeyMap& map, const std::string& key, const std::string& fallback);

// Numbers separated by spaces, commas or slashes; empty tokens are skipped.
std::vector<double> numberList (const std::string& text);

// (x, y) groups of the key's number list; a trailing single number is dropped.
std::vector<std::array<double, 2>> pairs (const KeyMap& map, const std::string& key);

// Groups of three of the key's number list ("none" or absent: empty); leftovers dropped.
std::vector<std::array<double, 3>> triples (const KeyMap& map, const std::string& key);

// "a..b" gives (a, b); a single number v gives (v, v); an absent key gives (low, high).
std::pair<double, double> range (const KeyMap& map, const std::string& key, double low, double high);

} // namespace cabir
