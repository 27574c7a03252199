/*
 * Converts a cabinet record to TOML text and back. Writing collects the values in nested Builders
 * and hands the finished table to the TOML writer; reading parses the text, fills a fresh record
 * through nested TableReaders that report into one diagnostics list, and then settles the values
 * that need mapping. Both directions share the ranges and key names below, so a change there
 * affects both. Failure shows as an empty string when writing and as nullopt when reading.
 */
#include "cabir/CabText.h"

#include "cabir/TableReader.h"
#include "cabir/Toml.h"

#include <algorithm>
#include <cmath>

namespace cabir
{
namespace
{

// Indexed by the back number plus one, since -1 stands for "own": 0 is "closed" and 3 is "half".
constexpr const char* backTexts[] = { "own", "closed", "ported", "open", "half" };

// Load ranges; the writer clamps to the same ones so that what it writes always loads.
struct Range
{
    double low, high;
};
constexpr Range hornDbRange { -12, 0 };
constexpr Range blendRange { 0, 1 };
constexpr Range offsetRange { -1.5, 1.5 };
constexpr Range distanceRange { 0.001, 2 };
constexpr Range angleRange { 0, 90 };
constexpr Range shiftRange { -2, 2 };
constexpr Range highPassRange { 0, 2000 };
constexpr Range lowPassRange { 0, 24000 };
constexpr Range slopeRange { 6, 48 };
constexpr Range bellHzRange { 20, 20000 };
constexpr Range bellDbRange { -24, 24 };
constexpr Range bellQRange { 0.1, 20 };

// Indexed by bell number in both directions, so there must be a key for each bell in Eq.
const char* const bellKeys[] = { "bell1", "bell2", "bell3" };

// NaN stays NaN, so that the writer refuses it.
double clamped(double x, Range r) noexcept { return std::isnan(x) ? x : std::clamp(x, r.low, r.high); }

//==============================================================================
class Builder
{
public:
    TomlTable table;
    // Turns false when a whole-number field is NaN, and section() carries that up to the top
    // table.
    bool ok = true;

    void string(const char* key, const std::string& s) { table.insert(key, TomlValue::fromString(s)); }
    void boolean(const char* key, bool b) { table.insert(key, TomlValue::fromBoolean(b)); }
    void integer(const char* key, int64_t i) { table.insert(key, TomlValue::fromInteger(i)); }

    // Nearest integer (halves away from zero) inside the range.
    void roundedInteger(const char* key, double x, Range r)
    {
        // Clamping lets NaN through, and converting NaN to an integer is undefined, so the key is
        // left out and the whole build marked as failed.
        if (std::isnan(x))
        {
            ok = false;
            return;
        }
        // Clamping first also keeps infinities and huge values convertible. In the horn range,
        // -7.5 becomes -8 and 99 becomes 0.
        integer(key, int64_t(std::round(std::clamp(x, r.low, r.high))));
    }

    void decimal(const char* key, double x, Range r, int digits)
    {
        table.insert(key, TomlValue::fromDecimal(decimalFrom(clamped(x, r), digits)));
    }

