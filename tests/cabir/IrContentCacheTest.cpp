/*
 * Checks a store that keeps IR bytes in memory under a key computed from the bytes themselves.
 * Interning equal bytes twice gives one entry, and different bytes that arrive at a taken key are
 * refused. The store is held near a byte budget by dropping the least recently interned entries,
 * except those declared in use. Bytes are handed out through shared pointers, so an evicted block
 * lives on for whoever holds it.
 */
#include "cabir/IrContentCache.h"

#include <gtest/gtest.h>

using namespace cabir;

namespace
{
// Values wrap at 256. Blocks of equal size differ when their seeds do.
juce::MemoryBlock bytes(size_t n, uint8_t seed)
{
    juce::MemoryBlock b(n);
    for (size_t i = 0; i < n; ++i)
        static_cast<uint8_t*>(b.getData())[i] = uint8_t(seed + i * 7);
    return b;
}

juce::MemoryBlock text(const char* s) { return juce::MemoryBlock(s, std::strlen(s)); }
} // namespace

TEST(IrContentCache, KeysNameTheContent)
{
    // A key is the 64-bit FNV-1a hash as 16 hex digits, a dash and the byte count. No bytes at all
    // leave the hash at its starting value.
    EXPECT_EQ(IrContentCache::keyOf(text("abc")), "e71fa2190541574b-3");
    EXPECT_EQ(IrContentCache::keyOf(text("")), "cbf29ce484222325-0");
    EXPECT_EQ(IrContentCache::keyOf(text("a")), "af63dc4c8601ec8c-1"); // FNV-1a of "a"

    IrContentCache cache;
    const auto a = bytes(100, 1), b = bytes(100, 2);
    const auto keyA = cache.intern(a);
    EXPECT_EQ(keyA, IrContentCache::keyOf(a));
    EXPECT_EQ(cache.intern(a), keyA);
    EXPECT_EQ(cache.entryCount(), 1u);
    const auto keyB = cache.intern(b);
    EXPECT_NE(keyB, keyA);
    EXPECT_EQ(cache.entryCount(), 2u);
    ASSERT_NE(cache.find(keyA), nullptr);
    EXPECT_EQ(*cache.find(keyA), a);
    EXPECT_EQ(*cache.find(keyB), b);
    EXPECT_EQ(cache.find("0000000000000000-100"), nullptr);
}

TEST(IrContentCache, SizeLimits)
{
    IrContentCache cache;
    struct Case
    {
        size_t size;
        bool kept;
        const char* reason;
    };
    // The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes are kept and one more is refused.
    const Case cases[] = { { 0, false, "empty" }, { 1, true, "" }, { 8388608, true, "" }, { 8388609, false, "8 MB" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        juce::String why;
        const auto key = cache.intern(bytes(c.size, 3), &why);
        EXPECT_EQ(key.isNotEmpty(), c.kept);
        EXPECT_TRUE(why.contains(c.reason));
    }
}

TEST(IrContentCache, EqualKeysOfDifferentBytesNeverShareAnEntry)
{
    // Every block of one size gets one key here, as two colliding hashes would.
    IrContentCache cache(IrContentCache::defaultBudget,
                         [](const juce::MemoryBlock& b) { return juce::String("same-") + juce::String(b.getSize()); });
    const auto a = bytes(64, 1), b = bytes(64, 2);
    EXPECT_EQ(cache.intern(a), "same-64");
    juce::String why;
    // A collision must be refused: returning the shared key would let the caller find the bytes of
    // the other IR.
    EXPECT_EQ(cache.intern(b, &why), "");
    EXPECT_TRUE(why.contains("already has this content key"));
    EXPECT_EQ(*cache.find("same-64"), a);
    EXPECT_EQ(cache.intern(a), "same-64");
}

TEST(IrContentCache, AuditioningStaysWithinTheBudgetAndKeepsWhatIsInUse)
{
    const size_t budget = 10000;
    IrContentCache cache(budget);
    const auto first = cache.intern(bytes(3000, 0));
    cache.setKeysInUse({ first });
    // This entry is not declared in use, so only the pointer kept here preserves its bytes after
    // eviction.
    const auto held = cache.find(cache.intern(bytes(3000, 1)));

    juce::String latest;
    for (int i = 2; i < 200; ++i)
    {
        latest = cache.intern(bytes(1000 + size_t(i), uint8_t(i)));
        // The allowance covers the 3000-byte entry in use and the newest one, at most 1199 bytes.
        ASSERT_LE(cache.totalBytes(), budget + 3000 + 1200) << "after " << i;
    }
    EXPECT_NE(cache.find(first), nullptr);  // in use
    EXPECT_NE(cache.find(latest), nullptr); // just interned
    EXPECT_EQ(cache.find(IrContentCache::keyOf(bytes(1002, 2))), nullptr);
    ASSERT_NE(held, nullptr); // evicted, but whoever holds the bytes still has them
    EXPECT_EQ(*held, bytes(3000, 1));

    // Interning bytes again makes them recent: older entries go before them.
    const auto touched = IrContentCache::keyOf(bytes(1192, 192));
    ASSERT_NE(cache.find(touched), nullptr);
    cache.intern(bytes(1192, 192));
    // With 5000 bytes more, the oldest must go. That is now 193, since 192 was just interned
    // again.
    cache.intern(bytes(5000, 9));
    EXPECT_NE(cache.find(touched), nullptr);
    EXPECT_EQ(cache.find(IrContentCache::keyOf(bytes(1193, 193))), nullptr);

    // Once no longer in use, the old IR may go.
    cache.setKeysInUse({});
    // The first entry and this one make 12000 bytes, more than the budget, so the unprotected
    // older one has to leave.
    cache.intern(bytes(9000, 8));
    EXPECT_EQ(cache.find(first), nullptr);
}
