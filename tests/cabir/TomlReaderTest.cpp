/*
 * Tests the TOML reader from both sides: malformed texts must give an exact error code, line and
 * column, and valid ones must reach the writer's form and stay there. Further tests look into the
 * parsed tree for value kinds, source positions and the way headers and dotted keys share tables.
 * Very deep input must end in an ordinary error. The last test compares the seed files on disk
 * with the valid cases and can write them.
 */
#include "cabir/Toml.h"

#include "TomlCases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace cabir;

namespace
{

std::string repeat(std::string_view s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out.append(s);
    return out;
}

// Joins the given number of parts with dots, which makes 2 * parts - 1 bytes. Part n starts at
// column 2n - 1, which gives the columns expected for the depth limit. At least one part is
// returned, even for 0.
std::string dottedKey(size_t parts)
{
    std::string key = "a";
    for (size_t i = 1; i < parts; ++i)
        key += ".a";
    return key;
}

// A text that must be refused, with the place where the reader has to report it. Lines and columns
// start at 1, and columns count code points, not bytes.
struct Bad
{
    std::string name;
    std::string text;
    // Conflicts between names have three codes. Assigning a key twice is 26, opening a table twice
    // is 27, and a name that already holds something of another kind, such as [a] after a = 1, is
    // 28.
    TomlError error; // code, line, column
};

// Several cases settle which problem wins when a text has two. A forbidden byte beats the
// unfinished string or token that it cuts off, but a parse problem that comes before the byte is
// reported first.
std::vector<Bad> malformedCases()
{
    // Limits are reported at the first item beyond them. The content of a string after a = starts
    // at column 6, so byte 65537 is at 6 + 65536 = 65542. A two-byte character that does not fit
    // is reported at its start, after 65535 others at column 65541. The 17th part of a key is at
    // column 33, and one further right behind a bracket. Parts of a header and of the keys below
    // it add up: after 8 in the header, the ninth dotted part at column 17 is one too many.
    std::vector<Bad> c = {
        { "byte order mark", "\xEF\xBB\xBF" "a = 1", { 2, 1, 1 } },
        { "lone carriage return", "a = 1\rb = 2", { 5, 1, 6 } },
        { "carriage return at the end", "a = 1\r", { 5, 1, 6 } },
        { "control byte in a string", "a = \"x\x01y\"", { 4, 1, 7 } },
        { "control byte on its own line", "a = 1\n\x01", { 4, 2, 1 } },
        { "delete byte", "a = 1 # \x7F", { 4, 1, 9 } },
        { "bad continuation byte", "a = \"\xC3\x28\"", { 3, 1, 6 } },
        { "overlong form", "a = \"\xE0\x80\x80\"", { 3, 1, 6 } },
        { "encoded surrogate", "a = \"\xED\xA0\x80\"", { 3, 1, 6 } },
        { "sequence cut by the end", "a = \"\xC3", { 3, 1, 6 } },
        { "column counts code points", "a = \"\xC3\xA9\xC3\xA9\" \xFF", { 3, 1, 10 } },
        { "missing key", "= 1", { 6, 1, 1 } },
        { "single-quoted key", "'a' = 1", { 6, 1, 1 } },
        { "empty dotted part", "a..b = 1", { 6, 1, 3 } },
        { "bare key of 257 bytes", std::string(257, 'k') + " = 1", { 7, 1, 257 } },
        { "quoted key of 257 bytes", "\"" + std::string(257, 'k') + "\" = 1", { 7, 1, 258 } },
        { "key of 17 parts", dottedKey(17) + " = 1", { 8, 1, 33 } },
        { "header of 17 parts", "[" + dottedKey(17) + "]", { 8, 1, 34 } },
        { "key line below a header of 16 parts", "[" + dottedKey(16) + "]\nb = 1", { 8, 2, 1 } },
        { "section and dotted parts add up to 17", "[" + dottedKey(8) + "]\n" + dottedKey(9) + " = 1", { 8, 2, 17 } },
        { "inline keys count the outer key", dottedKey(15) + " = { b.c = 1 }", { 8, 1, 37 } },
        { "no equals sign", "a 1", { 9, 1, 3 } },
        { "value missing at the end", "a =", { 10, 1, 4 } },
        { "value missing before a comment", "a = # c", { 10, 1, 5 } },
        { "value missing in an array", "a = [1, ,]", { 10, 1, 9 } },
        { "value cannot start so", "a = @", { 11, 1, 5 } },
        { "array as an element", "a = [[1]]", { 11, 1, 6 } },
        { "literal string", "a = 'x'", { 11, 1, 5 } },
        { "inf", "a = inf", { 11, 1, 5 } },
        { "leading dot", "a = .5", { 11, 1, 5 } },
        { "string not closed", "a = \"abc", { 12, 1, 9 } },
        { "line break in a string", "a = \"ab\ncd\"", { 12, 1, 8 } },
        { "multi-line string not closed", "a = \"\"\"abc\n\"\"", { 12, 2, 3 } },
        { "backslash at the end", "a = \"\\", { 12, 1, 7 } },
        { "string of 65537 bytes", "a = \"" + std::string(65537, 'x') + "\"", { 13, 1, 65542 } },
        { "string limit hits a sequence", "a = \"" + std::string(65535, 'x') + "\xC3\xA9\"", { 13, 1, 65541 } },
        { "unknown escape", "a = \"\\x\"", { 14, 1, 7 } },
        { "backslash and blanks without a line break", "a = \"\"\"a\\  b\"\"\"", { 14, 1, 10 } },
        { "surrogate escape", "a = \"\\uD800\"", { 15, 1, 6 } },
        { "escape above U+10FFFF", "a = \"\\U00110000\"", { 15, 1, 6 } },
        { "bad hexadecimal digit", "a = \"\\u12G4\"", { 15, 1, 10 } },
        { "short unicode escape", "a = \"\\u12\"", { 15, 1, 10 } },
        { "leading zero", "a = 01", { 16, 1, 5 } },
        { "doubled underscore", "a = 1__0", { 16, 1, 5 } },
        { "trailing underscore", "a = 1_", { 16, 1, 5 } },
        { "underscore before the dot", "a = 1_.5", { 16, 1, 5 } },
        { "exponent", "a = 1e5", { 16, 1, 5 } },
        { "hexadecimal", "a = 0x1F", { 16, 1, 5 } },
        { "date", "a = 1979-05-27", { 16, 1, 5 } },
        { "number ending in a dot", "a = 1.", { 16, 1, 5 } },
        { "sign alone", "a = -", { 16, 1, 5 } },
        { "word that is not a boolean", "a = tru", { 16, 1, 5 } },
        { "signed boolean", "a = +true", { 16, 1, 5 } },
        { "integer above the range", "a = 9223372036854775808", { 17, 1, 5 } },
        { "integer below the range", "a = -9223372036854775809", { 17, 1, 5 } },
        { "ten fraction digits", "a = 0.1234567890", { 18, 1, 16 } },
        { "decimal above 2^53", "a = 9007199254740.993", { 19, 1, 5 } },
        { "decimal far above 2^53", "a = -123456789012345678901234.5", { 19, 1, 5 } },
        { "no comma in an array", "a = [1 2]", { 20, 1, 8 } },
        { "array not closed after a comma", "a = [1,", { 21, 1, 8 } },
        { "array not closed", "a = [1", { 21, 1, 7 } },
        { "array of integer and decimal", "a = [1, 1.5]", { 22, 1, 9 } },
        { "array of integer and string", "a = [1, \"x\"]", { 22, 1, 9 } },
        { "inline table after a scalar", "a = [1, {}]", { 22, 1, 9 } },
        { "scalar after an inline table", "a = [{}, 1]", { 22, 1, 10 } },
        { "array of 65537 elements", "a = [" + repeat("1,", 65536) + "1]", { 23, 1, 5 + 2 * 65536 + 1 } },
        { "header not closed", "[a", { 24, 1, 3 } },
        { "header closed by another byte", "[a}", { 24, 1, 3 } },
        { "array header closed once", "[[a]", { 24, 1, 5 } },
        { "array header closed with a blank", "[[a] ]", { 24, 1, 5 } },
        { "second key on the line", "a = 1 b = 2", { 25, 1, 7 } },
        { "text after a header", "[a] x", { 25, 1, 5 } },
        { "text after a string", "a = \"x\"y", { 25, 1, 8 } },
        { "six closing quotes", "a = \"\"\"x\"\"\"\"\"\"", { 25, 1, 14 } },
        { "key defined twice", "a = 1\na = 2", { 26, 2, 1 } },
        { "dotted key onto a value", "a = 1\na.b = 2", { 28, 2, 1 } },
        { "key onto an inline table", "a = {}\na = 2", { 26, 2, 1 } },
        { "key onto a section", "[a.b]\n[a]\nb = 1", { 28, 3, 1 } },
        { "key onto an array of sections", "[[a.s]]\n[a]\ns = 1", { 28, 3, 1 } },
        { "dotted key through a section", "[a.b]\n[a]\nb.c = 1", { 27, 3, 1 } },
        { "table defined twice", "[a]\n[a]", { 27, 2, 2 } },
        { "header onto an integer", "a = 1\n[a]", { 28, 2, 2 } },
        { "implicit table defined twice", "[x.y]\n[x]\n[x]", { 27, 3, 2 } },
        { "header onto a dotted-key table", "x.y = 1\n[x]", { 27, 2, 2 } },
        { "dotted key into an inline table", "z = {a = 1}\nz.b = 2", { 28, 2, 1 } },
        { "header into an inline table", "z = {a = 1}\n[z.b]", { 28, 2, 2 } },
        { "array header onto a table", "[a]\n[[a]]", { 28, 2, 3 } },
        { "array header onto an inline array", "a = [{}]\n[[a]]", { 28, 2, 3 } },
        { "header onto an inline array element", "a = [{}]\n[a.b]", { 28, 2, 2 } },
        { "inline table cut by the end", "a = {b = 1", { 30, 1, 11 } },
        { "line break inside an inline table", "a = {b = 1\n}", { 30, 1, 11 } },
        { "line break before a value in an inline table", "a = {b =\n1}", { 30, 1, 9 } },
        { "comment inside an inline table", "a = {b = 1 # c\n}", { 30, 1, 12 } },
        { "line break where a key should be", "a = {\nb = 1}", { 30, 1, 6 } },
        { "trailing comma in an inline table", "a = {b = 1,}", { 6, 1, 12 } },
        { "no comma between pairs", "a = {b = 1 c = 2}", { 31, 1, 12 } },
        { "text too long", std::string(tomlLimits::maxOutputBytes + 1, '#'), { 0, 1, 1048577 } },
        { "control byte beats a string cut by it", "a = 1\nb = \"x\x01", { 4, 2, 7 } },
        { "control byte beats a token cut by it", "a = 1x\x01", { 4, 1, 7 } },
        { "earlier parse problem beats a control byte", "a = = 1\x01", { 11, 1, 5 } },
    };

    // The first 65536 items are accepted and the next one is refused, hence the error on the last
    // line. The lines have at most 11 bytes, so the text stays below 1 MiB; a longer one would be
    // refused with code 0 first.
    std::string items;
    for (int i = 0; i < 65537; ++i)
        items += "k" + std::to_string(i) + " = 1\n";
    c.push_back({ "65537 items", items, { 29, 65537, 1 } });

    std::string header = "[a]\n";
    for (int i = 0; i < 65535; ++i)
        header += "[a.t" + std::to_string(i) + "]\n";
    c.push_back({ "65537 items by headers", header + "[[a.s]]\n", { 29, 65537, 5 } });

    // "1," grows to "1, " when written: twelve arrays of 32768 elements stay under 1 MiB as
    // read but not as written.
    std::string grows;
    for (int i = 0; i < 12; ++i)
        grows += "k" + std::to_string(i) + " = [" + repeat("1,", 32767) + "1]\n";
    c.push_back({ "document the writer refuses", grows, { 1, 13, 1 } });
    return c;
}

} // namespace

