/*
 * Holds TOML values and tables in memory and writes them back as text. A value is a variant that
 * owns its payload, nested tables included; a table keeps its entries in insertion order and
 * indexes them with a balanced search tree made of entry numbers. The writer walks a table
 * recursively, putting plain keys first, then sections, then arrays of tables. The same walk can
 * count bytes without storing them, so measuring and writing agree on what is accepted. Text,
 * keys, nesting and item counts are checked on the way, and one failure rejects the whole output.
 */
#include "cabir/Toml.h"

#include <algorithm>
#include <cmath>

namespace cabir
{

//==============================================================================
bool TomlDecimal::isValid() const noexcept
{
    // The negative-zero flag is only legal with scaled == 0, because other values carry their sign
    // in scaled.
    return digits >= 1 && digits <= 9 && scaled >= -maxScaled && scaled <= maxScaled
        && (negativeZero == 0 || scaled == 0);
}

double TomlDecimal::toDouble() const noexcept
{
    // Powers of ten up to 1e9 are exact doubles, which the single division below depends on:
    // scaled 125 with 2 digits gives 125 / 100 = 1.25. A digit count above 9 falls back to index
    // 0, so the lookup stays inside the table.
    static constexpr double powers[] = { 1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9 };
    if (scaled == 0)
        return negativeZero ? -0.0 : 0.0;
    // |scaled| <= 2^53 is exact as a double, so one division gives the nearest double.
    return double(scaled) / powers[digits <= 9 ? digits : 0];
}

// Rounds x to d decimals, halves away from zero: -1.25 with d = 1 gives m = 12.5, n = 13 and so
// -1.3. NaN, infinities, a digit count outside 1 to 9 and results beyond maxScaled return a
// default-constructed decimal.
TomlDecimal decimalFrom(double x, int d) noexcept
{
    if (d < 1 || d > 9 || std::isnan(x))
        return {};
    const double m = std::fabs(x) * std::pow(10.0, d);
    const double limit = double(TomlDecimal::maxScaled);
    if (!(m >= 0.0 && m <= limit))
        return {};
    // Comparing the remainder with 0.5 avoids the extra rounding that adding 0.5 to m before the
    // floor could introduce.
    const double whole = std::floor(m);
    auto n = int64_t(whole);
    if (m - whole >= 0.5)
        ++n;
    // Rounding up can step past the limit that m itself still met, so the limit is tested again.
    if (n > TomlDecimal::maxScaled)
        return {};
    TomlDecimal r;
    r.scaled = std::signbit(x) ? -n : n;
    r.digits = uint8_t(d);
    // A small negative number can round to zero, which an integer cannot sign: -0.04 with d = 1
    // gives n = 0 and keeps its minus only through this flag.
    r.negativeZero = (n == 0 && std::signbit(x)) ? 1 : 0;
    return r;
}

//==============================================================================
TomlValue::TomlValue(TomlValue&& other) noexcept : pos(other.pos), data(std::move(other.data))
{
    // A moved-from variant keeps its alternative, so without this reset a moved table would still
    // report the table kind while its pointer is null.
    other.data = std::monostate{};
    other.pos = {};
}

TomlValue& TomlValue::operator=(TomlValue&& other) noexcept
{
    if (this != &other)
    {
        data = std::move(other.data);
        pos = other.pos;
        other.data = std::monostate{};
        other.pos = {};
    }
    return *this;
}

TomlValue::TomlValue(const TomlValue& other) : pos(other.pos)
{
    // A unique_ptr cannot be copied, so a table payload is cloned into a new allocation and the
    // copy owns its own tree. The other payloads copy themselves, and an array does so by copying
    // its elements through this constructor.
    if (const auto* t = other.asTable())
        data = std::make_unique<TomlTable>(*t);
    else
        std::visit(
            [this](const auto& payload) {
                // The lambda is instantiated for the unique_ptr alternative too, where the
                // assignment would not compile, so that branch is discarded at compile time.
                if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, std::unique_ptr<TomlTable>>)
                    data = payload;
            },
            other.data);
}

