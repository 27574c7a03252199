#pragma once

// User IR file bytes kept by content: the key is a hash of the bytes and their count, so a
// saved state that carries the bytes recreates the same keys on any machine.

#include <juce_data_structures/juce_data_structures.h>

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

    explicit IrContentCache(size_t budgetBytes = defaultBudget) : budget(budgetBytes) {}

    // 64-bit FNV-1a of the bytes as 16 lower-case hex digits, "-", the byte count.
    static juce::String keyOf(const juce::MemoryBlock& bytes);

    // The key under which the bytes are now kept; empty when they are empty, over 8 MB, or
    // when their key already names other bytes (then `why` says so, when given).
    juce::String intern(const juce::MemoryBlock& bytes, juce::String* why = nullptr);
    // The bytes of a key, or null. Holders keep them alive even if the entry is evicted.
    Bytes find(const juce::String& key) const;

    // The keys the current state refers to: never evicted. Replaces the previous set.
    void setKeysInUse(const juce::StringArray& keys);

    // An "EmbeddedIRs" tree with one "IR" child (property "data") per known key, each once;
    // an invalid tree when no key is known.
    juce::ValueTree embed(const juce::StringArray& keys) const;
    // Interns the bytes of every "EmbeddedIRs" child of `state` (last to first) and removes
    // those children; the keys the state refers to join the keys in use. The keys interned
    // are returned.
    juce::StringArray importEmbedded(juce::ValueTree& state);

    size_t entryCount() const;
    size_t totalBytes() const;

private:
    struct Entry
    {
        Bytes bytes;
        std::list<juce::String>::iterator recent;
    };

    void touch(Entry& e, const juce::String& key) const;
    void evict();

    juce::CriticalSection lock;
    std::map<juce::String, Entry> entries;
    mutable std::list<juce::String> recency; // most recent first
    juce::StringArray inUse;
    size_t stored = 0;
    size_t budget;
};

// Every non-empty "cab_ir_user" value in the tree and its descendants, each once.
juce::StringArray irKeysIn(const juce::ValueTree& tree);

} // namespace cabir
