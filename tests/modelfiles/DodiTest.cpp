/*
 * Builds small containers with DodiWriter, valid or damaged, and passes the bytes to two readers:
 * readDodi, which returns the arrays and the description, and dodiToJson, which rebuilds the
 * model's JSON text. In the description, a number under "weights" is an index into the array
 * table, and the rebuilt text has the array itself in that place. Both readers must accept or
 * refuse the same bytes, except where a test gives them different size limits.
 */
#include "modelfiles/Dodi.h"

#include "DodiWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvanel::neural;
using nlohmann::json;

namespace
{
// The two arrays differ in length, and the top level and the nested layer refer to different ones,
// so a swapped or unresolved index shows up. The values are exact in binary, so they compare equal
// to double literals after the trip through text.
DodiWriter sample()
{
    DodiWriter w;
    w.description = R"({"architecture":"WaveNet","config":{"layers":[{"weights":1}]},"weights":0})";
    w.arrays = { { 1.5f, -2.0f, 0.25f }, { 7.0f } };
    return w;
}

// Asks both readers and records a failure if they differ, then returns the verdict of readDodi.
// Inputs must stay well below both limits, 1000 weights and 1048576 bytes of text, or the readers
// could differ over size alone.
bool readable(const std::vector<uint8_t>& b, uint64_t maxWeights = 1000)
{
    const bool direct = readDodi(b.data(), b.size(), maxWeights).ok;
    const bool rebuilt = !dodiToJson(b.data(), b.size(), 1 << 20).empty();
    EXPECT_EQ(direct, rebuilt) << "the readers disagree";
    return direct;
}
} // namespace

TEST(Dodi, ReadsEveryLayoutToTheSameArrays)
{
    for (int version : { 1, 2 })
        for (bool planes : { false, true })
        {
            DodiWriter w = sample();
            w.version = version;
            w.planes = planes;
            // Version 2 puts a tag block before the description, so the readers have to skip it to
            // find the rest.
            w.tags = version == 2 ? R"({"slot":"amp"})" : "";
            const auto b = w.bytes();
            ASSERT_TRUE(isDodi(b.data(), b.size()));
            const auto contents = readDodi(b.data(), b.size(), 1000);
            ASSERT_TRUE(contents.ok) << version << planes;
            EXPECT_EQ(contents.arrays, w.arrays);
            // Here the index stays as it is; only the rebuilt text below has the array in its
            // place.
            EXPECT_EQ(contents.description.at("weights"), 0);

            const auto text = dodiToJson(b.data(), b.size(), 1 << 20);
            const json rebuilt = json::parse(text.begin(), text.end());
            EXPECT_EQ(rebuilt.at("weights"), json({ 1.5, -2.0, 0.25 }));
            EXPECT_EQ(rebuilt.at("config").at("layers").at(0).at("weights"), json({ 7.0 }));
        }
}

TEST(Dodi, HalfFloatsWidenExactly)
{
    DodiWriter w;
    w.encoding = 1;
    w.description = R"({"weights":0})";
    // one, minus two, smallest subnormal, largest subnormal, negative zero
    w.halves = { { 0x3c00, 0xc000, 0x0001, 0x03ff, 0x8000 } };
    for (bool planes : { false, true })
    {
        w.planes = planes;
        const auto b = w.bytes();
        const auto contents = readDodi(b.data(), b.size(), 1000);
        ASSERT_TRUE(contents.ok);
        const auto& a = contents.arrays.at(0);
        EXPECT_EQ(a[0], 1.0f);
        EXPECT_EQ(a[1], -2.0f);
        // A subnormal half counts in steps of 2^-24, so 0x03ff is 1023 steps. Both are normal
        // numbers as floats, which allows an exact comparison.
        EXPECT_EQ(a[2], std::ldexp(1.0f, -24));
        EXPECT_EQ(a[3], std::ldexp(1023.0f, -24));
        // -0.0f == 0.0f is true, so the sign bit needs a check of its own.
        EXPECT_TRUE(a[4] == 0.0f && std::signbit(a[4]));
    }
    // Plus infinity, minus infinity and a NaN. w.planes is still true from the loop above, so
    // these go through the plane layout.
    for (uint16_t bad : { uint16_t(0x7c00), uint16_t(0xfc00), uint16_t(0x7e00) })
    {
        w.halves = { { 0x3c00, bad } };
        const auto b = w.bytes();
        EXPECT_FALSE(readable(b)) << bad;
    }
}