TomlValue& TomlValue::operator=(const TomlValue& other)
{
    // The full copy is made before anything here changes, so an exception while copying leaves
    // this value intact, and the source may even be nested inside it.
    if (this != &other)
        *this = TomlValue(other);
    return *this;
}

// Destroying a unique_ptr<TomlTable> needs the complete type, which is available here.
TomlValue::~TomlValue() = default;

TomlValue TomlValue::fromString(std::string text, SourcePos pos)
{
    TomlValue v;
    v.data = std::move(text);
    v.pos = pos;
    return v;
}

TomlValue TomlValue::fromInteger(int64_t value, SourcePos pos)
{
    TomlValue v;
    v.data = value;
    v.pos = pos;
    return v;
}

TomlValue TomlValue::fromDecimal(TomlDecimal value, SourcePos pos)
{
    TomlValue v;
    v.data = value;
    v.pos = pos;
    return v;
}

TomlValue TomlValue::fromBoolean(bool value, SourcePos pos)
{
    TomlValue v;
    v.data = value;
    v.pos = pos;
    return v;
}

TomlValue TomlValue::fromArray(std::vector<TomlValue> values, SourcePos pos)
{
    TomlValue v;
    v.data = std::move(values);
    v.pos = pos;
    return v;
}

TomlValue TomlValue::fromTable(TomlTable table, SourcePos pos)
{
    TomlValue v;
    v.data = std::make_unique<TomlTable>(std::move(table));
    v.pos = pos;
    return v;
}

TomlValue TomlValue::fromTables(std::vector<TomlTable> tables, SourcePos pos)
{
    TomlValue v;
    v.data = std::move(tables);
    v.pos = pos;
    return v;
}

TomlKind TomlValue::kind() const noexcept
{
    // The case numbers are positions in the variant's list of alternatives, so reordering that
    // list means renumbering them. An empty value has index 0 and falls to the default.
    switch (data.index())
    {
        case 1: return TomlKind::string;
        case 2: return TomlKind::integer;
        case 3: return TomlKind::decimal;
        case 4: return TomlKind::boolean;
        case 5: return TomlKind::array;
        case 6: return TomlKind::table;
        case 7: return TomlKind::arrayOfTables;
        default: return TomlKind::none;
    }
}

const TomlTable* TomlValue::asTable() const noexcept
{
    auto* p = std::get_if<std::unique_ptr<TomlTable>>(&data);
    return p ? p->get() : nullptr;
}

TomlTable* TomlValue::asTable() noexcept
{
    auto* p = std::get_if<std::unique_ptr<TomlTable>>(&data);
    return p ? p->get() : nullptr;
}

//==============================================================================
TomlTable::TomlTable(TomlTable&& other) noexcept
    : inlineForm(other.inlineForm), pos(other.pos), state(other.state),
      entries(std::move(other.entries)), nodes(std::move(other.nodes)), root(other.root)
{
    // The tree links are entry numbers and not pointers, so they stay valid when the vectors
    // change owner. The source is emptied and its root zeroed together, because a leftover root
    // would make a lookup index into empty storage.
    other.entries.clear();
    other.nodes.clear();
    other.root = 0;
}

TomlTable& TomlTable::operator=(TomlTable&& other) noexcept
{
    if (this != &other)
    {
        inlineForm = other.inlineForm;
        pos = other.pos;
        state = other.state;
        entries = std::move(other.entries);
        nodes = std::move(other.nodes);
        root = other.root;
        other.entries.clear();
        other.nodes.clear();
        other.root = 0;
    }
    return *this;
}

// std::string_view compares char as unsigned bytes, the shorter key first on a tie.
int64_t TomlTable::indexOf(std::string_view key) const noexcept
{
    // Tree links are entry numbers plus one, leaving 0 to mean no node. The result is the position
    // in insertion order, not in sorted order.
    uint32_t n = root;
    while (n != 0)
    {
        const int c = key.compare(entries[n - 1].key);
        if (c == 0)
            return int64_t(n) - 1;
        n = c < 0 ? nodes[n - 1].left : nodes[n - 1].right;
    }
    return -1;
}

const TomlValue* TomlTable::find(std::string_view key) const noexcept
{
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &entries[size_t(i)].value;
}

TomlValue* TomlTable::find(std::string_view key) noexcept
{
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &entries[size_t(i)].value;
}

