/*
 * Turns TOML text into a tree of tables, or into one error number with a line and column. A first
 * pass over the raw bytes finds the earliest bad byte, and the recursive descent after it reads
 * only up to that byte, so the parsing code works on valid UTF-8 without stray control bytes. The
 * parsing functions share one cursor and one first-failure record: a false or null result means
 * the failure is already stored. For a key line the key and value are read in full before the tree
 * is changed. A finished tree must also pass the writer's measurement before it is returned.
 */
#include "cabir/Toml.h"

#include <algorithm>
#include <array>

namespace cabir
{
namespace
{

// Problem numbers; no texts belong to them.
enum Problem : int32_t
{
    textTooLong = 0,
    // The text parsed, but the resulting tree could not be written back; reported at the end of
    // the text, since no single place is to blame.
    writerLimit = 1,
    byteOrderMark = 2,
    badUtf8 = 3,
    // Bytes below 0x20 other than tab, line feed and a carriage return before a line feed, and
    // also 0x7F.
    controlByte = 4,
    loneCarriageReturn = 5,
    keyPartMissing = 6,
    keyPartTooLong = 7,
    keyTooDeep = 8,
    equalsExpected = 9,
    valueMissing = 10,
    // Also given for an array directly inside an array, which this subset does not accept.
    badValueStart = 11,
    stringNotClosed = 12,
    stringTooLong = 13,
    badEscape = 14,
    badUnicodeEscape = 15,
    badNumber = 16,
    integerRange = 17,
    tooManyFractionDigits = 18,
    decimalRange = 19,
    arraySeparatorExpected = 20,
    arrayNotClosed = 21,
    // Integers and decimals count as different kinds, so [1, 2.0] ends here.
    arrayMixesKinds = 22,
    arrayTooLong = 23,
    headerNotClosed = 24,
    trailingContent = 25,
    keyDefined = 26,
    tableDefined = 27,
    // A path runs into something that cannot take further keys, or a key names an existing section
    // table or array of sections.
    notAnOpenTable = 28,
    tooManyItems = 29,
    // An inline table meets a line break, a comment or the end of the text between its parts.
    inlineTableBroken = 30,
    inlineSeparatorExpected = 31,
};

// Input has the same ceiling as the writer's output; a text of exactly this size is still
// accepted.
constexpr size_t maxTextBytes = tomlLimits::maxOutputBytes;

// One segment of a dotted key, with escapes already decoded. The byte offset serves error reports,
// while the line and column go into the tree.
struct KeyPart
{
    std::string text;
    size_t offset = 0;
    SourcePos pos;
};

// A key has at most as many parts as tables nest, so it lives on the stack.
struct Key
{
    // The depth check in parseKey runs before a slot is taken, which keeps the index inside this
    // array.
    std::array<KeyPart, tomlLimits::maxDepth> parts;
    size_t count = 0;