TEST(Dodi, RefusesDamagedContainers)
{
    const auto good = sample().bytes();
    // The unchanged sample has to pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(readable(good));
    // Every truncation of a valid file is refused by both readers.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        ASSERT_FALSE(readable(cut)) << n;
    }
    // Changes one byte in a fresh copy, so patches do not add up. The offsets used below fit
    // version 1, which has no tag block: version at 4, reserved byte at 5, encoding at 6, flags at
    // 7, description length from 8.
    const auto patched = [&](size_t at, uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    // The sample holds four floats, 16 bytes. Four more bytes make a whole fifth element, so only
    // the comparison with the counts can refuse it; the single byte above already breaks the
    // element size.
    std::vector<uint8_t> oneMore = good;
    oneMore.insert(oneMore.end(), { 0, 0, 0, 0 });
    DodiWriter nan = sample();
    nan.arrays[1][0] = std::numeric_limits<float>::quiet_NaN();
    DodiWriter inf = sample();
    inf.arrays[0][2] = -std::numeric_limits<float>::infinity();
    // With two arrays the valid indices are 0 and 1, so 2 is the first one outside.
    DodiWriter outOfRange = sample();
    outOfRange.description = R"({"weights":2})";
    DodiWriter negative = sample();
    negative.description = R"({"weights":-1})";
    DodiWriter badJson = sample();
    badJson.description = R"({"weights":0,})";
    DodiWriter comment = sample();
    comment.description = R"({"weights":0 /* note */})";
    // The two "huge" cases set a low byte to 0xff: a description of 255 bytes or a table of 255
    // arrays, both more than this 114-byte file can hold.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "version 0", patched(4, 0) },
        { "version 3", patched(4, 3) },
        { "reserved byte", patched(5, 1) },
        { "encoding 2", patched(6, 2) },
        { "data not a whole element", extra },
        { "one element more than counted", oneMore },
        { "NaN weight", nan.bytes() },
        { "infinite weight", inf.bytes() },
        { "index equal to the array count", outOfRange.bytes() },
        { "negative index", negative.bytes() },
        { "syntax error", badJson.bytes() },
        { "comment", comment.bytes() },
        { "huge description length", patched(8, 0xff) },
        { "huge array count", patched(8 + 4 + sample().description.size(), 0xff) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(readable(c.bytes)) << c.what;
    // The flag bits above bit 0 are ignored.
    EXPECT_TRUE(readable(patched(7, 0xfe)));
}

TEST(Dodi, NestingDepthIsCheckedBeforeParsing)
{
    // Writes depth - 1 arrays, because the object around them is the first level.
    const auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<size_t>(depth - 1), '[') + inner + std::string(static_cast<size_t>(depth - 1), ']');
    };
    DodiWriter w = sample();
    // The object and 127 arrays: depth 128 is allowed, 129 is not.
    w.description = "{\"weights\":0,\"x\":" + nested(128, "1") + "}";
    EXPECT_TRUE(readable(w.bytes()));
    w.description = "{\"weights\":0,\"x\":" + nested(129, "1") + "}";
    EXPECT_FALSE(readable(w.bytes()));
    // Brackets inside strings, also after an escaped quote, do not count.
    w.description = "{\"weights\":0,\"x\":\"\\\"" + std::string(300, '[') + "\"}";
    EXPECT_TRUE(readable(w.bytes()));
    // The text need not be balanced: three openings exceed a limit of 2. In the second string
    // three surplus closings come before the last two openings, and they must not push the depth
    // over the limit.
    EXPECT_FALSE(jsonDepthWithin("[[[", 3, 2));
    EXPECT_TRUE(jsonDepthWithin("[]]]][[", 7, 2));
}