TEST(TomlReader, MalformedInputsGiveTheirNumberAndPosition)
{
    for (const auto& c : malformedCases())
    {
        const auto r = parseToml(c.text);
        // A text that is accepted has no error to compare, so the test stops here. A wrong code or
        // position further down is merely recorded and the remaining cases still run.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error.code, c.error.code) << c.name;
        EXPECT_EQ(r.error.line, c.error.line) << c.name;
        EXPECT_EQ(r.error.column, c.error.column) << c.name;
    }
}

TEST(TomlReader, ValidInputsRoundTripToTheWriterForm)
{
    for (const auto& c : tomlValidCases())
    {
        const auto r = parseToml(c.text);
        // The table is dereferenced right below, which is valid only after a successful parse.
        ASSERT_TRUE(r.ok()) << c.name << ": error " << r.error.code << " at " << r.error.line << ":"
                            << r.error.column;
        // The writer can refuse a table, for instance when the text grows too long, so the result
        // is an optional.
        const auto written = writeToml(*r.table);
        ASSERT_TRUE(written.has_value()) << c.name;
        EXPECT_EQ(*written, c.written) << c.name;

        // The writer's form is a fixed point.
        const auto again = parseToml(*written);
        ASSERT_TRUE(again.ok()) << c.name;
        // The optional is compared with the string directly; an empty one is unequal to any
        // string, so a refusal fails here as well.
        EXPECT_EQ(writeToml(*again.table), c.written) << c.name;
    }
}