void TomlTable::update(uint32_t n) noexcept
{
    auto& node = nodes[n - 1];
    // Reads only the heights of the two children, so those must be up to date first; callers work
    // from the bottom up.
    node.height = 1 + std::max(heightOf(node.left), heightOf(node.right));
}

// Lifts the right child r above n. The keys between the two, r's left subtree, become n's right
// subtree, which keeps the sort order. Returns the new top of the subtree, which the caller must
// store in place of n.
uint32_t TomlTable::rotateLeft(uint32_t n) noexcept
{
    const uint32_t r = nodes[n - 1].right;
    nodes[n - 1].right = nodes[r - 1].left;
    nodes[r - 1].left = n;
    // n is now below r, so its height has to be refreshed first.
    update(n);
    update(r);
    return r;
}

uint32_t TomlTable::rotateRight(uint32_t n) noexcept
{
    const uint32_t l = nodes[n - 1].left;
    nodes[n - 1].left = nodes[l - 1].right;
    nodes[l - 1].right = n;
    update(n);
    update(l);
    return l;
}

// Restores the balance at n after an insertion below it and returns the subtree's new top. A side
// two levels deeper is rotated up, after a first rotation of the child if that child leans the
// other way. Inserting c, a, b makes c lean left and a lean right: a is rotated left, then c
// right, and b ends on top.
uint32_t TomlTable::rebalance(uint32_t n) noexcept
{
    update(n);
    auto& node = nodes[n - 1];
    const int32_t balance = heightOf(node.left) - heightOf(node.right);
    if (balance > 1)
    {
        const auto& l = nodes[node.left - 1];
        if (heightOf(l.left) < heightOf(l.right))
            node.left = rotateLeft(node.left);
        return rotateRight(n);
    }
    if (balance < -1)
    {
        const auto& r = nodes[node.right - 1];
        if (heightOf(r.right) < heightOf(r.left))
            node.right = rotateRight(node.right);
        return rotateLeft(n);
    }
    return n;
}

// Recursion depth is the tree height: about 1.44 log2 of the entry count.
uint32_t TomlTable::attach(uint32_t at, uint32_t fresh) noexcept
{
    if (at == 0)
        return fresh;
    // Equal keys would go right, but insert has already turned duplicates away. On the way back
    // up, each level stores the top returned to it and rebalances itself.
    if (std::string_view(entries[fresh - 1].key) < std::string_view(entries[at - 1].key))
        nodes[at - 1].left = attach(nodes[at - 1].left, fresh);
    else
        nodes[at - 1].right = attach(nodes[at - 1].right, fresh);
    return rebalance(at);
}

bool TomlTable::insert(std::string key, TomlValue value, SourcePos keyPos)
{
    // A duplicate leaves the table unchanged and the first value stays. The key and value passed
    // in are consumed either way, as they are taken by value.
    if (indexOf(key) >= 0)
        return false;
    // The entry and its node are appended together so that both lists share one numbering. Both
    // must exist before attach, which compares the new key and links the new node; the entry count
    // after the append is the new entry's link number.
    entries.push_back({ std::move(key), std::move(value), keyPos });
    nodes.push_back({});
    root = attach(root, uint32_t(entries.size()));
    return true;
}

//==============================================================================
size_t utf8SequenceLength(const unsigned char* p, size_t n) noexcept
{
    // Returns the byte length of the sequence at p, or 0 if it is malformed, cut short by n or if
    // n is 0. The bytes E2 82 AC give length 3 and cp = 2, then 130, then 8364, which is U+20AC.
    if (n == 0)
        return 0;
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    size_t len;
    uint32_t cp;
    // Lead bytes 80 to BF are continuations, C0 and C1 could only start overlong forms, and those
    // above F4 would pass U+10FFFF, so they are all rejected.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    if (n < len)
        return 0;
    for (size_t k = 1; k < len; ++k)
    {
        const unsigned cc = p[k];
        if (cc < 0x80 || cc > 0xBF)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Some sequences have well-formed bytes but a forbidden value: E0 80 80 is an overlong zero,
    // ED A0 80 is the surrogate U+D800, and F4 90 80 80 is U+110000.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF)
        || cp > 0x10FFFF)
        return 0;
    return len;
}