TEST(Dodi, RepeatedReferencesCountAgainstTheLimits)
{
    DodiWriter w;
    w.arrays = { std::vector<float>(100, 0.5f) };
    std::string refs;
    for (int i = 0; i < 20; ++i)
        refs += std::string(i ? "," : "") + "{\"weights\":0}";
    // One reference at the top and 20 copies, each to the same 100 floats, make 1 * 100 + 20 * 100
    // = 2100 elements, though the file stores only 100. The limit is inclusive: 2100 passes and
    // 2099 does not.
    w.description = "{\"weights\":0,\"copies\":[" + refs + "]}";
    const auto b = w.bytes();
    EXPECT_TRUE(readDodi(b.data(), b.size(), 2100).ok);
    EXPECT_FALSE(readDodi(b.data(), b.size(), 2099).ok);
    // 2100 elements need at least 4200 characters of text.
    EXPECT_TRUE(dodiToJson(b.data(), b.size(), 4000).empty());
    EXPECT_FALSE(dodiToJson(b.data(), b.size(), 100000).empty());

    // Many references to one large array are stopped long before the text is built.
    DodiWriter bomb;
    // 20001 references to 100000 floats stand for about two billion elements, from a file of less
    // than one megabyte.
    bomb.arrays = { std::vector<float>(100000, 1.0f) };
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += std::string(i ? "," : "") + "{\"weights\":0}";
    bomb.description = "{\"weights\":0,\"copies\":[" + many + "]}";
    const auto bb = bomb.bytes();
    EXPECT_TRUE(dodiToJson(bb.data(), bb.size(), 1 << 20).empty());
    EXPECT_FALSE(readDodi(bb.data(), bb.size(), 16777216).ok);
}

TEST(Dodi, HeaderTags)
{
    DodiWriter w = sample();
    w.version = 2;
    // Values of other types become strings too: floats get six decimals, and lists become compact
    // JSON.
    w.tags = R"({"gear_model":"Lead 50","slot":1,"gain":-3,"level":0.5,"on":true,"none":null,"list":[1,"a"]})";
    const auto b = w.bytes();
    const auto tags = dodiHeaderTags(b.data(), b.size());
    const std::map<std::string, std::string> expected = { { "gear_model", "Lead 50" }, { "slot", "1" }, { "gain", "-3" },
                                                          { "level", "0.500000" },   { "on", "true" },  { "none", "null" },
                                                          { "list", "[1,\"a\"]" } };
    EXPECT_EQ(tags, expected);

    w.tags = "";
    const auto empty = w.bytes();
    EXPECT_TRUE(readable(empty));
    EXPECT_TRUE(dodiHeaderTags(empty.data(), empty.size()).empty());
    w.tags = "[1,2]";
    const auto notObject = w.bytes();
    EXPECT_TRUE(dodiHeaderTags(notObject.data(), notObject.size()).empty());
    const auto v1 = sample().bytes();
    EXPECT_TRUE(dodiHeaderTags(v1.data(), v1.size()).empty());
    // A tag block longer than the file.
    auto cut = b;
    // Leaves the 8-byte header, the 2-byte tag length and only 10 bytes of the tags.
    cut.resize(20);
    EXPECT_TRUE(dodiHeaderTags(cut.data(), cut.size()).empty());
    EXPECT_FALSE(isDodi("DOD", 3));
    // The length alone would be enough here, so this needs the null check.
    EXPECT_FALSE(isDodi(nullptr, 8));
}
