#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace dunmere
{
// Objects the audio thread may still be using, each kept until the audio thread has
// acknowledged an epoch past the one it was retired at. Message thread only.
template <typename Owned>
class RetireList
{
public:
    void retire (Owned object, std::int64_t epoch) { entries.push_back ({ std::move (object), epoch }); }

    // Destroys the entries retired before `acknowledged` and keeps the rest in order.
    void collect (std::int64_t acknowledged)
    {
        size_t kept = 0;
        for (auto& entry : entries)
            if (entry.epoch >= acknowledged)
            {
                if (&entries[kept] != &entry)
                    entries[kept] = std::move (entry);
                ++kept;
            }
        entries.erase (entries.begin() + (std::ptrdiff_t) kept, entries.end());
    }

    size_t size() const noexcept { return entries.size(); }

private:
    struct Entry
    {
        Owned owned;
        std::int64_t epoch;
    };
    std::vector<Entry> entries;
};
} // namespace dunmere
