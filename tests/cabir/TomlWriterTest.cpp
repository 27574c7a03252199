/*
 * Builds small documents in memory and compares what the writer makes of them with exact text, or
 * expects a refusal when a limit is broken. The helpers at the top turn literals into values and
 * tables, and the writer's case tables call them through closures, so a document is built only
 * when its case runs. Each document goes through both writeToml and measureToml, which must give
 * the same verdict. Further tests cover the table's lookup and order, decimal rounding and UTF-8
 * validity.
 */
#include "cabir/Toml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace cabir;

namespace
{

TomlValue str(std::string s) { return TomlValue::fromString(std::move(s)); }
TomlValue integer(int64_t v) { return TomlValue::fromInteger(v); }
// The value is scaled divided by ten to the power of digits, so dec(-75, 3) stands for -0.075.
// This goes round decimalFrom and checks nothing, which lets a test hand the writer an invalid
// decimal such as dec(1, 10). A negative zero needs its own mark because the integer 0 carries no
// sign.
TomlValue dec(int64_t scaled, int digits, bool negativeZero = false)
{
    return TomlValue::fromDecimal({ scaled, uint8_t(digits), uint8_t(negativeZero ? 1 : 0) });
}

// Entries keep the order given here. The result of insert is ignored, so a key listed twice would
// silently keep its first value. With inlineForm set the table is written in braces after its key,
// otherwise under a header of its own.
TomlTable tableOf(std::vector<std::pair<std::string, TomlValue>> entries, bool inlineForm = false)
{
    TomlTable t;
    t.inlineForm = inlineForm;
    for (auto& [k, v] : entries)
        t.insert(k, std::move(v));
    return t;
}

TomlValue section(std::vector<std::pair<std::string, TomlValue>> entries)
{
    return TomlValue::fromTable(tableOf(std::move(entries)));
}

TomlValue inlineTable(std::vector<std::pair<std::string, TomlValue>> entries)
{
    return TomlValue::fromTable(tableOf(std::move(entries), true));
}

// A chain of `levels` nested section tables; the innermost holds `leaf` when given.
TomlTable nested(int levels, bool withLeaf)
{
    // Built from the inside out: each turn wraps the table made so far under the key t. For
    // example, nested(2, true) gives t.t.leaf = 1, with the leaf in a table at depth 2, and zero
    // levels would give the innermost table itself.
    TomlTable inner;
    if (withLeaf)
        inner.insert("leaf", integer(1));
    for (int i = 0; i < levels; ++i)
    {
        TomlTable outer;
        outer.insert("t", TomlValue::fromTable(std::move(inner)));
        inner = std::move(outer);
    }
    return inner;
}

} // namespace

TEST(TomlTable, IndexFindsEveryKeyAndKeepsInsertionOrder)
{
    // Sorted, reversed and shuffled insertions exercise every rotation; bytes above 0x7F
    // must order after ASCII (unsigned comparison).
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; ++i)
        keys.push_back("k" + std::to_string(i));
    keys.push_back("\xC3\xA9");
    keys.push_back("z");
    // The empty string is a key like any other and must be found too.
    keys.push_back("");
    // Under unsigned comparison this key falls after k1999 and before k2; read as a signed char,
    // its last byte would put it before k10.
    keys.push_back("k1\xFF");

    for (int order = 0; order < 3; ++order)
    {
        auto ks = keys;
        if (order == 0)
            std::sort(ks.begin(), ks.end());
        else if (order == 1)
            std::sort(ks.rbegin(), ks.rend());
        else
            std::shuffle(ks.begin(), ks.end(), std::mt19937(7));

        TomlTable t;
        // The stored value is the insertion index, so a lookup that lands on the wrong entry shows
        // up as a wrong number.
        for (size_t i = 0; i < ks.size(); ++i)
            ASSERT_TRUE(t.insert(ks[i], integer(int64_t(i))));
        ASSERT_EQ(t.size(), ks.size());
        for (size_t i = 0; i < ks.size(); ++i)
        {
            // entry goes by position and find by key; checking both shows that the index does not
            // disturb the insertion order.
            EXPECT_EQ(t.entry(i).key, ks[i]);
            const TomlValue* v = t.find(ks[i]);
            ASSERT_NE(v, nullptr) << ks[i];
            EXPECT_EQ(*v->asInteger(), int64_t(i));
        }
        // Both absent keys share a prefix with a present one: k20000 extends k200, and the single
        // byte starts the two-byte key. A lookup that compared only the common part would wrongly
        // find them.
        EXPECT_EQ(t.find("k20000"), nullptr);
        EXPECT_EQ(t.find("\xC3"), nullptr);
    }
}

