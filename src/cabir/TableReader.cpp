/*
 * Reads typed values out of one parsed table and appends a diagnostic with a dotted path for each
 * one that is absent, of the wrong kind or out of range. The typed getters go through get, which
 * ticks the entry off in a list of flags parallel to the table's entries. finish turns the flags
 * still unset into unknown-key diagnostics, so it belongs after the last read.
 */
#include "cabir/TableReader.h"

namespace cabir
{

// The table and the diagnostics are held by reference and must outlive the reader. The flags are
// sized here, so the table must not gain entries while it is being read.
TableReader::TableReader(const TomlTable& t, std::vector<Diagnostic>& d, int32_t level, std::string p)
    : table(t), diags(d), unknownLevel(level), path(std::move(p)), used(t.size(), false)
{
}

std::string TableReader::pathOf(std::string_view key) const
{
    std::string out = path;
    if (!out.empty())
        out.push_back('.');
    // The key is quoted where needed, so a dot inside it cannot pass for a separator: key "a.b"
    // under path x gives x."a.b".
    out += tomlKeyText(key);
    return out;
}

void TableReader::report(int32_t code, std::string_view key, SourcePos pos)
{
    diags.push_back({ code, Diagnostic::error, pathOf(key), pos });
}

const TomlValue* TableReader::get(std::string_view key, bool optional)
{
    const int64_t i = table.indexOf(key);
    if (i < 0)
    {
        if (!optional)
            report(Diagnostic::missing, key, table.pos);
        return nullptr;
    }
    // Marked before the getters check the kind or range, so a rejected value gets its own
    // diagnostic and is not reported again as unknown.
    used[size_t(i)] = true;
    return &table.entry(size_t(i)).value;
}

bool TableReader::getString(std::string_view key, std::string& target, bool optional)
{
    const TomlValue* v = get(key, optional);
    if (v == nullptr)
        return false;
    const std::string* s = v->asString();
    if (s == nullptr)
    {
        report(Diagnostic::wrongKind, key, v->pos);
        return false;
    }
    target = *s;
    return true;
}

bool TableReader::getBoolean(std::string_view key, bool& target, bool optional)
{
    const TomlValue* v = get(key, optional);
    if (v == nullptr)
        return false;
    const bool* b = v->asBoolean();
    if (b == nullptr)
    {
        report(Diagnostic::wrongKind, key, v->pos);
        return false;
    }
    target = *b;
    return true;
}

bool TableReader::getInteger(std::string_view key, int64_t& target, int64_t low, int64_t high, bool optional)
{
    const TomlValue* v = get(key, optional);
    if (v == nullptr)
        return false;
    const int64_t* i = v->asInteger();
    if (i == nullptr)
    {
        report(Diagnostic::wrongKind, key, v->pos);
        return false;
    }
    if (*i < low || *i > high)
    {
        report(Diagnostic::notAccepted, key, v->pos);
        return false;
    }
    target = *i;
    return true;
}

bool TableReader::getNumber(std::string_view key, double& target, double low, double high, bool optional)
{
    const TomlValue* v = get(key, optional);
    if (v == nullptr)
        return false;
    TomlDecimal d;
    if (const TomlDecimal* dec = v->asDecimal())
        d = *dec;
    else if (const int64_t* i = v->asInteger())
    {
        // Taken as the integer with one decimal, so it must stay within the decimal range.
        constexpr int64_t maxInteger = TomlDecimal::maxScaled / 10;
        // The integer 5 becomes { 50, 1, 0 }, which is 50 / 10 = 5.0. Testing the magnitude first
        // also keeps the multiplication by 10 from overflowing.
        if (*i >= -maxInteger && *i <= maxInteger)
            d = { *i * 10, 1, 0 };
    }
    else
    {
        report(Diagnostic::wrongKind, key, v->pos);
        return false;
    }
    if (!d.isValid())
    {
        report(Diagnostic::notAccepted, key, v->pos);
        return false;
    }
    const double x = d.toDouble();
    // Both ends of the range are accepted, and the target keeps its previous value on each failing
    // path.
    if (x < low || x > high)
    {
        report(Diagnostic::notAccepted, key, v->pos);
        return false;
    }
    target = x;
    return true;
}

const TomlTable* TableReader::getTable(std::string_view key, bool optional)
{
    const TomlValue* v = get(key, optional);
    if (v == nullptr)
        return nullptr;
    const TomlTable* t = v->asTable();
    if (t == nullptr)
        report(Diagnostic::wrongKind, key, v->pos);
    return t;
}

void TableReader::finish()
{
    if (finished)
        return;
    // Set before the loop so that a second call adds no duplicates. Unknown keys take the level
    // given at construction, while report uses the error level.
    finished = true;
    for (size_t i = 0; i < table.size(); ++i)
        if (!used[i])
            diags.push_back({ Diagnostic::unknownKey, unknownLevel, pathOf(table.entry(i).key),
                              table.entry(i).keyPos });
}

} // namespace cabir
