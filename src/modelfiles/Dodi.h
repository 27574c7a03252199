#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvanel::neural
{
// The packed model container: a JSON model description whose "weights" members are indices
// into a table of binary float arrays stored after it. Readers never throw.
struct DodiContents
{
    nlohmann::json description;
    std::vector<std::vector<float>> arrays;
    bool ok = false;
};

bool isDodi(const void* bytes, size_t size);
DodiContents readDodi(const void* bytes, size_t size, uint64_t maxWeights);
// The complete JSON model text with the arrays put back; empty on any failure.
std::vector<char> dodiToJson(const void* bytes, size_t size, uint64_t limit);
std::map<std::string, std::string> dodiHeaderTags(const void* bytes, size_t size);

// True when no bracket nesting outside JSON strings goes deeper than maxDepth. Run before parsing
// outside JSON text, so that the parser and the walks over its result stay shallow.
bool jsonDepthWithin(const char* text, size_t size, int maxDepth);

constexpr int kMaxJsonDepth = 128;
} // namespace corvanel::neural