TEST(TomlTable, DuplicateInsertKeepsFirstValueAndMovesLeaveEmpty)
{
    TomlTable t;
    EXPECT_TRUE(t.insert("a", integer(1)));
    // A repeated key is reported by the return value, and the size and the first value stay as
    // they were.
    EXPECT_FALSE(t.insert("a", integer(2)));
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(*t.find("a")->asInteger(), 1);

    TomlTable moved = std::move(t);
    // Reading a moved-from table is intended here. The move must clear the key lookup along with
    // the entries, or find would still look for entries that have gone.
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.find("a"), nullptr);
    EXPECT_TRUE(t.insert("b", integer(3))); // still usable
    EXPECT_EQ(*moved.find("a")->asInteger(), 1);

    TomlValue v = str("x");
    TomlValue w = std::move(v);
    EXPECT_EQ(v.kind(), TomlKind::none);
    EXPECT_EQ(*w.asString(), "x");
}

TEST(TomlDecimal, DecimalFrom)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A row holds the input, the digit count asked for, and the three fields expected back. Rows
    // that expect a refusal have 0 in all three, and digits 0 is what tells them apart from a real
    // zero.
    struct Case
    {
        double x;
        int d;
        int64_t scaled;
        int digits;
        int negativeZero;
    };
    // The number is multiplied by ten to the power of d and rounded to an integer. 0.0005 with 3
    // digits gives 0.5, which goes to 1, while -0.0004 gives -0.4, which goes to 0 and leaves only
    // the mark to keep the sign. 0.125 is exact in binary, so 12.5 is a true half and must become
    // 13.
    const Case cases[] = {
        { 0.35, 3, 350, 3, 0 },
        { 0.0005, 3, 1, 3, 0 },       // half away from zero
        { -0.0004, 3, 0, 3, 1 },      // rounds to a marked zero
        { -0.0, 1, 0, 1, 1 },
        { 0.0, 1, 0, 1, 0 },
        { 0.125, 2, 13, 2, 0 },       // exact half
        { -0.125, 2, -13, 2, 0 },
        { 25.0, 1, 250, 1, 0 },
        { 9007199254740.992, 3, 9007199254740992, 3, 0 },
        { 1e300, 3, 0, 0, 0 },        // too large
        { nan, 3, 0, 0, 0 },
        { 1.0, 0, 0, 0, 0 },          // digit count outside 1..9
        { 1.0, 10, 0, 0, 0 },
        { std::numeric_limits<double>::infinity(), 2, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const TomlDecimal d = decimalFrom(c.x, c.d);
        EXPECT_EQ(d.scaled, c.scaled) << c.x << " " << c.d;
        EXPECT_EQ(int(d.digits), c.digits) << c.x << " " << c.d;
        EXPECT_EQ(int(d.negativeZero), c.negativeZero) << c.x << " " << c.d;
        EXPECT_EQ(d.isValid(), c.digits != 0);
    }
    // Comparing with == cannot tell -0.0 from 0.0, so the sign bit is read instead.
    EXPECT_TRUE(std::signbit(TomlDecimal { 0, 3, 1 }.toDouble()));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_DOUBLE_EQ((TomlDecimal { -75, 3, 0 }.toDouble()), -0.075);
    EXPECT_FALSE((TomlDecimal { 1, 3, 1 }.isValid())); // the mark only on a zero
    EXPECT_FALSE((TomlDecimal { TomlDecimal::maxScaled + 1, 3, 0 }.isValid()));
}

