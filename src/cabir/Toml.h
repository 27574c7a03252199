#pragma once

// A small TOML subset of our own: ordered tables with a key index, exact decimals, a writer
// with fixed limits and a reader with numbered errors. No dates, no exponents, no literal
// strings, no nested arrays; non-integer numbers are decimals with at most nine digits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cabir
{

struct SourcePos
{
    int32_t line = 0;   // from 1
    int32_t column = 0; // from 1, in code points since the last line feed
    int32_t source = 0;

    bool operator==(const SourcePos&) const = default;
};

enum class TomlKind : uint8_t
{
    string = 0,
    integer = 1,
    decimal = 2,
    boolean = 3,
    array = 4,
    table = 5,
    arrayOfTables = 6,
    none = 255,
};

// The number scaled / 10^digits; valid for 1 <= digits <= 9 and |scaled| <= 2^53.
struct TomlDecimal
{
    int64_t scaled = 0;
    uint8_t digits = 0;
    uint8_t negativeZero = 0;

    static constexpr int64_t maxScaled = int64_t(1) << 53;

    bool isValid() const noexcept;
    double toDouble() const noexcept; // a marked zero gives -0.0

    bool operator==(const TomlDecimal&) const = default;
};

// x rounded to d fraction digits (halves away from zero); the invalid decimal when d is not
// 1..9, x is NaN or the scaled value would exceed 2^53.
TomlDecimal decimalFrom(double x, int d) noexcept;

class TomlTable;

class TomlValue
{
public:
    TomlValue() noexcept = default; // kind none
    TomlValue(TomlValue&& other) noexcept;
    TomlValue& operator=(TomlValue&& other) noexcept;
    TomlValue(const TomlValue& other); // deep copy
    TomlValue& operator=(const TomlValue& other);
    ~TomlValue();

    static TomlValue fromString(std::string text, SourcePos pos = {});
    static TomlValue fromInteger(int64_t value, SourcePos pos = {});
    static TomlValue fromDecimal(TomlDecimal value, SourcePos pos = {});
    static TomlValue fromBoolean(bool value, SourcePos pos = {});
    static TomlValue fromArray(std::vector<TomlValue> values, SourcePos pos = {});
    static TomlValue fromTable(TomlTable table, SourcePos pos = {});
    static TomlValue fromTables(std::vector<TomlTable> tables, SourcePos pos = {});

    TomlKind kind() const noexcept;

    // The payload when the value is of that kind, else nullptr.
    const std::string* asString() const noexcept { return std::get_if<std::string>(&data); }
    const int64_t* asInteger() const noexcept { return std::get_if<int64_t>(&data); }
    const TomlDecimal* asDecimal() const noexcept { return std::get_if<TomlDecimal>(&data); }
    const bool* asBoolean() const noexcept { return std::get_if<bool>(&data); }
    const std::vector<TomlValue>* asArray() const noexcept { return std::get_if<Array>(&data); }
    std::vector<TomlValue>* asArray() noexcept { return std::get_if<Array>(&data); }
    const TomlTable* asTable() const noexcept;
    TomlTable* asTable() noexcept;
    const std::vector<TomlTable>* asTables() const noexcept { return std::get_if<Tables>(&data); }
    std::vector<TomlTable>* asTables() noexcept { return std::get_if<Tables>(&data); }

    SourcePos pos; // where the value starts in the text; all zero when built in code

private:
    using Array = std::vector<TomlValue>;
    using Tables = std::vector<TomlTable>;
    std::variant<std::monostate, std::string, int64_t, TomlDecimal, bool, Array,
                 std::unique_ptr<TomlTable>, Tables>
        data;
};

// Entries stay in insertion order (the written order); a height-balanced tree over the
// entry numbers finds keys in logarithmic time.
class TomlTable
{
public:
    struct Entry
    {
        std::string key;
        TomlValue value;
        SourcePos keyPos;
    };

    // Definition states, used by the reader.
    enum State : int32_t
    {
        implicitState = 0, // created by a section path
        dottedState = 1,   // created by a dotted key
        headerState = 2,   // defined by a section header
        inlineState = 3,   // inline, closed to further keys
    };

    TomlTable() noexcept = default;
    TomlTable(TomlTable&& other) noexcept;
    TomlTable& operator=(TomlTable&& other) noexcept;
    TomlTable(const TomlTable&) = default;
    TomlTable& operator=(const TomlTable&) = default;

    const TomlValue* find(std::string_view key) const noexcept;
    TomlValue* find(std::string_view key) noexcept;
    // Entry number of the key, or -1.
    int64_t indexOf(std::string_view key) const noexcept;

    // False (and the table unchanged) when the key is already there.
    bool insert(std::string key, TomlValue value, SourcePos keyPos = {});

    size_t size() const noexcept { return entries.size(); }
    bool empty() const noexcept { return entries.empty(); }
    const Entry& entry(size_t i) const noexcept { return entries[i]; }
    Entry& entry(size_t i) noexcept { return entries[i]; }
    const std::vector<Entry>& allEntries() const noexcept { return entries; }

    bool inlineForm = false; // written between braces rather than as a section
    SourcePos pos;           // where the table is defined
    int32_t state = implicitState;

private:
    struct Node
    {
        uint32_t left = 0, right = 0; // entry numbers from 1; 0 for none
        int32_t height = 1;
    };

    int32_t heightOf(uint32_t n) const noexcept { return n ? nodes[n - 1].height : 0; }
    void update(uint32_t n) noexcept;
    uint32_t rotateLeft(uint32_t n) noexcept;
    uint32_t rotateRight(uint32_t n) noexcept;
    uint32_t rebalance(uint32_t n) noexcept;
    uint32_t attach(uint32_t root, uint32_t fresh) noexcept;

    std::vector<Entry> entries;
    std::vector<Node> nodes; // nodes[i] belongs to entries[i]
    uint32_t root = 0;
};

// Writer limits, shared by the writer, the measurement and the reader.
namespace tomlLimits
{
constexpr int maxDepth = 16;
constexpr size_t maxItems = 65536;
constexpr size_t maxKeyBytes = 256;
constexpr size_t maxStringBytes = 65536;
constexpr size_t maxArrayLength = 65536;
constexpr size_t maxOutputBytes = 1048576;
} // namespace tomlLimits

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequence).
bool isValidUtf8(std::string_view bytes) noexcept;

// The length of the valid UTF-8 sequence that starts at p (at most n bytes there), or 0.
size_t utf8SequenceLength(const unsigned char* p, size_t n) noexcept;

// The text of the table, or nothing when a limit is broken or a value cannot be written.
std::optional<std::string> writeToml(const TomlTable& top);

// Whether writeToml would succeed, without producing the text.
bool measureToml(const TomlTable& top);

// The bytes a key may hold without quotes.
constexpr bool isTomlBareKeyByte(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

// A key as the writer writes it: bare when possible, else quoted with escapes.
std::string tomlKeyText(std::string_view key);

struct TomlError
{
    int32_t code = 0; // 0..31
    int32_t line = 0;
    int32_t column = 0;

    bool operator==(const TomlError&) const = default;
};

struct TomlParseResult
{
    std::optional<TomlTable> table; // set on success
    TomlError error;                // meaningful only without a table

    bool ok() const noexcept { return table.has_value(); }
};

TomlParseResult parseToml(std::string_view text);

} // namespace cabir