TEST(TomlReader, ValuesKeepTheirKindsAndPayloads)
{
    // The five quotes that end s are two characters of the string followed by the closing three.
    // The line break straight after the opening quotes is dropped.
    const auto r = parseToml("i = -9223372036854775808\nz = -0\nd = -0.000\nu = 1_000.0_5\n"
                             "s = \"\"\"\nx\"\"\"\"\"\nb = false\n");
    ASSERT_TRUE(r.ok());
    const TomlTable& t = *r.table;
    // The smallest integer has no positive counterpart in 64 bits, so a reader that parses the
    // digits first and negates afterwards would overflow.
    EXPECT_EQ(*t.find("i")->asInteger(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(*t.find("z")->asInteger(), 0);
    // A decimal is kept as digits, number of fraction digits and a sign flag. The flag is needed
    // because an integer 0 cannot be negative, and -0.000 must be written back with its sign.
    EXPECT_EQ(*t.find("d")->asDecimal(), (TomlDecimal { 0, 3, 1 }));
    // 1_000.0_5 has the digits 100005 with two of them after the dot, which is 1000.05. No binary
    // rounding takes place.
    EXPECT_EQ(*t.find("u")->asDecimal(), (TomlDecimal { 100005, 2, 0 }));
    EXPECT_EQ(*t.find("s")->asString(), "x\"\"");
    EXPECT_FALSE(*t.find("b")->asBoolean());
    // Asking for the wrong kind gives a null pointer and no conversion. The dereferences above
    // therefore depend on the kinds being right.
    EXPECT_EQ(t.find("d")->asInteger(), nullptr);
}

TEST(TomlReader, PositionsOfKeysValuesAndTables)
{
    // The first line ends in a carriage return and a line feed, which count as one line break. The
    // two-byte characters make columns in code points differ from byte offsets.
    const auto r = parseToml("a = 1\r\n[t]\n  b = \"\xC3\xA9\" # c\n[[arr]]\nc = { e = \"\xC3\xA9\xC3\xA9\", f = [1, 2] }\n");
    ASSERT_TRUE(r.ok());
    const TomlTable& top = *r.table;
    EXPECT_EQ(top.pos, (SourcePos { 1, 1, 0 }));
    EXPECT_EQ(top.entry(0).keyPos, (SourcePos { 1, 1, 0 }));
    EXPECT_EQ(top.entry(0).value.pos, (SourcePos { 1, 5, 0 }));

    // For a header the key position is the name, behind the bracket, while the value and its table
    // start at the bracket itself.
    const auto& t = top.entry(1);
    EXPECT_EQ(t.keyPos, (SourcePos { 2, 2, 0 }));
    EXPECT_EQ(t.value.pos, (SourcePos { 2, 1, 0 }));
    EXPECT_EQ(t.value.asTable()->pos, (SourcePos { 2, 1, 0 }));
    EXPECT_EQ(t.value.asTable()->entry(0).keyPos, (SourcePos { 3, 3, 0 }));
    EXPECT_EQ(t.value.asTable()->entry(0).value.pos, (SourcePos { 3, 7, 0 }));

    // The name comes after two brackets here, at column 3. The array and its first element both
    // start at the first bracket.
    const auto& arr = top.entry(2);
    EXPECT_EQ(arr.keyPos, (SourcePos { 4, 3, 0 }));
    EXPECT_EQ(arr.value.pos, (SourcePos { 4, 1, 0 }));
    const TomlTable& element = arr.value.asTables()->front();
    EXPECT_EQ(element.pos, (SourcePos { 4, 1, 0 }));
    const auto& c = element.entry(0);
    EXPECT_EQ(c.value.pos, (SourcePos { 5, 5, 0 }));
    const TomlTable& inner = *c.value.asTable();
    // The two accented letters before this key count as one column each. Counted in bytes, f would
    // be at column 19 and not 17.
    EXPECT_EQ(inner.entry(1).keyPos, (SourcePos { 5, 17, 0 }));
    EXPECT_EQ(inner.entry(1).value.pos, (SourcePos { 5, 21, 0 }));
    EXPECT_EQ((*inner.entry(1).value.asArray())[1].pos, (SourcePos { 5, 25, 0 }));
}

TEST(TomlReader, DottedKeysAndHeadersShareTables)
{
    // A header may follow a deeper one; dotted keys extend their own tables only.
    const auto r = parseToml("[x.y]\nv = 1\n[x]\nw = 2\n[a]\nb.c = 1\nb.d = 2\n");
    ASSERT_TRUE(r.ok());
    const TomlTable& x = *r.table->find("x")->asTable();
    // The header [x.y] creates x without defining it, so one later [x] is allowed and fills the
    // same table. From then on x counts as defined by a header, and another [x] would be an error.
    EXPECT_EQ(x.state, TomlTable::headerState);
    EXPECT_EQ(*x.find("w")->asInteger(), 2);
    EXPECT_EQ(*x.find("y")->asTable()->find("v")->asInteger(), 1);
    const TomlTable& b = *r.table->find("a")->asTable()->find("b")->asTable();
    // The first dotted key creates b and the second adds to it. A table in this state cannot be
    // opened by a header later.
    EXPECT_EQ(b.state, TomlTable::dottedState);
    EXPECT_EQ(b.size(), 2u);
}

TEST(TomlReader, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Every nesting level needs a key part, so depth stays bounded whatever the input.
    std::string deep = "a = ";
    // Each round adds one key part and one array. Key parts are counted through inline tables, so
    // the limit of 16 ends the parse long before the 100000 rounds.
    for (int i = 0; i < 100000; ++i)
        deep += "{ b = [";
    const auto r = parseToml(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error.code, 8);

    std::string arrays = "a = " + std::string(100000, '[');
    // Brackets alone add no key part, so the depth limit would not stop them. The second one is
    // refused because an array cannot be an element of an array.
    EXPECT_EQ(parseToml(arrays).error.code, 11);
}

// The fuzz corpus seeds are the valid cases; QV_WRITE_FUZZ_SEEDS=1 writes them afresh.
TEST(TomlReader, FuzzSeedsAreTheValidCases)
{
    const std::filesystem::path folder = std::filesystem::path(QV_TEST_DATA_DIR) / "fuzz" / "toml";
    // Any value of the variable switches writing on, even an empty one or 0. The check below runs
    // in both modes.
    const bool write = std::getenv("QV_WRITE_FUZZ_SEEDS") != nullptr;
    const auto cases = tomlValidCases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        std::string name = cases[i].name;
        // Blanks and punctuation are replaced to get plain file names. The cast matters because
        // isalnum is undefined for negative values, which a signed char can hold.
        for (char& ch : name)
            if (!std::isalnum((unsigned char) ch))
                ch = '-';
        // The number is padded to two digits so that the files sort in the order of the cases.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02zu-", i + 1);
        const auto file = folder / (prefix + name + ".toml");
        if (write)
        {
            std::filesystem::create_directories(folder);
            // Binary mode keeps the carriage returns that some cases are about. The temporary
            // stream is closed at the end of the statement, so the read below sees the complete
            // file.
            std::ofstream(file, std::ios::binary) << cases[i].text;
        }
        std::ifstream in(file, std::ios::binary);
        // A case without its file stops the test, so adding one means writing the seeds again.
        ASSERT_TRUE(in.good()) << file;
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, cases[i].text) << file;
    }
}
