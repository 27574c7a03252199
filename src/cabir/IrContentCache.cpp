/*
 * Stores blocks of bytes under a key made from their content and drops the least recently interned
 * ones when the budget is exceeded. The map holds the bytes and the list their order of use; each
 * entry keeps an iterator to its list node, so both must change together. One lock guards this
 * state, and touch and evict rely on their caller holding it.
 */
#include "cabir/IrContentCache.h"

namespace cabir
{

juce::String IrContentCache::keyOf(const juce::MemoryBlock& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const uint8_t*>(bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return juce::String::toHexString((juce::int64) hash).paddedLeft('0', 16) + "-" + juce::String(bytes.getSize());
}

// `key` must not refer to the entry's own list node, which is erased before `key` is read.
void IrContentCache::touch(Entry& e, const juce::String& key)
{
    recency.erase(e.recent);
    recency.push_front(key);
    e.recent = recency.begin();
}

juce::String IrContentCache::intern(const juce::MemoryBlock& bytes, juce::String* why)
{
    const auto refuse = [why](const char* text) {
        if (why != nullptr)
            *why = text;
        return juce::String();
    };
    if (bytes.getSize() == 0)
        return refuse("the impulse response is empty");
    if (bytes.getSize() > maxIrBytes)
        return refuse("the impulse response is larger than 8 MB");
    // Hashed before the lock is taken, so a large block does not hold up other threads.
    const juce::String key = keyFunction(bytes);
    const juce::ScopedLock sl(lock);
    if (const auto it = entries.find(key); it != entries.end())
    {
        // Equal keys of different bytes must not play each other's sound.
        if (*it->second.bytes != bytes)
            return refuse("another impulse response already has this content key");
        touch(it->second, key);
        return key;
    }
    recency.push_front(key);
    entries.emplace(key, Entry { std::make_shared<const juce::MemoryBlock>(bytes), recency.begin() });
    stored += bytes.getSize();
    evict();
    return key;
}

IrContentCache::Bytes IrContentCache::find(const juce::String& key) const
{
    // A lookup leaves the order of use alone; only interning the same bytes again refreshes an
    // entry.
    const juce::ScopedLock sl(lock);
    const auto it = entries.find(key);
    return it != entries.end() ? it->second.bytes : nullptr;
}

void IrContentCache::setKeysInUse(const juce::StringArray& keys)
{
    const juce::ScopedLock sl(lock);
    inUse = keys;
    evict();
}

void IrContentCache::evict()
{
    // Oldest first; the newest entry and those in use stay whatever the budget.
    size_t held = 0;
    // Keys in use that are not stored yet add nothing. With 10 MB in use and a 64 MB budget,
    // eviction starts above 74 MB.
    for (const auto& key : inUse)
        if (const auto it = entries.find(key); it != entries.end())
            held += it->second.bytes->getSize();
    auto it = recency.end();
    while (stored > held + budget && it != recency.begin())
    {
        --it;
        if (it == recency.begin() || inUse.contains(*it))
            continue;
        const auto entry = entries.find(*it);
        stored -= entry->second.bytes->getSize();
        entries.erase(entry);
        // erase returns the next older node, so the --it above then lands on the next newer one.
        it = recency.erase(it);
    }
}

size_t IrContentCache::entryCount() const
{
    const juce::ScopedLock sl(lock);
    return entries.size();
}

size_t IrContentCache::totalBytes() const
{
    const juce::ScopedLock sl(lock);
    return stored;
}

} // namespace cabir