    size_t size() const noexcept { return count; }
    const KeyPart& operator[](size_t i) const noexcept { return parts[i]; }
    // Needs at least one part; a successful parseKey guarantees that.
    const KeyPart& back() const noexcept { return parts[count - 1]; }
};

// Line breaks are left out on purpose: skipping blanks must not carry the cursor onto the next
// line.
bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point in the shortest form, for example 0xE9 as C3 A9 and 0x20AC as E2 82 AC.
// The caller must have ruled out surrogates and values above 0x10FFFF, because nothing is checked
// here.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out.push_back(char(cp));
    else if (cp < 0x800)
    {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Holds the state of a single parse. The cursor, the failure record and the item count are not
// reset, so one object serves one call of run.
class Reader
{
public:
    // Keeps a pointer to the caller's bytes, which must stay alive until run returns.
    explicit Reader(std::string_view text) : s(text.data()), len(text.size()), end(text.size()) {}

    // Checks the size, scans the bytes, parses, and then decides which error counts. The table is
    // set only when all of these succeed.
    TomlParseResult run()
    {
        TomlParseResult result;
        if (len > maxTextBytes)
        {
            result.error = errorAt(textTooLong, maxTextBytes);
            return result;
        }
        prescan();
        // Cutting the text at the bad byte lets the parser look for an earlier mistake without
        // ever reading the byte itself.
        end = prescanFound ? prescanOffset : len;

        TomlTable top;
        top.pos = { 1, 1, 0 };
        parseLines(top);

        // The earlier problem wins. With a bad byte at offset 40, a syntax error at 12 is reported
        // as such, but an unclosed string noticed at 40 exists only because of the cut, so the bad
        // byte is reported instead.
        if (prescanFound && (!failed || failOffset >= prescanOffset))
            result.error = errorAt(prescanCode, prescanOffset);
        else if (failed)
            result.error = errorAt(failCode, failOffset);
        else if (!measureToml(top))
            result.error = errorAt(writerLimit, len);
        else
            result.table = std::move(top);
        return result;
    }

private:
    //==========================================================================
    // Positions: counted forward from the last counted offset.
    SourcePos posAt(size_t offset) noexcept
    {
        // Counting only runs forward, so an offset behind the last one restarts from the top.
        // Asking for positions in rising order keeps the total cost linear in the text.
        if (offset < countedOffset)
        {
            countedOffset = 0;
            countedLine = 1;
            countedColumn = 1;
        }
        for (size_t i = countedOffset; i < offset; ++i)
        {
            const auto c = (unsigned char) s[i];
            if (c == '\n')
            {
                ++countedLine;
                countedColumn = 1;
            }
            else if ((c & 0xC0) != 0x80)
                ++countedColumn;
        }
        countedOffset = offset;
        return { countedLine, countedColumn, 0 };
    }

    TomlError errorAt(int32_t code, size_t offset) noexcept
    {
        const auto p = posAt(offset);
        return { code, p.line, p.column };
    }

    // Records only the first failure, so callers further up may call it again without hiding the
    // cause. It returns false so that a caller can report and leave in one statement.
    bool fail(int32_t code, size_t offset) noexcept
    {
        if (!failed)
        {
            failed = true;
            failCode = code;
            failOffset = offset;
        }
        return false;
    }

    //==========================================================================
    void prescan() noexcept
    {
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        // A mark at the start gives offset 0, which leaves the parser nothing to read and makes
        // this error win.
        if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            return setPrescan(byteOrderMark, 0);
        size_t i = 0;
        while (i < len)
        {
            const unsigned c = p[i];
            if (c >= 0x20 && c < 0x7F)
            {
                ++i;
                continue;
            }
            if (c == '\t' || c == '\n')
            {
                ++i;
                continue;
            }
            // A carriage return is accepted only as half of a CR LF pair. Both bytes are passed
            // together, so the cut can never fall between them.
            if (c == '\r')
            {
                if (i + 1 >= len || p[i + 1] != '\n')
                    return setPrescan(loneCarriageReturn, i);
                i += 2;
                continue;
            }
            if (c < 0x80)
                return setPrescan(controlByte, i);
            const size_t n = utf8SequenceLength(p + i, len - i);
            if (n == 0)
                return setPrescan(badUtf8, i);
            i += n;
        }
    }

    void setPrescan(int32_t code, size_t offset) noexcept
    {
        prescanFound = true;
        prescanCode = code;
        prescanOffset = offset;
    }

    //==========================================================================
    bool atEnd() const noexcept { return cur >= end; }

    bool at(char c) const noexcept { return cur < end && s[cur] == c; }

    // The end of text, or a byte that ends a line or starts a comment.
    bool atLineBreakOrComment() const noexcept
    {
        return cur >= end || s[cur] == '\n' || s[cur] == '\r' || s[cur] == '#';
    }

    void skipBlanks() noexcept
    {
        while (cur < end && isBlank(s[cur]))
            ++cur;
    }

    void skipComment() noexcept
    {
        while (cur < end && s[cur] != '\n' && s[cur] != '\r')
            ++cur;
    }

    // Spaces, tabs, comments and line breaks, as allowed between array elements.
    void skipArrayBlanks() noexcept
    {
        // A carriage return may be skipped alone here because the first pass has already made sure
        // that a line feed follows it.
        while (cur < end)
        {
            const char c = s[cur];
            if (isBlank(c) || c == '\n' || c == '\r')
                ++cur;
            else if (c == '#')
                skipComment();
            else
                break;
        }
    }

    // Steps over one LF or CR LF. The end of the text counts as a break without moving the cursor,
    // so the last line needs no line feed.
    bool lineBreak() noexcept
    {
        if (cur >= end)
            return true;
        if (s[cur] == '\n')
        {
            ++cur;
            return true;
        }
        if (s[cur] == '\r' && cur + 1 < end && s[cur + 1] == '\n')
        {
            cur += 2;
            return true;
        }
        return false;
    }

    // Blanks and an optional comment, then the line break or the end.
    bool endOfLine() noexcept
    {
        skipBlanks();
        if (at('#'))
            skipComment();
        return lineBreak() || fail(trailingContent, cur);
    }

    //==========================================================================
    void parseLines(TomlTable& top)
    {
        // The table that key lines go into. The pointer stays good between headers because key
        // lines only add below this table; a new header may grow the array holding it, but also
        // replaces the pointer.
        TomlTable* current = &top;
        // Number of key parts in the current header, counted towards the nesting limit of the
        // lines below it.
        size_t depth = 0;
        while (!failed && cur < end)
        {
            skipBlanks();
            if (cur >= end)
                break;
            const char c = s[cur];
            if (c == '#')
                skipComment();
            else if (c == '\n' || c == '\r')
            {
                if (!lineBreak())
                    fail(loneCarriageReturn, cur);
            }
            else if (c == '[')
            {
                Key key;
                // A null result comes with a recorded failure, and the loop condition then stops
                // before the pointer is used.
                current = parseHeader(top, key);
                depth = key.size();
            }
            else
                parseKeyLine(*current, depth);
        }
    }

    // Reads [key] or [[key]] and the rest of its line before touching the tree. The inner brackets
    // must be adjacent: "[[a]]" is an array header, while in "[ [a]]" the second bracket is taken
    // as a missing key part.
    TomlTable* parseHeader(TomlTable& top, Key& key)
    {
        const SourcePos headerPos = posAt(cur);
        ++cur;
        const bool arrayHeader = at('[');
        if (arrayHeader)
            ++cur;
        if (!parseKey(key, 0, false))
            return nullptr;
        if (!at(']'))
            return fail(headerNotClosed, cur), nullptr;
        ++cur;
        if (arrayHeader)
        {
            if (!at(']'))
                return fail(headerNotClosed, cur), nullptr;
            ++cur;
        }
        if (!endOfLine())
            return nullptr;
        return openSection(top, key, headerPos, arrayHeader);
    }

    bool parseKeyLine(TomlTable& table, size_t depth)
    {
        Key key;
        if (!parseKey(key, depth, false))
            return false;
        if (!at('='))
            return fail(equalsExpected, cur);
        ++cur;
        skipBlanks();
        TomlValue value;
        // The whole line is checked before insertion, so a repeated key with rubbish after its
        // value is reported for the rubbish. The depth passed on includes this key: under [a.b],
        // the value of c.d starts at depth 4.
        if (!parseValue(value, depth + key.size()) || !endOfLine())
            return false;
        return insertDotted(table, key, std::move(value));
    }

    //==========================================================================
    bool parseKey(Key& key, size_t depth, bool inInlineTable)
    {
        for (;;)
        {
            skipBlanks();
            // Under a header of 2 parts a key may have 14 more. Since every nested inline table
            // needs at least one key part, this check also bounds the recursion through
            // parseValue.
            if (depth + key.size() >= size_t(tomlLimits::maxDepth))
                return fail(keyTooDeep, cur);
            // Tested before the part is read, otherwise a line break after a comma or dot would be
            // reported as a missing key part.
            if (inInlineTable && atLineBreakOrComment())
                return fail(inlineTableBroken, cur);
            KeyPart& part = key.parts[key.count];
            part.text.clear();
            part.offset = cur;
            part.pos = posAt(cur);
            if (at('"'))
            {
                if (!parseString(part.text, false))
                    return false;
            }
            else
            {
                const size_t start = cur;
                while (cur < end && isTomlBareKeyByte((unsigned char) s[cur]))
                {
                    // The 256th byte is still taken; the error points at the 257th.
                    if (cur - start == tomlLimits::maxKeyBytes)
                        return fail(keyPartTooLong, cur);
                    ++cur;
                }
                if (cur == start)
                    return fail(keyPartMissing, cur);
                part.text.assign(s + start, cur - start);
            }
            // Counted only once the part is complete.
            ++key.count;
            skipBlanks();
            if (!at('.'))
                return true;
            ++cur;
        }
    }

    //==========================================================================
    // Tables of the document: every insertion counts one item.
    bool countItem(size_t offset) noexcept
    {
        if (items >= tomlLimits::maxItems)
            return fail(tooManyItems, offset);
        ++items;
        return true;
    }

    // Adds an empty table and returns a pointer to it, or null when the item limit is reached. The
    // key must be known to be absent: the result of the insertion is not looked at, and the last
    // entry is taken to be the new one.
    TomlTable* insertTable(TomlTable& into, const KeyPart& part, int32_t state, SourcePos pos,
                           size_t countOffset)
    {
        if (!countItem(countOffset))
            return nullptr;
        TomlTable t;
        t.state = state;
        t.pos = pos;
        into.insert(part.text, TomlValue::fromTable(std::move(t), pos), part.pos);
        return into.entry(into.size() - 1).value.asTable();
    }

    // Walks the header's path from the top, creating missing tables on the way, and returns the
    // table that the following lines fill. Inline tables are closed to it, and a path through an
    // array of tables enters the newest element.
    TomlTable* openSection(TomlTable& top, const Key& key, SourcePos headerPos, bool arrayHeader)
    {
        const size_t lastOffset = key.back().offset;
        TomlTable* t = &top;
        for (size_t i = 0; i + 1 < key.size(); ++i)
        {
            const KeyPart& part = key[i];
            TomlValue* v = t->find(part.text);
            if (v == nullptr)
                t = insertTable(*t, part, TomlTable::implicitState, part.pos, lastOffset);
            else if (auto* sub = v->asTable())
                t = sub->state == TomlTable::inlineState ? nullptr : sub;
            else if (auto* tables = v->asTables())
                t = tables->empty() || tables->back().state == TomlTable::inlineState ? nullptr
                                                                                       : &tables->back();
            else
                t = nullptr;
            // When insertTable hit the item limit, that failure is already stored and this call
            // does not replace it.
            if (t == nullptr)
                return fail(notAnOpenTable, part.offset), nullptr;
        }

        const KeyPart& last = key.back();
        TomlValue* v = t->find(last.text);
        if (!arrayHeader)
        {
            if (v == nullptr)
                return insertTable(*t, last, TomlTable::headerState, headerPos, last.offset);
            auto* sub = v->asTable();
            if (sub == nullptr || sub->state == TomlTable::inlineState)
                return fail(notAnOpenTable, last.offset), nullptr;
            // A table made only by a longer path may still get its own header once: [a.b] followed
            // by [a] is fine, a second [a] is not. A table made by dotted keys counts as defined,
            // so a.b = 1 followed by [a] fails too.
            if (sub->state != TomlTable::implicitState)
                return fail(tableDefined, last.offset), nullptr;
            sub->state = TomlTable::headerState;
            sub->pos = headerPos;
            // The value and its table both carry a position, so the two are moved to the header
            // together.
            v->pos = headerPos;
            return sub;
        }

        if (v == nullptr)
        {
            // The first [[x]] costs two items, one for the key and one for the element; each later
            // [[x]] costs one. An array written as a value is charged the same way.
            if (!countItem(last.offset))
                return nullptr;
            t->insert(last.text, TomlValue::fromTables({}, headerPos), last.pos);
            v = &t->entry(t->size() - 1).value;
        }
        auto* tables = v->asTables();
        // An array written as a value holds inline tables and cannot be extended by a header.
        // Looking at the last element is enough, because the two forms never share an array. An
        // empty [] is a plain array and fails the null test.
        if (tables == nullptr || (!tables->empty() && tables->back().state == TomlTable::inlineState))
            return fail(notAnOpenTable, last.offset), nullptr;
        if (tables->size() >= tomlLimits::maxArrayLength)
            return fail(arrayTooLong, last.offset), nullptr;
        if (!countItem(last.offset))
            return nullptr;
        TomlTable element;
        element.state = TomlTable::headerState;
        element.pos = headerPos;
        tables->push_back(std::move(element));
        return &tables->back();
    }

    // Places a value under a dotted key, creating the tables in between. The state of the starting
    // table is not checked, which is what lets an inline table fill itself although it is already
    // marked closed.
    bool insertDotted(TomlTable& into, const Key& key, TomlValue value)
    {
        TomlTable* t = &into;
        for (size_t i = 0; i + 1 < key.size(); ++i)
        {
            const KeyPart& part = key[i];
            TomlValue* v = t->find(part.text);
            if (v == nullptr)
            {
                t = insertTable(*t, part, TomlTable::dottedState, part.pos, part.offset);
                if (t == nullptr)
                    return false;
                continue;
            }
            auto* sub = v->asTable();
            if (sub == nullptr || sub->state == TomlTable::inlineState)
                return fail(notAnOpenTable, part.offset);
            // Dotted keys may not reach into a table that has its own header: [a.b], then [a],
            // then b.c = 1 fails at b.
            if (sub->state == TomlTable::headerState)
                return fail(tableDefined, part.offset);
            // A table so far known only from a path now counts as defined. After [a.b.c], [a] and
            // b.x = 1, a header [a.b] is refused.
            sub->state = TomlTable::dottedState;
            t = sub;
        }

        const KeyPart& last = key.back();
        if (const TomlValue* v = t->find(last.text))
        {
            const auto* sub = v->asTable();
            const auto* tables = v->asTables();
            // Chooses the error number for a key that exists. Repeating a = 1 gives keyDefined, as
            // does a clash with an inline table; a = 1 where a is already a section or dotted
            // table gives notAnOpenTable.
            const bool closed = (sub == nullptr && tables == nullptr)
                || (sub != nullptr && sub->state == TomlTable::inlineState)
                || (tables != nullptr
                    && (tables->empty() || tables->back().state == TomlTable::inlineState));
            return fail(closed ? keyDefined : notAnOpenTable, last.offset);
        }
        if (!countItem(last.offset))
            return false;
        t->insert(last.text, std::move(value), last.pos);
        return true;
    }

    //==========================================================================
    bool parseValue(TomlValue& out, size_t depth)
    {
        if (at('{'))
        {
            TomlTable t;
            if (!parseInlineTable(t, depth))
                return false;
            // Copied out first, because the table is moved from in the same call that needs its
            // position.
            const SourcePos p = t.pos;
            out = TomlValue::fromTable(std::move(t), p);
            return true;
        }
        if (at('['))
            return parseArray(out, depth);
        return parseScalar(out);
    }

    // Expects the cursor on the opening brace. Line breaks and comments are refused between the
    // parts, but a value may span lines itself, as a multi-line string or an array.
    bool parseInlineTable(TomlTable& t, size_t depth)
    {
        t.inlineForm = true;
        t.state = TomlTable::inlineState;
        t.pos = posAt(cur);
        ++cur;
        skipBlanks();
        if (at('}'))
        {
            ++cur;
            return true;
        }
        for (;;)
        {
            Key key;
            if (!parseKey(key, depth, true))
                return false;
            if (atLineBreakOrComment())
                return fail(inlineTableBroken, cur);
            if (!at('='))
                return fail(equalsExpected, cur);
            ++cur;
            skipBlanks();
            if (atLineBreakOrComment())
                return fail(inlineTableBroken, cur);
            TomlValue value;
            if (!parseValue(value, depth + key.size()) || !insertDotted(t, key, std::move(value)))
                return false;
            skipBlanks();
            if (atLineBreakOrComment())
                return fail(inlineTableBroken, cur);
            if (at(','))
            {
                ++cur;
                // Another key is required after a comma, so {a = 1,} fails with a missing key
                // part.
                continue;
            }
            if (at('}'))
            {
                ++cur;
                return true;
            }
            return fail(inlineSeparatorExpected, cur);
        }
    }

    // Reads an array of scalars or of inline tables; only one of the two lists is ever filled.
    // Line breaks, comments and one trailing comma are allowed.
    bool parseArray(TomlValue& out, size_t depth)
    {
        const SourcePos p = posAt(cur);
        ++cur;
        std::vector<TomlValue> values;
        std::vector<TomlTable> tables;
        skipArrayBlanks();
        if (at(']'))
        {
            ++cur;
            out = TomlValue::fromArray({}, p);
            return true;
        }
        for (;;)
        {
            const size_t element = cur;
            if (at('{'))
            {
                if (!values.empty())
                    return fail(arrayMixesKinds, element);
                // An element has no key to be counted by, so it is counted here, before its
                // contents.
                if (!countItem(element))
                    return false;
                TomlTable t;
                if (!parseInlineTable(t, depth))
                    return false;
                tables.push_back(std::move(t));
            }
            else if (at('['))
                return fail(badValueStart, element);
            else
            {
                if (!tables.empty())
                    return fail(arrayMixesKinds, element);
                TomlValue v;
                if (!parseScalar(v))
                    return false;
                if (!values.empty() && v.kind() != values.front().kind())
                    return fail(arrayMixesKinds, element);
                values.push_back(std::move(v));
            }

            skipArrayBlanks();
            if (atEnd())
                return fail(arrayNotClosed, cur);
            if (at(']'))
            {
                ++cur;
                break;
            }
            if (!at(','))
                return fail(arraySeparatorExpected, cur);
            ++cur;
            skipArrayBlanks();
            // A closing bracket here is the trailing comma case, handled before the length test so
            // that a full array may still end with a comma.
            if (at(']'))
            {
                ++cur;
                break;
            }
            if (atEnd())
                return fail(arrayNotClosed, cur);
            // Reached only when another element follows; the sum is the length because one list is
            // empty.
            if (values.size() + tables.size() >= tomlLimits::maxArrayLength)
                return fail(arrayTooLong, cur);
        }
        out = tables.empty() ? TomlValue::fromArray(std::move(values), p)
                             : TomlValue::fromTables(std::move(tables), p);
        return true;
    }

    //==========================================================================
    bool parseScalar(TomlValue& out)
    {
        if (atEnd())
            return fail(valueMissing, cur);
        const char c = s[cur];
        if (c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}')
            return fail(valueMissing, cur);
        const size_t start = cur;
        const SourcePos p = posAt(start);
        if (c == '"')
        {
            std::string text;
            if (!parseString(text, true))
                return false;
            out = TomlValue::fromString(std::move(text), p);
            return true;
        }
        if (!(c == '+' || c == '-' || isDigit(c) || c == 't' || c == 'f'))
            return fail(badValueStart, cur);

        // The token runs to the next blank, line break, comment sign, comma or closing bracket, so
        // 12abc is judged as a whole and rejected, not read as 12.
        size_t e = cur;
        while (e < end)
        {
            const char t = s[e];
            if (t == '\t' || t == ' ' || t == '\r' || t == '\n' || t == '#' || t == ',' || t == ']'
                || t == '}')
                break;
            ++e;
        }
        // A token cut by a bad byte is judged by that byte.
        if (e == end && prescanFound)
            return fail(prescanCode, end);
        const std::string_view token(s + start, e - start);
        cur = e;
        if (token == "true" || token == "false")
        {
            out = TomlValue::fromBoolean(token == "true", p);
            return true;
        }
        return parseNumber(token, start, p, out);
    }

    // Checks the shape first, then the number of fraction digits, then the range, so a malformed
    // number is never reported as too large.
    bool parseNumber(std::string_view t, size_t start, SourcePos p, TomlValue& out)
    {
        size_t i = 0;
        const bool negative = !t.empty() && t[0] == '-';
        if (!t.empty() && (t[0] == '+' || t[0] == '-'))
            ++i;

        // Digits with single underscores between them; returns the digit count.
        auto digits = [&](size_t& at, size_t& tenth) {
            size_t count = 0;
            tenth = 0;
            while (at < t.size())
            {
                if (isDigit(t[at]))
                {
                    // Remembers where the tenth digit stands, so that an overlong fraction is
                    // reported at the first digit too many; underscores are not counted.
                    if (++count == 10)
                        tenth = at;
                    ++at;
                }
                else if (t[at] == '_' && at > 0 && isDigit(t[at - 1]) && at + 1 < t.size()
                         && isDigit(t[at + 1]))
                    ++at;
                else
                    break;
            }
            return count;
        };

        const size_t intStart = i;
        size_t unused = 0;
        const size_t intDigits = digits(i, unused);
        // Leading zeros are refused: 0 and 0.5 pass, 01 and 0_1 do not.
        if (intDigits == 0 || (intDigits > 1 && t[intStart] == '0'))
            return fail(badNumber, start);
        size_t fracDigits = 0, tenth = 0;
        const bool hasFraction = i < t.size() && t[i] == '.';
        if (hasFraction)
        {
            ++i;
            fracDigits = digits(i, tenth);
            if (fracDigits == 0)
                return fail(badNumber, start);
        }
        if (i != t.size())
            return fail(badNumber, start);
        if (fracDigits > 9)
            return fail(tooManyFractionDigits, start + tenth);

        // The negative side of an integer reaches one further than the positive. A decimal is
        // limited by all its digits taken together: 9007199254.740992 is exactly 2^53 and passes,
        // one more in the last place fails.
        const uint64_t limit = hasFraction ? uint64_t(TomlDecimal::maxScaled)
                               : negative  ? uint64_t(1) << 63
                                           : (uint64_t(1) << 63) - 1;
        uint64_t magnitude = 0;
        for (char c : t)
        {
            // Sign, underscores and point are skipped, so 12.50 builds 1250 and, with two digits,
            // keeps its trailing zero.
            if (!isDigit(c))
                continue;
            const auto d = uint64_t(c - '0');
            // Tests magnitude * 10 + d > limit without computing it, which could overflow. For a
            // positive integer ending in 7 at the limit, (9223372036854775807 - 7) / 10 is
            // 922337203685477580 and passes; with a final 8 the quotient is one lower and it
            // fails.
            if (magnitude > (limit - d) / 10)
                return fail(hasFraction ? decimalRange : integerRange, start);
            magnitude = magnitude * 10 + d;
        }

        if (!hasFraction)
        {
            // Negating in unsigned arithmetic lets -9223372036854775808 through, whose magnitude
            // does not fit in int64_t.
            const int64_t v = negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
            out = TomlValue::fromInteger(v, p);
            return true;
        }
        TomlDecimal d;
        d.scaled = negative ? -int64_t(magnitude) : int64_t(magnitude);
        d.digits = uint8_t(fracDigits);
        // A scaled 0 has no sign, so -0.0 needs this mark to differ from 0.0.
        d.negativeZero = (negative && magnitude == 0) ? 1 : 0;
        out = TomlValue::fromDecimal(d, p);
        return true;
    }

    //==========================================================================
    // Value strings may be multi-line; key parts are one-line with a shorter limit.
    bool parseString(std::string& out, bool valueString)
    {
        const size_t limit = valueString ? tomlLimits::maxStringBytes : tomlLimits::maxKeyBytes;
        const int32_t tooLong = valueString ? stringTooLong : keyPartTooLong;

        // Adds bytes found at the given offset; a multi-byte addition from one source
        // offset is reported there.
        auto add = [&](const char* bytes, size_t n, size_t offset, bool fromSource) {
            if (out.size() + n > limit)
            {
                size_t over = offset;
                if (fromSource)
                {
                    // The first byte that no longer fits, moved back to the start of its character
                    // so that the position never falls inside a multi-byte sequence.
                    over = offset + (limit - out.size());
                    while (over > offset && ((unsigned char) s[over] & 0xC0) == 0x80)
                        --over;
                }
                return fail(tooLong, over);
            }
            out.append(bytes, n);
            return true;
        };

        // Key parts do not take this form: there, two quotes are a complete empty string.
        const bool multi = valueString && end - cur >= 3 && s[cur + 1] == '"' && s[cur + 2] == '"';
        if (multi)
        {
            cur += 3;
            // A line break right after the opening quotes is not part of the text, so the result
            // is ignored.
            lineBreak();
        }
        else
            ++cur;

        for (;;)
        {
            if (atEnd())
                return fail(stringNotClosed, cur);
            const size_t run = cur;
            while (cur < end && s[cur] != '"' && s[cur] != '\\' && s[cur] != '\n' && s[cur] != '\r')
                ++cur;
            if (cur > run)
            {
                if (!add(s + run, cur - run, run, true))
                    return false;
                continue;
            }

            const char c = s[cur];
            if (c == '\n' || c == '\r')
            {
                if (!multi)
                    return fail(stringNotClosed, cur);
                const size_t at = cur;
                if (!lineBreak())
                    return fail(loneCarriageReturn, cur);
                // Both kinds of line break are stored as a single line feed.
                if (!add("\n", 1, at, false))
                    return false;
                continue;
            }

            if (c == '"')
            {
                if (!multi)
                {
                    ++cur;
                    return true;
                }
                size_t quotes = 0;
                while (cur + quotes < end && s[cur + quotes] == '"')
                    ++quotes;
                if (quotes < 3)
                {
                    if (!add("\"\"", quotes, cur, false))
                        return false;
                    cur += quotes;
                    continue;
                }
                // The last three quotes of a run close the string and up to two before them are
                // text. Five quotes give two characters and the close; with seven, two are left
                // over for the caller to reject.
                const size_t kept = std::min<size_t>(quotes, 5) - 3;
                if (!add("\"\"", kept, cur, false))
                    return false;
                cur += kept + 3;
                return true;
            }

            // A backslash.
            const size_t backslash = cur;
            if (cur + 1 >= end)
                return fail(stringNotClosed, end);
            const char e = s[cur + 1];
            if (multi && (e == ' ' || e == '\t' || e == '\n' || e == '\r'))
            {
                size_t j = cur + 1;
                while (j < end && isBlank(s[j]))
                    ++j;
                // A backslash before blanks is valid only if a line break follows them; it then
                // swallows all blanks and line breaks up to the next text.
                if (j >= end || (s[j] != '\n' && s[j] != '\r'))
                    return fail(badEscape, cur + 1);
                while (j < end && (isBlank(s[j]) || s[j] == '\n' || s[j] == '\r'))
                    ++j;
                cur = j;
                continue;
            }
            // Zero can stand for "no simple escape" because none of these escapes produces a zero
            // byte.
            char simple = 0;
            switch (e)
            {
                case '"': simple = '"'; break;
                case '\\': simple = '\\'; break;
                case 'b': simple = '\b'; break;
                case 'f': simple = '\f'; break;
                case 'n': simple = '\n'; break;
                case 'r': simple = '\r'; break;
                case 't': simple = '\t'; break;
                default: break;
            }
            if (simple != 0)
            {
                if (!add(&simple, 1, backslash, false))
                    return false;
                cur += 2;
                continue;
            }
            if (e != 'u' && e != 'U')
                return fail(badEscape, cur + 1);
            const size_t count = e == 'u' ? 4 : 8;
            uint32_t cp = 0;
            for (size_t k = 0; k < count; ++k)
            {
                const size_t at = cur + 2 + k;
                const int h = at < end ? hexValue(s[at]) : -1;
                if (h < 0)
                    return fail(badUnicodeEscape, at);
                // Eight hex digits fill 32 bits exactly, so this cannot overflow before the range
                // test below.
                cp = cp * 16 + uint32_t(h);
            }
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                return fail(badUnicodeEscape, backslash);
            std::string encoded;
            appendUtf8(encoded, cp);
            if (!add(encoded.data(), encoded.size(), backslash, false))
                return false;
            cur += 2 + count;
        }
    }

    //==========================================================================
    const char* s;
    size_t len;
    // Moved by the parsing functions; it does not pass the cut.
    size_t cur = 0;
    // Where parsing stops: the length of the text, or the offset of the first bad byte after the
    // first pass.
    size_t end;

    bool prescanFound = false;
    int32_t prescanCode = 0;
    size_t prescanOffset = 0;

    bool failed = false;
    int32_t failCode = 0;
    size_t failOffset = 0;

    size_t items = 0;

    // The last position worked out by posAt, from which the next count continues.
    size_t countedOffset = 0;
    int32_t countedLine = 1;
    int32_t countedColumn = 1;
};

} // namespace

// Keys and strings are copied into the result, so the text may be released once this returns.
TomlParseResult parseToml(std::string_view text)
{
    return Reader(text).run();
}

} // namespace cabir
