#pragma once

// Decoding of a TOML table with diagnostics: every key that is read is marked used; the
// keys left over are reported as unknown when the reader finishes.

#include "cabir/Toml.h"

#include <string>
#include <string_view>
#include <vector>

namespace cabir
{

struct Diagnostic
{
    enum Code : int32_t { missing = 0, wrongKind = 1, notAccepted = 2, unknownKey = 3 };
    enum Level : int32_t { error = 0, warning = 1 };

    int32_t code = missing;
    int32_t level = error;
    std::string path;
    SourcePos pos;
};

class TableReader
{
public:
    TableReader(const TomlTable& table, std::vector<Diagnostic>& diagnostics, int32_t unknownKeyLevel,
                std::string path);

    // The value of the key, marked used; a missing key that is not optional is reported.
    const TomlValue* get(std::string_view key, bool optional);

    // A string copied into the target; another kind is reported and leaves the target.
    bool getString(std::string_view key, std::string& target, bool optional);
    bool getBoolean(std::string_view key, bool& target, bool optional = true);
    // An integer inside [low, high].
    bool getInteger(std::string_view key, int64_t& target, int64_t low, int64_t high, bool optional = true);
    // A decimal, or an integer of magnitude up to 2^53 / 10, inside [low, high].
    bool getNumber(std::string_view key, double& target, double low, double high, bool optional = true);
    // A table, or nullptr (a value of another kind is reported).
    const TomlTable* getTable(std::string_view key, bool optional = true);

    // Reports every key not read, once.
    void finish();

    // The dotted path of a key of this table, quoted where the key is not bare.
    std::string pathOf(std::string_view key) const;

    std::vector<Diagnostic>& diagnostics() const noexcept { return diags; }
    int32_t level() const noexcept { return unknownLevel; }

private:
    void report(int32_t code, std::string_view key, SourcePos pos);

    const TomlTable& table;
    std::vector<Diagnostic>& diags;
    int32_t unknownLevel;
    std::string path;
    std::vector<bool> used;
    bool finished = false;
};

} // namespace cabir