bool isValidUtf8(std::string_view bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n)
    {
        if (p[i] < 0x80)
        {
            ++i;
            continue;
        }
        const size_t len = utf8SequenceLength(p + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

namespace
{

bool isBareKey(std::string_view key) noexcept
{
    // An empty key is legal only in quotes, so it must not count as bare.
    if (key.empty())
        return false;
    for (unsigned char c : key)
        if (!isTomlBareKeyByte(c))
            return false;
    return true;
}

// The escape of one byte, or an empty view when the byte is written as itself.
std::string_view escapeOf(unsigned char c, char (&buffer)[6]) noexcept
{
    switch (c)
    {
        case 0x08: return "\\b";
        case 0x0A: return "\\n";
        case 0x0C: return "\\f";
        case 0x0D: return "\\r";
        case 0x22: return "\\\"";
        case 0x5C: return "\\\\";
        default: break;
    }
    if ((c < 0x20 && c != 0x09) || c == 0x7F)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        buffer[0] = '\\';
        buffer[1] = 'u';
        buffer[2] = '0';
        buffer[3] = '0';
        buffer[4] = hex[c >> 4];
        buffer[5] = hex[c & 15];
        return { buffer, 6 };
    }
    return {};
}

// One walk serves both the writer and the measurement: with Measure the output only
// counts bytes, so both apply exactly the same checks.
template <bool Measure>
class Walker
{
public:
    bool run(const TomlTable& top)
    {
        // The return value can be dropped because every failing path also clears ok. The counters
        // are not reset, so a walker serves for one run.
        writeTable(top, {}, 0);
        return ok && length <= tomlLimits::maxOutputBytes;
    }

    std::string text;

private:
    void put(std::string_view s)
    {
        // Counted in both modes; the walk tests length, not the text, so that measuring takes the
        // same branches as writing.
        length += s.size();
        if constexpr (!Measure)
            text.append(s);
    }

    void put(char c)
    {
        ++length;
        if constexpr (!Measure)
            text.push_back(c);
    }

    bool fail() noexcept
    {
        ok = false;
        return false;
    }

    bool checkLength() noexcept { return length <= tomlLimits::maxOutputBytes || fail(); }

    bool countItem() noexcept { return ++items <= tomlLimits::maxItems || fail(); }

    static bool keyIsWritable(std::string_view key) noexcept
    {
        return key.size() <= tomlLimits::maxKeyBytes && isValidUtf8(key);
    }

    void putEscaped(std::string_view bytes)
    {
        char buffer[6];
        size_t run = 0; // start of the bytes written as themselves
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const auto e = escapeOf((unsigned char) bytes[i], buffer);
            if (e.empty())
                continue;
            // Bytes that need no escape are copied in runs. For a"b the run a goes out, then the
            // escaped quote, and the final put below writes b.
            put(bytes.substr(run, i - run));
            put(e);
            run = i + 1;
        }
        put(bytes.substr(run));
    }

    void putKey(std::string_view key)
    {
        if (isBareKey(key))
        {
            put(key);
            return;
        }
        put('"');
        putEscaped(key);
        put('"');
    }

    bool putString(const std::string& s, bool lineForm)
    {
        if (s.size() > tomlLimits::maxStringBytes || !isValidUtf8(s))
            return fail();
        if (!lineForm || s.find('\n') == std::string::npos)
        {
            put('"');
            putEscaped(s);
            put('"');
            return true;
        }
        // The line break right after the opening quotes is dropped by a TOML parser, so it does
        // not become part of the string.
        put("\"\"\"\n");
        char buffer[6];
        size_t run = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            const auto c = (unsigned char) s[i];
            // Line breaks stay raw, and so does a quote followed by some other byte. A quote
            // before another quote or at the very end is escaped, so the text can neither contain
            // three quotes in a row nor run into the closing ones.
            if (c == '\n' || (c == '"' && i + 1 < s.size() && s[i + 1] != '"'))
                continue;
            const auto e = escapeOf(c, buffer);
            if (e.empty())
                continue;
            put(std::string_view(s).substr(run, i - run));
            put(e);
            run = i + 1;
        }
        put(std::string_view(s).substr(run));
        put("\"\"\"");
        return true;
    }

    void putInteger(int64_t v)
    {
        // Negating as unsigned also works for the smallest int64_t, whose magnitude has no signed
        // counterpart. The digits come out lowest first and are written in reverse.
        uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (v < 0)
            put('-');
        while (n > 0)
            put(digits[--n]);
    }

    bool putDecimal(const TomlDecimal& d)
    {
        if (!d.isValid())
            return fail();
        uint64_t magnitude = d.scaled < 0 ? uint64_t(-d.scaled) : uint64_t(d.scaled);
        uint64_t scale = 1;
        for (int i = 0; i < d.digits; ++i)
            scale *= 10;
        // The sign is written separately because the whole part may be zero: scaled -5 with 2
        // digits has whole part 0 and must print as -0.05.
        if (d.scaled < 0 || d.negativeZero)
            put('-');
        putInteger(int64_t(magnitude / scale));
        put('.');
        char digits[10];
        uint64_t fraction = magnitude % scale;
        // Filling a fixed number of places from the right keeps leading zeros: 1005 with 3 digits
        // splits into 1 and 5, and prints as 1.005.
        for (int i = d.digits - 1; i >= 0; --i)
        {
            digits[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        put(std::string_view(digits, d.digits));
        return true;
    }

    bool putArray(const std::vector<TomlValue>& values, int depth)
    {
        if (values.size() > tomlLimits::maxArrayLength)
            return fail();
        put('[');
        const TomlKind first = values.empty() ? TomlKind::none : values.front().kind();
        for (size_t i = 0; i < values.size(); ++i)
        {
            const TomlValue& v = values[i];
            const TomlKind k = v.kind();
            // Elements must be of one kind and may not be arrays or tables, so mixed and nested
            // arrays make the whole output fail.
            if (k != first || k == TomlKind::array || k == TomlKind::table
                || k == TomlKind::arrayOfTables)
                return fail();
            if (i > 0)
                put(", ");
            if (!putValue(v, depth, false))
                return false;
        }
        put(']');
        return true;
    }

    bool putInlineTable(const TomlTable& t, int depth)
    {
        if (depth > tomlLimits::maxDepth)
            return fail();
        if (t.empty())
        {
            put("{}");
            return true;
        }
        put("{ ");
        for (size_t i = 0; i < t.size(); ++i)
        {
            const auto& e = t.entry(i);
            // Entries sit one level below their table, so a table at the maximum depth is accepted
            // only when it is empty.
            if (!countItem() || depth == tomlLimits::maxDepth || !keyIsWritable(e.key))
                return fail();
            if (i > 0)
                put(", ");
            putKey(e.key);
            put(" = ");
            // Everything below an inline table is written inline too, whatever form a nested table
            // asks for, since a section header cannot appear inside braces.
            if (!putValue(e.value, depth + 1, false))
                return false;
        }
        put(" }");
        return true;
    }

    bool putInlineTables(const std::vector<TomlTable>& tables, int depth, bool lineForm)
    {
        if (tables.empty() || tables.size() > tomlLimits::maxArrayLength)
            return fail();
        // In line form each table gets its own indented line with a trailing comma, which TOML
        // allows in arrays. An empty list of tables is rejected above.
        put(lineForm ? "[\n" : "[");
        for (size_t i = 0; i < tables.size(); ++i)
        {
            if (!countItem())
                return false;
            if (lineForm)
                put("    ");
            else if (i > 0)
                put(", ");
            if (!putInlineTable(tables[i], depth))
                return false;
            if (lineForm)
                put(",\n");
        }
        put(']');
        return true;
    }

    bool putValue(const TomlValue& v, int depth, bool lineForm)
    {
        bool done = false;
        switch (v.kind())
        {
            case TomlKind::string: done = putString(*v.asString(), lineForm); break;
            case TomlKind::integer: putInteger(*v.asInteger()); done = true; break;
            case TomlKind::decimal: done = putDecimal(*v.asDecimal()); break;
            case TomlKind::boolean: put(*v.asBoolean() ? "true" : "false"); done = true; break;
            case TomlKind::array: done = putArray(*v.asArray(), depth); break;
            case TomlKind::table: done = putInlineTable(*v.asTable(), depth); break;
            case TomlKind::arrayOfTables: done = putInlineTables(*v.asTables(), depth, lineForm); break;
            case TomlKind::none: return fail();
        }
        return done && checkLength();
    }

    static bool isSection(const TomlValue& v) noexcept
    {
        const auto* t = v.asTable();
        return t != nullptr && !t->inlineForm;
    }

    static bool isSectionArray(const TomlValue& v) noexcept
    {
        const auto* tables = v.asTables();
        if (tables == nullptr)
            return false;
        // An empty list is sent to the section branch of writeTable, which rejects it. Otherwise
        // one table that is not inline is enough to write the whole list under [[...]] headers.
        if (tables->empty())
            return true;
        for (const auto& t : *tables)
            if (!t.inlineForm)
                return true;
        return false;
    }

    std::string subPath(const std::string& path, int depth, std::string_view key)
    {
        std::string sub = path;
        if (depth > 0)
            sub.push_back('.');
        // The key is quoted here if needed, so headers can print the path as it stands: my amp
        // under fx gives fx."my amp".
        sub.append(tomlKeyText(key));
        return sub;
    }

    bool writeTable(const TomlTable& t, const std::string& path, int depth)
    {
        if (depth > tomlLimits::maxDepth)
            return fail();

        // Plain keys have to come first, because a key written after a [header] would belong to
        // that section. This loop also counts and checks the section entries it skips, so the two
        // loops below need not do so again.
        for (const auto& e : t.allEntries())
        {
            if (!countItem() || depth == tomlLimits::maxDepth || !keyIsWritable(e.key))
                return fail();
            if (isSection(e.value) || isSectionArray(e.value))
                continue;
            putKey(e.key);
            put(" = ");
            if (!putValue(e.value, depth + 1, true))
                return false;
            put('\n');
            if (!checkLength())
                return false;
        }

        for (const auto& e : t.allEntries())
        {
            if (!isSection(e.value))
                continue;
            const std::string sub = subPath(path, depth, e.key);
            // Separates blocks with an empty line, but writes none at the very start of the
            // output.
            if (length > 0)
                put('\n');
            put('[');
            put(sub);
            put("]\n");
            if (!checkLength() || !writeTable(*e.value.asTable(), sub, depth + 1))
                return false;
        }

        for (const auto& e : t.allEntries())
        {
            if (!isSectionArray(e.value))
                continue;
            const auto& tables = *e.value.asTables();
            if (tables.empty() || tables.size() > tomlLimits::maxArrayLength)
                return fail();
            const std::string sub = subPath(path, depth, e.key);
            for (const auto& element : tables)
            {
                // The list was counted as one item in the first loop; each of its tables counts as
                // a further one.
                if (!countItem())
                    return false;
                if (length > 0)
                    put('\n');
                put("[[");
                put(sub);
                put("]]\n");
                if (!checkLength() || !writeTable(element, sub, depth + 1))
                    return false;
            }
        }
        return true;
    }

    size_t length = 0;
    size_t items = 0;
    bool ok = true;
};

} // namespace

std::string tomlKeyText(std::string_view key)
{
    // Does no length or UTF-8 check, unlike the writer's keyIsWritable, and passes bytes from 80
    // upwards through unchanged.
    if (isBareKey(key))
        return std::string(key);
    std::string out = "\"";
    char buffer[6];
    for (unsigned char c : key)
    {
        const auto e = escapeOf(c, buffer);
        if (e.empty())
            out.push_back(char(c));
        else
            out.append(e);
    }
    out.push_back('"');
    return out;
}

std::optional<std::string> writeToml(const TomlTable& top)
{
    Walker<false> w;
    if (!w.run(top))
        return std::nullopt;
    // A member is not moved implicitly on return, so the explicit move avoids copying the whole
    // text. On failure the partial text is discarded.
    return std::move(w.text);
}

bool measureToml(const TomlTable& top)
{
    // Runs the same checks as writeToml without building the text, so true means that writeToml
    // would accept the same table.
    Walker<true> w;
    return w.run(top);
}

} // namespace cabir
