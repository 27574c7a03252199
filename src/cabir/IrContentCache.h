#pragma once

// User IR file bytes kept by content: the key is a hash of the bytes and their count, so a
// saved state that carries the bytes recreates the same keys on any machine. The state side
// (embedding in and importing from the saved tree) is the processor's; it reaches the bytes
// through intern and find.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace cabir
{

class IrContentCache
{
public:
    using Bytes = std::shared_ptr<const juce::MemoryBlock>;

    static constexpr size_t maxIrBytes = 8388608;
    // Bytes kept beyond those in use before the least recently used entries go.
    static constexpr size_t defaultBudget = 64 * 1024 * 1024;

    // 64-bit FNV-1a of the bytes as 16 lower-case hex digits, "-", the byte count.
    static juce::String keyOf(const juce::MemoryBlock& bytes);

    using KeyFunction = juce::String (*)(const juce::MemoryBlock&);
    // `key` stands in for keyOf only where a test needs two contents to share a key.
    explicit IrContentCache(size_t budgetBytes = defaultBudget, KeyFunction key = keyOf)
        : budget(budgetBytes), keyFunction(key)
    {
    }

    // The key under which the bytes are now kept; empty when they are empty, over 8 MB, or
    // when their key already names other bytes (then `why` says so, when given).
    juce::String intern(const juce::MemoryBlock& bytes, juce::String* why = nullptr);
    // The bytes of a key, or null. Holders keep them alive even if the entry is evicted.
    Bytes find(const juce::String& key) const;

    // The keys the current state refers to: never evicted. Replaces the previous set. Set it
    // before importing a restored state's IRs, so that none it uses is evicted on the way.
    void setKeysInUse(const juce::StringArray& keys);

    size_t entryCount() const;
    size_t totalBytes() const;

private:
    struct Entry
    {
        Bytes bytes;
        std::list<juce::String>::iterator recent;
    };

    void touch(Entry& e, const juce::String& key);
    void evict();

    juce::CriticalSection lock;
    std::map<juce::String, Entry> entries;
    std::list<juce::String> recency; // most recent first
    juce::StringArray inUse;
    size_t stored = 0;
    size_t budget;
    KeyFunction keyFunction;
};

} // namespace cabir
