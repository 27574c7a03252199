/*
 * Hashes parameter id strings into 32-bit host ids and salts a hash that is taken or reserved.
 */
#include "clapwrap/ParamIds.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace clapwrap
{
clapabi::Id hashParamId (std::string_view paramId) noexcept
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : paramId)
    {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::vector<clapabi::Id> stableParamIds (const std::vector<std::string>& paramIds)
{
    std::vector<std::size_t> order (paramIds.size());
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&] (auto a, auto b) { return paramIds[a] < paramIds[b]; });

    std::vector<clapabi::Id> ids (paramIds.size(), clapabi::invalidId);
    std::unordered_set<clapabi::Id> taken;
    for (auto i : order)
    {
        auto id = hashParamId (paramIds[i]);
        // A clashing "gain" is tried as "gain#1", then "gain#2", until a free id turns up. Equal
        // strings end up with different ids too: the sort is stable, so the earlier one goes
        // first.
        for (int salt = 1; id == clapabi::invalidId || taken.count (id) != 0; ++salt)
            id = hashParamId (paramIds[i] + "#" + std::to_string (salt));
        taken.insert (id);
        ids[i] = id;
    }
    return ids;
}
} // namespace clapwrap