TEST(TomlUtf8, Validity)
{
    // Valid and invalid rows lie close together on purpose: a lead byte that is fine by itself can
    // still be ruled out by the range of the second byte, so checking only for continuation bytes
    // would let several of the false rows pass.
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "plain", true },
        { "\xC3\xA9", true },
        { "\xF0\x9F\x98\x80", true },
        { "\xF4\x8F\xBF\xBF", true },   // U+10FFFF
        { "\xC0\x80", false },          // overlong two-byte
        { "\xC1\xBF", false },
        { "\xE0\x9F\xBF", false },      // overlong three-byte
        { "\xF0\x8F\xBF\xBF", false },  // overlong four-byte
        { "\xED\xA0\x80", false },      // surrogate
        { "\xF4\x90\x80\x80", false },  // above U+10FFFF
        { "\xF5\x80\x80\x80", false },
        { "\x80", false },              // lone continuation
        { "\xC3", false },              // cut by the end
        { "\xE2\x82", false },
        { "\xC3\x28", false },          // bad continuation
    };
    // The bytes go through PrintToString so that a failure message shows them escaped instead of
    // as broken text.
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(isValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

TEST(TomlWriter, WritesTheWriterForm)
{
    // The name only labels failures. The text is a std::string because some rows join it from the
    // long strings below.
    struct Case
    {
        const char* name;
        std::function<TomlTable()> make;
        std::string text;
    };
    // These two lengths are the longest accepted; the refusal test below uses one byte more of
    // each.
    const std::string key256(256, 'k');
    const std::string string65536(65536, 's');
    // A blank line stands between blocks but not before the first, and text that is not empty ends
    // in one line feed. An empty document is a success with empty text, not a refusal.
    const Case cases[] = {
        { "empty", [] { return TomlTable(); }, "" },
        { "scalars",
          [] {
              return tableOf({ { "s", str("x") },
                               { "i", integer(-42) },
                               { "b", TomlValue::fromBoolean(true) },
                               { "f", TomlValue::fromBoolean(false) } });
          },
          "s = \"x\"\ni = -42\nb = true\nf = false\n" },
        { "decimals",
          [] {
              // The digit count is written out in full: 350 with 3 digits is 0.350, not 0.35, and
              // 250 with 1 digit is 25.0. Small values are padded with zeros after the point, so
              // -75 with 3 digits becomes -0.075.
              return tableOf({ { "a", dec(350, 3) },
                               { "b", dec(0, 3, true) },
                               { "c", dec(-75, 3) },
                               { "d", dec(250, 1) },
                               { "e", dec(100, 2) },
                               { "f", dec(-9007199254740992, 9) } });
          },
          "a = 0.350\nb = -0.000\nc = -0.075\nd = 25.0\ne = 1.00\nf = -9007199.254740992\n" },
        { "lowest integer",
          [] { return tableOf({ { "n", integer(std::numeric_limits<int64_t>::min()) } }); },
          "n = -9223372036854775808\n" },
        { "section holding only sections",
          [] { return tableOf({ { "mic", section({ { "a", section({}) }, { "b", section({}) } }) } }); },
          "[mic]\n\n[mic.a]\n\n[mic.b]\n" },
        { "key lines first, then sections, then arrays of sections",
          [] {
              // The entries are inserted in the opposite order to the output. A key line belongs
              // to the header above it, so top = 0 written after [sec] would read back as sec.top;
              // plain keys must therefore come first. The nested section follows its parent
              // directly, before the array.
              std::vector<TomlTable> arr;
              arr.push_back(tableOf({ { "n", integer(1) } }));
              arr.push_back(tableOf({ { "n", integer(2) } }));
              return tableOf({ { "arr", TomlValue::fromTables(std::move(arr)) },
                               { "sec", section({ { "x", integer(1) }, { "in", section({ { "y", integer(2) } }) } }) },
                               { "top", integer(0) } });
          },
          "top = 0\n\n[sec]\nx = 1\n\n[sec.in]\ny = 2\n\n[[arr]]\nn = 1\n\n[[arr]]\nn = 2\n" },
        { "quoted keys",
          [] {
              // Without quotes, a.b would read as a key b inside a table a, so a key with a dot, a
              // space or a special character, or with no characters, has to be quoted. The same
              // holds for a key in a section header.
              return tableOf({ { "a.b", integer(1) },
                               { "a b", integer(2) },
                               { "", integer(3) },
                               { "q\"\n", integer(4) },
                               { "x y", section({ { "z", integer(5) } }) } });
          },
          "\"a.b\" = 1\n\"a b\" = 2\n\"\" = 3\n\"q\\\"\\n\" = 4\n\n[\"x y\"]\nz = 5\n" },
        { "key of 256 bytes", [key256] { return tableOf({ { key256, integer(1) } }); }, key256 + " = 1\n" },
        { "string of 65536 bytes", [string65536] { return tableOf({ { "s", str(string65536) } }); },
          "s = \"" + string65536 + "\"\n" },
        { "escapes",
          [] { return tableOf({ { "s", str(std::string("t\tb\bf\fr\rq\"s\\\x01\x1F\x7F" "\xC3\xA9" "\0", 18)) } }); },
          "s = \"t\tb\\bf\\fr\\rq\\\"s\\\\\\u0001\\u001F\\u007F\xC3\xA9\\u0000\"\n" },
        { "line feed: three quotes as a key line, escaped in an array",
          [] {
              // A reader drops the line feed right after the opening three quotes, so the one
              // written there adds nothing to the value. The quote before b stays plain, but the
              // two that end the string are escaped, as they would otherwise run into the closing
              // quotes. Array elements stay on one line with an escaped line feed.
              std::vector<TomlValue> arr;
              arr.push_back(str("a\nb"));
              return tableOf({ { "m", str("a\n\"b\"\"") }, { "l", TomlValue::fromArray(std::move(arr)) } });
          },
          "m = \"\"\"\na\n\"b\\\"\\\"\"\"\"\nl = [\"a\\nb\"]\n" },
        { "arrays",
          [] {
              // An empty array of values is written as [], whereas an empty array of tables is
              // refused in the next test.
              std::vector<TomlValue> ints, empty;
              ints.push_back(integer(1));
              ints.push_back(integer(2));
              return tableOf({ { "a", TomlValue::fromArray(std::move(ints)) },
                               { "e", TomlValue::fromArray(std::move(empty)) } });
          },
          "a = [1, 2]\ne = []\n" },
        { "inline tables",
          [] {
              // The table s is made without the inline flag, yet it is written in braces, since no
              // header can appear inside an inline table.
              return tableOf({ { "t", inlineTable({ { "x", integer(1) }, { "s", section({ { "y", dec(5, 1) } }) } }) },
                               { "e", inlineTable({}) } });
          },
          "t = { x = 1, s = { y = 0.5 } }\ne = {}\n" },
        { "array of inline tables: line form and nested form",
          [] {
              // A fresh vector is made for each of the two uses. The inline flag on the elements
              // picks this bracketed form over repeated [[arr]] headers. As a key line the array
              // takes one line per element with a trailing comma; inside braces it stays on one
              // line without it.
              auto two = [] {
                  std::vector<TomlTable> v;
                  v.push_back(tableOf({ { "a", integer(1) } }, true));
                  v.push_back(tableOf({ { "b", str("x") } }, true));
                  return v;
              };
              return tableOf({ { "arr", TomlValue::fromTables(two()) },
                               { "t", inlineTable({ { "in", TomlValue::fromTables(two()) } }) } });
          },
          "arr = [\n    { a = 1 },\n    { b = \"x\" },\n]\nt = { in = [{ a = 1 }, { b = \"x\" }] }\n" },
        { "table at depth 16 may be empty", [] { return nested(16, false); },
          "[t]\n\n[t.t]\n\n[t.t.t]\n\n[t.t.t.t]\n\n[t.t.t.t.t]\n\n[t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t]\n\n"
          "[t.t.t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t.t.t.t.t]\n\n"
          "[t.t.t.t.t.t.t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t.t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t.t.t.t.t.t.t.t]\n\n"
          "[t.t.t.t.t.t.t.t.t.t.t.t.t.t.t]\n\n[t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t]\n" },
    };
    for (const auto& c : cases)
    {
        const TomlTable t = c.make();
        const auto text = writeToml(t);
        // An assertion rather than an expectation, because the text is dereferenced next; the
        // first refusal therefore ends the test and later cases do not run.
        ASSERT_TRUE(text.has_value()) << c.name;
        EXPECT_EQ(*text, c.text) << c.name;
        EXPECT_TRUE(measureToml(t)) << c.name;
    }
}

// Several cases sit one step past a limit whose last accepted value is used in the test above, so
// the two tests together fix where the limit lies.
TEST(TomlWriter, RefusesWhatBreaksALimit)
{
    struct Case
    {
        const char* name;
        std::function<TomlTable()> make;
    };
    const Case cases[] = {
        { "key of 257 bytes", [] { return tableOf({ { std::string(257, 'k'), integer(1) } }); } },
        { "key not UTF-8", [] { return tableOf({ { "\xC3", integer(1) } }); } },
        { "string of 65537 bytes", [] { return tableOf({ { "s", str(std::string(65537, 's')) } }); } },
        { "string not UTF-8", [] { return tableOf({ { "s", str("\xED\xA0\x80") } }); } },
        { "invalid decimal", [] { return tableOf({ { "d", TomlValue::fromDecimal(decimalFrom(std::nan(""), 3)) } }); } },
        { "decimal with 10 digits", [] { return tableOf({ { "d", dec(1, 10) } }); } },
        { "value not set", [] { return tableOf({ { "n", TomlValue() } }); } },
        { "array mixing integer and decimal",
          [] {
              // Elements must be of one kind; 1 and 1.5 are both numbers but not the same kind.
              std::vector<TomlValue> v;
              v.push_back(integer(1));
              v.push_back(dec(15, 1));
              return tableOf({ { "a", TomlValue::fromArray(std::move(v)) } });
          } },
        { "array holding an array",
          [] {
              std::vector<TomlValue> inner, outer;
              inner.push_back(integer(1));
              outer.push_back(TomlValue::fromArray(std::move(inner)));
              return tableOf({ { "a", TomlValue::fromArray(std::move(outer)) } });
          } },
        { "array holding a table",
          [] {
              std::vector<TomlValue> v;
              v.push_back(inlineTable({}));
              return tableOf({ { "a", TomlValue::fromArray(std::move(v)) } });
          } },
        { "array of 65537 elements",
          [] {
              // At three bytes per element the text would be about 197,000 bytes, far below the
              // output limit, so its size is not what gets it refused.
              std::vector<TomlValue> v;
              for (int i = 0; i < 65537; ++i)
                  v.push_back(integer(0));
              return tableOf({ { "a", TomlValue::fromArray(std::move(v)) } });
          } },
        { "empty array of tables", [] { return tableOf({ { "a", TomlValue::fromTables({}) } }); } },
        { "empty inline array of tables inside an inline table",
          [] { return tableOf({ { "t", inlineTable({ { "a", TomlValue::fromTables({}) } }) } }); } },
        { "table at depth 16 holding a key", [] { return nested(16, true); } },
        { "table below depth 16", [] { return nested(17, false); } },
        { "inline table at depth 16 holding a key",
          [] {
              // The loop follows t down to the deepest table, at depth 15, and stops when find
              // returns null. The inline table added there sits at depth 16, where a table may
              // exist but not hold a key, so inline tables count towards depth just as sections
              // do. The pointer refers into t and is not used after the return.
              TomlTable t = nested(15, false);
              TomlTable* p = &t;
              while (auto* v = p->find("t"))
                  p = v->asTable();
              p->insert("i", inlineTable({ { "x", integer(1) } }));
              return t;
          } },
        { "65537 items",
          [] {
              TomlTable t;
              // The longest line, such as k65536 = 0, takes 11 bytes with its line feed, so the
              // whole stays under 1 MiB and only the item count is exceeded.
              for (int i = 0; i < 65537; ++i)
                  t.insert("k" + std::to_string(i), integer(0));
              return t;
          } },
        { "65537 items counting array-of-tables elements",
          [] {
              // The entry a counts as one item and its 65536 empty tables as one each, which makes
              // 65537.
              std::vector<TomlTable> v(65536);
              return tableOf({ { "a", TomlValue::fromTables(std::move(v)) } });
          } },
        { "output above 1 MiB",
          [] {
              // 17 strings of 65000 bytes make 1,105,000 bytes, above the 1,048,576 allowed, while
              // each string is within its own limit.
              TomlTable t;
              for (int i = 0; i < 17; ++i)
                  t.insert("k" + std::to_string(i), str(std::string(65000, 'x')));
              return t;
          } },
    };
    for (const auto& c : cases)
    {
        const TomlTable t = c.make();
        EXPECT_FALSE(writeToml(t).has_value()) << c.name;
        EXPECT_FALSE(measureToml(t)) << c.name;
    }
}

TEST(TomlWriter, OutputLimitIsInclusive)
{
    // String lines adding up to exactly 1 MiB of text.
    TomlTable t;
    size_t total = 0;
    for (int i = 0; total < tomlLimits::maxOutputBytes; ++i)
    {
        const std::string key = "k" + std::to_string(i);
        const size_t room = tomlLimits::maxOutputBytes - total;
        // The six bytes are the space, equals sign and space, the two quotes and the line feed.
        // The filler needs no escapes, so each character adds one byte.
        const size_t overhead = key.size() + 6;
        // Fifteen lines take the longest string and add up to 983,165 bytes. That leaves 65,411,
        // of which k15 uses 9 as overhead and 65,402 as text, ending exactly on the limit. The
        // subtraction is unsigned, so the room left must never be smaller than the overhead; a
        // change to either limit has to keep that true.
        const size_t n = std::min<size_t>(tomlLimits::maxStringBytes, room - overhead);
        t.insert(key, str(std::string(n, 'x')));
        total += overhead + n;
    }
    const auto text = writeToml(t);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), tomlLimits::maxOutputBytes);
    EXPECT_TRUE(measureToml(t));

    // Six more bytes are enough to turn the same table from accepted to refused.
    t.insert("z", integer(1));
    EXPECT_FALSE(writeToml(t).has_value());
    EXPECT_FALSE(measureToml(t));
}