    void section(const char* key, Builder&& sub)
    {
        ok = ok && sub.ok;
        table.insert(key, TomlValue::fromTable(std::move(sub.table)));
    }
};

// The time shift belongs to the pair but is stored with microphone b; a null pointer leaves the
// key out.
Builder micTable(const Mic& m, const double* shift)
{
    Builder b;
    b.boolean("on", m.on);
    if (!m.model.empty())
        b.string("model", m.model);
    b.decimal("x", m.x, offsetRange, 3);
    b.decimal("y", m.y, offsetRange, 3);
    b.decimal("distance", m.distance, distanceRange, 3);
    b.decimal("angle", m.angle, angleRange, 1);
    if (shift != nullptr)
        b.decimal("shift", *shift, shiftRange, 3);
    return b;
}

Builder eqTable(const Eq& eq)
{
    Builder b;
    b.boolean("on", eq.on);
    b.roundedInteger("high_pass", eq.high_pass, highPassRange);
    b.roundedInteger("low_pass", eq.low_pass, lowPassRange);
    // Slopes are written as they are, only clamped and rounded, and reading snaps them to a step:
    // 20 is written as 20 and comes back as 24.
    b.roundedInteger("high_pass_slope", eq.high_pass_slope, slopeRange);
    b.roundedInteger("low_pass_slope", eq.low_pass_slope, slopeRange);
    for (size_t i = 0; i < eq.bells.size(); ++i)
    {
        Builder bell;
        bell.roundedInteger("hz", eq.bells[i].hz, bellHzRange);
        bell.decimal("db", eq.bells[i].db, bellDbRange, 1);
        bell.decimal("q", eq.bells[i].q, bellQRange, 2);
        b.section(bellKeys[i], std::move(bell));
    }
    return b;
}

//==============================================================================
void readMic(TableReader& parent, const char* key, Mic& mic, double* shift)
{
    const TomlTable* t = parent.getTable(key);
    // Without the table the microphone, and the shift if given, keep the values the caller passed
    // in.
    if (t == nullptr)
        return;
    // Handing on the parent's diagnostics lets cabFromText see errors from nested tables in its
    // single check.
    TableReader r(*t, parent.diagnostics(), parent.level(), parent.pathOf(key));
    r.getBoolean("on", mic.on);
    r.getString("model", mic.model, true);
    r.getNumber("x", mic.x, offsetRange.low, offsetRange.high);
    r.getNumber("y", mic.y, offsetRange.low, offsetRange.high);
    r.getNumber("distance", mic.distance, distanceRange.low, distanceRange.high);
    r.getNumber("angle", mic.angle, angleRange.low, angleRange.high);
    if (shift != nullptr)
        r.getNumber("shift", *shift, shiftRange.low, shiftRange.high);
    r.finish();
}

// Slopes go to separate integers because the caller still has to quantise them; without the table
// they keep the caller's starting values.
void readEq(TableReader& parent, Eq& eq, int64_t& highSlope, int64_t& lowSlope)
{
    const TomlTable* t = parent.getTable("eq");
    if (t == nullptr)
        return;
    TableReader r(*t, parent.diagnostics(), parent.level(), parent.pathOf("eq"));
    r.getBoolean("on", eq.on);
    r.getNumber("high_pass", eq.high_pass, highPassRange.low, highPassRange.high);
    r.getNumber("low_pass", eq.low_pass, lowPassRange.low, lowPassRange.high);
    r.getInteger("high_pass_slope", highSlope, int64_t(slopeRange.low), int64_t(slopeRange.high));
    r.getInteger("low_pass_slope", lowSlope, int64_t(slopeRange.low), int64_t(slopeRange.high));
    for (size_t i = 0; i < eq.bells.size(); ++i)
    {
        const TomlTable* bt = r.getTable(bellKeys[i]);
        if (bt == nullptr)
            continue;
        TableReader br(*bt, r.diagnostics(), r.level(), r.pathOf(bellKeys[i]));
        Bell& bell = eq.bells[i];
        br.getNumber("hz", bell.hz, bellHzRange.low, bellHzRange.high);
        br.getNumber("db", bell.db, bellDbRange.low, bellDbRange.high);
        br.getNumber("q", bell.q, bellQRange.low, bellQRange.high);
        br.finish();
    }
    r.finish();
}

// The filter slopes the synthesiser builds: 6, 12, 24 or 48 dB per octave.
int32_t quantisedSlope(int64_t s) noexcept
{
    // The limits are the midpoints between neighbouring slopes, and a tie goes to the steeper one:
    // 8 gives 6, 9 gives 12.
    return s < 9 ? 6 : s < 18 ? 12 : s < 36 ? 24 : 48;
}

} // namespace

const char* backText(int32_t back) noexcept
{
    // Numbers outside -1 to 3 take the nearest end, so 7 gives "half".
    return backTexts[std::clamp(back, -1, 3) + 1];
}

std::string cabToText(const Cab& cab)
{
    Builder top;
    top.integer("cabir", 1);
    top.string("box", cab.box);
    top.string("back", backText(cab.back));
    // Empty texts and a false wall are left out, which keeps plain records short; the reader then
    // leaves those fields as a fresh Cab has them.
    if (!cab.speaker.empty())
        top.string("speaker", cab.speaker);
    if (cab.wall)
        top.boolean("wall", true);
    if (!cab.cone.empty())
        top.string("cone", cab.cone);
    if (!cab.room.empty())
        top.string("room", cab.room);
    top.boolean("horn", cab.horn);
    top.roundedInteger("horn_db", cab.horn_db, hornDbRange);
    top.decimal("blend", cab.blend, blendRange, 3);
    top.boolean("align", cab.align);
    top.boolean("invert", cab.invert);

    Builder mic;
    mic.section("a", micTable(cab.micA, nullptr));
    mic.section("b", micTable(cab.micB, &cab.shift));
    top.section("mic", std::move(mic));
    // An equaliser equal to the default is not written.
    if (!(cab.eq == Eq {}))
        top.section("eq", eqTable(cab.eq));

    // Checked before writing, because a NaN field is simply absent from the table and the writer
    // could not notice it.
    if (!top.ok)
        return {};
    auto text = writeToml(top.table);
    if (!text)
        return {};
    // The writer heads the mic sections with an empty "[mic]"; the format leaves it out.
    static constexpr std::string_view emptyMic = "[mic]\n\n";
    // The search includes the "[mic.a]" header to match only an empty section, but just the first
    // seven characters are erased, so that header stays.
    if (const auto at = text->find("[mic]\n\n[mic.a]"); at != std::string::npos)
        text->erase(at, emptyMic.size());
    return std::move(*text);
}

std::optional<Cab> cabFromText(std::string_view text)
{
    auto parsed = parseToml(text);
    if (!parsed.ok())
        return std::nullopt;

    Cab cab;
    std::string back = "own";
    // These are used when the keys are absent: horn level 0 and slopes of 12, whatever a fresh Cab
    // holds.
    int64_t cabir = 0, hornLevel = 0, highSlope = 12, lowSlope = 12;
    std::vector<Diagnostic> diagnostics;
    TableReader r(*parsed.table, diagnostics, Diagnostic::warning, "");
    // The range 1 to 1 admits only the number that cabToText writes.
    r.getInteger("cabir", cabir, 1, 1, false);
    r.getString("box", cab.box, false);
    r.getString("back", back, true);
    r.getString("speaker", cab.speaker, true);
    r.getBoolean("wall", cab.wall);
    r.getString("cone", cab.cone, true);
    r.getString("room", cab.room, true);
    r.getBoolean("horn", cab.horn);
    r.getInteger("horn_db", hornLevel, int64_t(hornDbRange.low), int64_t(hornDbRange.high));
    r.getNumber("blend", cab.blend, blendRange.low, blendRange.high);
    r.getBoolean("align", cab.align);
    r.getBoolean("invert", cab.invert);
    if (const TomlTable* mic = r.getTable("mic"))
    {
        TableReader m(*mic, diagnostics, r.level(), r.pathOf("mic"));
        readMic(m, "a", cab.micA, nullptr);
        readMic(m, "b", cab.micB, &cab.shift);
        m.finish();
    }
    readEq(r, cab.eq, highSlope, lowSlope);
    r.finish();

    // Only errors reject the text. Warnings are dropped with the local list.
    for (const auto& d : diagnostics)
        if (d.level == Diagnostic::error)
            return std::nullopt;
    // A box key can be present and still hold an empty text, so this needs its own check.
    if (cab.box.empty())
        return std::nullopt;

    // "own" and any unknown text match none of the four names and stay -1; "open" sits at index 3
    // and gives 2.
    cab.back = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (back == backTexts[i + 1])
            cab.back = i;
    cab.horn_db = double(hornLevel);
    cab.eq.high_pass_slope = quantisedSlope(highSlope);
    cab.eq.low_pass_slope = quantisedSlope(lowSlope);
    return cab;
}

} // namespace cabir
