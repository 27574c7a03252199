// The `rig.json` reader. A rule that rejects the file throws Rejected inside; the JSON library's
// own parse and type errors reject it as well, so that the reader itself never throws.

#include "modelfiles/Dodi.h"
#include "rigplayer/RigRecords.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel::rigplayer
{
namespace
{
using json = nlohmann::json;

// Carries no reason: the catch-all in parseRigDescription() turns it into an empty, unaccepted
// description.
struct Rejected
{
};

[[noreturn]] void reject() { throw Rejected {}; }

// Strict: a missing key gives the fallback, but a present value that is not a string, null
// included, makes value() throw and so rejects the whole file.
std::string text (const json& j, const char* key, const char* fallback = "")
{
    return j.value (key, std::string (fallback));
}

// As strict as text(): a string or null under the key rejects the file. testedNumber() is the
// lenient counterpart.
double number (const json& j, const char* key, double fallback)
{
    return j.value (key, fallback);
}

bool flag (const json& j, const char* key, bool fallback)
{
    return j.value (key, fallback);
}

// An integer key takes any number and truncates it; out-of-range values are held at the ends.
int integer (const json& j, const char* key, int fallback)
{
    const auto it = j.find (key);
    if (it == j.end())
        return fallback;
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    // Must come before the next test, which is true for unsigned values too: a number above the
    // int64_t range would turn negative there instead of being held at the upper end.
    if (it->is_number_unsigned())
        return static_cast<int> (std::min<uint64_t> (it->get<uint64_t>(), hi));
    if (it->is_number_integer())
        return static_cast<int> (std::clamp<int64_t> (it->get<int64_t>(), lo, hi));
    if (it->is_number_float())
    {
        // Truncation goes towards zero: 2.9 becomes 2 and -2.9 becomes -2. The clamp has to
        // precede the cast, since casting a double outside the int range is undefined.
        const double v = std::trunc (it->get<double>());
        if (std::isnan (v))
            return fallback;
        return static_cast<int> (std::clamp (v, static_cast<double> (lo), static_cast<double> (hi)));
    }
    // The key is there but holds no number; null counts as that too.
    reject();
}

// Lenient: a value of the wrong type reads as absent, so the caller chooses between a default and
// dropping the item.
std::optional<double> testedNumber (const json& j, const char* key)
{
    const auto it = j.find (key);
    if (it == j.end() || ! it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<double> positiveFinite (const json& j, const char* key)
{
    const auto v = testedNumber (j, key);
    if (! v || ! std::isfinite (*v) || *v <= 0.0)
        return std::nullopt;
    return v;
}

// A JSON integer (not a number with a fraction) inside [lo, hi].
std::optional<int> integerIn (const json& j, const char* key, int64_t lo, int64_t hi)
{
    // 3.0 is refused as well, since JSON text with a decimal point is parsed as a floating-point
    // value. The result is cast to int, so the bounds a caller passes must fit one.
    const auto it = j.find (key);
    if (it == j.end() || ! it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned())
    {
        const auto v = it->get<uint64_t>();
        // Compared as unsigned, so that a huge value cannot wrap into the range; the signs of hi
        // and lo are tested first because a negative bound would turn into a huge one.
        if (hi < 0 || v > static_cast<uint64_t> (hi) || (lo > 0 && v < static_cast<uint64_t> (lo)))
            return std::nullopt;
        return static_cast<int> (v);
    }
    const auto v = it->get<int64_t>();
    if (v < lo || v > hi)
        return std::nullopt;
    return static_cast<int> (v);
}

// The pointer leads into j and lives no longer than the document. A missing key and a value of
// another type look the same to the caller.
const json* objectAt (const json& j, const char* key)
{
    const auto it = j.find (key);
    return it != j.end() && it->is_object() ? &*it : nullptr;
}

const json* arrayAt (const json& j, const char* key)
{
    const auto it = j.find (key);
    return it != j.end() && it->is_array() ? &*it : nullptr;
}

std::string compactText (const json& v)
{
    // One line without indentation. With the replace handler, invalid UTF-8 is substituted instead
    // of raising an exception.
    return v.dump (-1, ' ', false, json::error_handler_t::replace);
}

// Flattens all values to text: {"gain": 5, "bright": true, "mode": null} gives gain "5" and bright
// "true", and no entry for mode. Nested objects and arrays are kept as their JSON text.
Settings mapOf (const json& object)
{
    Settings out;
    for (auto it = object.begin(); it != object.end(); ++it)
    {
        if (it->is_null())
            continue;
        out[it.key()] = it->is_string() ? it->get<std::string>() : compactText (*it);
    }
    return out;
}

Settings mapAt (const json& j, const char* key)
{
    const auto* o = objectAt (j, key);
    return o != nullptr ? mapOf (*o) : Settings {};
}

// Items that are not strings are skipped, so the result can be shorter than the array and later
// items move up.
std::vector<std::string> stringsAt (const json& j, const char* key)
{
    std::vector<std::string> out;
    if (const auto* a = arrayAt (j, key))
        for (const auto& v : *a)
            if (v.is_string())
                out.push_back (v.get<std::string>());
    return out;
}

// Skips what is not a number. For the "db" curve of a tone position the shortened list then fails
// the length check in readTone().
std::vector<double> numbersAt (const json& j, const char* key)
{
    std::vector<double> out;
    if (const auto* a = arrayAt (j, key))
        for (const auto& v : *a)
            if (v.is_number())
                out.push_back (v.get<double>());
    return out;
}

// The test is on the exact lower-case prefix; any other address becomes an empty string and does
// not reject the file.
std::string httpsOnly (std::string url)
{
    return url.rfind ("https://", 0) == 0 ? url : std::string {};
}

// Exactly two numbers.
std::optional<std::array<double, 2>> pairAt (const json& j, const char* key)
{
    const auto* a = arrayAt (j, key);
    if (a == nullptr || a->size() != 2 || ! (*a)[0].is_number() || ! (*a)[1].is_number())
        return std::nullopt;
    return std::array<double, 2> { (*a)[0].get<double>(), (*a)[1].get<double>() };
}

std::optional<EqType> eqTypeAt (const json& j)
{
    const auto it = j.find ("type");
    if (it == j.end() || ! it->is_string())
        return std::nullopt;
    return eqTypeOf (it->get<std::string>());
}

// When "trusted" or "grid" is missing, its fields keep the values the frame came with. Inside a
// present object each missing key gets the fallback given here; a grid without "points" has 0
// points, which makes readTone() skip decibel curves.
void readFrame (const json& j, ResponseFrame& frame)
{
    if (const auto* t = objectAt (j, "trusted"))
    {
        frame.loHz = number (*t, "lo_hz", 0.0);
        frame.hiHz = number (*t, "hi_hz", 0.0);
        frame.loIndex = integer (*t, "lo_index", 0);
        frame.hiIndex = integer (*t, "hi_index", 0);
        frame.spanDb = number (*t, "span_db", 0.0);
        frame.levels = integer (*t, "levels", 0);
    }
    if (const auto* g = objectAt (j, "grid"))
    {
        frame.fLo = number (*g, "f_lo", 20.0);
        frame.fHi = number (*g, "f_hi", 20000.0);
        frame.points = integer (*g, "points", 0);
    }
}

FilterBlock readFilter (const json* f)
{
    if (f == nullptr)
        return {};
    FilterBlock block;
    block.hz = number (*f, "hz", 0.0);
    block.dbPerOct = integer (*f, "db_per_oct", 0);
    block.placement = text (*f, "placement", "post");
    // Unusable numbers switch the filter off instead of rejecting the file. The slope was
    // truncated before this test, so 0.5 dB per octave counts as 0 and gives an empty block.
    if (! std::isfinite (block.hz) || block.hz <= 0.0 || block.dbPerOct <= 0)
        return {};
    return block;
}

// All or nothing: the lag and a polarity of -1 or 1 are required, and one bad allpass corner
// discards the whole match. The capture itself is kept without it.
std::optional<StoredCleanMatch> readCleanMatch (const json* c)
{
    if (c == nullptr)
        return std::nullopt;
    const auto lag = integerIn (*c, "lag_samples", 0, 48000);
    const auto polarity = integerIn (*c, "polarity", -1, 1);
    if (! lag || ! polarity || *polarity == 0)
        return std::nullopt;
    StoredCleanMatch match { *lag, *polarity, {} };
    if (c->contains ("allpass_hz"))
    {
        const auto* corners = arrayAt (*c, "allpass_hz");
        // At most two corners, as many as ModelAlignTable has coefficients per model. An empty
        // array is accepted and gives no corners.
        if (corners == nullptr || corners->size() > 2)
            return std::nullopt;
        for (const auto& v : *corners)
        {
            if (! v.is_number() || ! std::isfinite (v.get<double>()) || v.get<double>() < 1.0)
                return std::nullopt;
            match.allpassHz.push_back (v.get<double>());
        }
    }
    return match;
}

std::optional<CaptureFile> readCapture (const json& f)
{
    CaptureFile capture;
    capture.file = text (f, "file");
    // The name must stay a plain one inside the pack. A missing or unsuitable name drops this
    // capture alone, whereas a "file" that is not a string has already thrown in text().
    if (capture.file.empty() || ! isPlainPackName (capture.file))
        return std::nullopt;
    capture.settings = mapAt (f, "settings");
    capture.inputDb = testedNumber (f, "input_db").value_or (0.0);
    capture.outputDb = testedNumber (f, "output_db").value_or (0.0);
    // Out-of-range lags are left unset, not clamped: 50000 gives no value rather than 48000.
    capture.lagSamples = integerIn (f, "lag_samples", -48000, 48000);
    capture.inputLagSamples = integerIn (f, "input_lag_samples", -48000, 48000);
    capture.polarity = integerIn (f, "polarity", -1, 1);
    // 0 lies inside the accepted range but is no polarity. An unset optional does not compare
    // equal to 0, so it passes by unchanged.
    if (capture.polarity == 0)
        capture.polarity.reset();
    capture.cleanMatch = readCleanMatch (objectAt (f, "clean_match"));
    capture.epochs = integerIn (f, "epochs", 0, std::numeric_limits<int32_t>::max());
    if (const auto esr = testedNumber (f, "esr"); esr && std::isfinite (*esr) && *esr >= 0.0)
        capture.esr = esr;
    return capture;
}

std::optional<RigControl> readControl (const json& c)
{
    RigControl control;
    control.name = text (c, "name");
    control.role = controlRoleOf (text (c, "role", "generic"));
    if (const auto* values = arrayAt (c, "values"))
        for (const auto& v : *values)
            if (! v.is_null())
                control.values.push_back (v.is_string() ? v.get<std::string>() : compactText (v));
    control.labels = stringsAt (c, "labels");
    control.sweep = integer (c, "sweep", 0);
    // A control without a name or without values cannot select anything and is dropped; the rest
    // of the stage is still read.
    if (control.name.empty() || control.values.empty())
        return std::nullopt;
    return control;
}

// A fixed band of a sections position.
std::optional<EqBand> readBand (const json& b)
{
    EqBand band;
    const auto type = eqTypeAt (b);
    const auto hz = positiveFinite (b, "hz");
    const auto q = positiveFinite (b, "q");
    if (! type || ! hz || ! q)
        return std::nullopt;
    band.type = *type;
    band.hz = *hz;
    band.q = *q;
    // The gain is optional, but once the key is present it must be a finite number, or the band is
    // refused. The pivot below follows the same pattern, is read for tilt bands only, and is
    // clamped: 1.3 becomes 1.
    if (b.contains ("gain_db"))
    {
        const auto gain = testedNumber (b, "gain_db");
        if (! gain || ! std::isfinite (*gain))
            return std::nullopt;
        band.gainDb = *gain;
    }
    if (band.type == EqType::Tilt && b.contains ("pivot"))
    {
        const auto pivot = testedNumber (b, "pivot");
        if (! pivot || std::isnan (*pivot))
            return std::nullopt;
        band.pivot = std::clamp (*pivot, 0.0, 1.0);
    }
    return band;
}

// A knob-driven section of a swept tone control.
std::optional<ToneSection> readSection (const json& s)
{
    ToneSection section;
    const auto type = eqTypeAt (s);
    const auto hz = positiveFinite (s, "hz");
    const auto q = positiveFinite (s, "q");
    const auto range = pairAt (s, "range_db");
    if (! type || ! hz || ! q || ! range)
        return std::nullopt;
    section.type = *type;
    section.hz = *hz;
    section.q = *q;
    section.rangeDb = *range;
    if (section.type == EqType::Tilt && s.contains ("pivot"))
    {
        const auto pivot = testedNumber (s, "pivot");
        if (! pivot)
            return std::nullopt;
        section.pivot = *pivot;
    }
    // An end equal to the nominal value is stored as 0: no change towards that end.
    const auto ends = [&] (const char* key, double nominal, std::array<double, 2>& out) {
        // An absent key succeeds and leaves out untouched. With a nominal 800 Hz, "hz_at": [400,
        // 800] is stored as 400 and 0. The comparison is exact, so 800.1 would be stored as a real
        // end value.
        if (! s.contains (key))
            return true;
        const auto pair = pairAt (s, key);
        if (! pair || ! ((*pair)[0] > 0.0) || ! ((*pair)[1] > 0.0) || ! std::isfinite ((*pair)[0]) || ! std::isfinite ((*pair)[1]))
            return false;
        for (int i = 0; i < 2; ++i)
            out[(size_t) i] = (*pair)[(size_t) i] == nominal ? 0.0 : (*pair)[(size_t) i];
        return true;
    };
    if (! ends ("hz_at", section.hz, section.hzAt) || ! ends ("q_at", section.q, section.qAt))
        return std::nullopt;
    section.hzBy = text (s, "hz_by");
    return section;
}

// What the reference checks of a stage need to know of every named tone control met.
struct ToneName
{
    std::string name;
    bool hzPositional = false;
    bool hasQ = false;
};

// One swept section whose frequency is driven by the control of this name. hasQAt records that the
// section already varies its own q, which then must not come from the control as well.
struct HzByReference
{
    std::string name;
    bool hasQAt = false;
};

enum class PositionKind { None, Hz, Db, Sections };

// Tests the presence of a key, not its type. The order of the tests does not matter to readTone(),
// which has already rejected a position with more than one of these keys.
PositionKind kindOf (const json& p)
{
    if (p.contains ("hz")) return PositionKind::Hz;
    if (p.contains ("db")) return PositionKind::Db;
    if (p.contains ("sections")) return PositionKind::Sections;
    return PositionKind::None;
}

// Keeps beside the control the one fact checkHzReferences() needs to decide whether it may stay in
// the list on its own.
struct ReadTone
{
    ToneControl control;
    bool hzPositional = false;
};

// Fails in two ways: reject() throws and ends the reading of the whole file, while nullopt drops
// just this control. The structure of the positions is checked in passes of its own before any of
// them is built, so a contradiction rejects the file even where a bad value would merely have
// dropped the control. Names and references are appended even for a control dropped later, because
// checkHzReferences() counts them all.
std::optional<ReadTone> readTone (const json& t, std::vector<ToneName>& names, std::vector<HzByReference>& references)
{
    ToneControl tone;
    tone.name = text (t, "name");
    tone.sweep = integer (t, "sweep", 0);
    tone.placement = text (t, "placement", "post");
    tone.reference = text (t, "reference");
    tone.defaultValue = text (t, "default");
    tone.operatingPoint = mapAt (t, "operating_point");
    readFrame (t, tone);

    if (t.contains ("positions") && t.contains ("sections"))
        reject();

    const auto* positions = arrayAt (t, "positions");
    auto kind = PositionKind::None;
    bool anyQ = false;
    if (positions != nullptr)
    {
        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            // At most one of the three keys per position; the bools are added up as integers.
            if (int (p.contains ("sections")) + int (p.contains ("db")) + int (p.contains ("hz")) > 1)
                reject();
            if (const auto* bands = arrayAt (p, "sections"))
                for (const auto& b : *bands)
                    if (b.is_object() && (b.contains ("range_db") || b.contains ("hz_at") || b.contains ("q_at") || b.contains ("hz_by")))
                        reject();
            const auto k = kindOf (p);
            // Positions of different kinds must not mix. One with none of the three keys neither
            // sets the kind nor contradicts it.
            if (k != PositionKind::None && kind != PositionKind::None && k != kind)
                reject();
            if (k != PositionKind::None)
                kind = k;
            // A single position with a q makes a valid q compulsory for all positions of an hz
            // control, as tested further down.
            anyQ = anyQ || p.contains ("q");
        }
    }
    const bool hzPositional = kind == PositionKind::Hz;

    // Recorded before anything can drop the control, so that a reference to it is still counted as
    // resolved.
    if (! tone.name.empty())
        names.push_back ({ tone.name, hzPositional, anyQ });

    if (hzPositional && ! tone.name.empty())
    {
        std::vector<std::string> seen;
        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            const auto value = text (p, "value");
            if (value.empty())
                continue;
            // Values identify the positions of an hz control, so a repeated one would be
            // ambiguous. Empty values are skipped here, and their positions are not stored later.
            if (std::find (seen.begin(), seen.end(), value) != seen.end())
                reject();
            seen.push_back (value);
        }
        tone.placement = "post";
        // Assigns through the base class, which resets only the grid and range fields read by
        // readFrame() and leaves the name, sweep and reference in place. An hz control has no
        // decibel curve for them to describe.
        static_cast<ResponseFrame&> (tone) = ResponseFrame {};
    }

    if (positions != nullptr)
    {
        for (const auto& p : *positions)
            if (p.is_object() && p.contains ("norm") != (tone.sweep > 0))
                reject();
        if (kind == PositionKind::Sections && tone.sweep > 0)
            reject();
    }

    bool failed = false;
    // Decibel curves are read only when the grid has points. Otherwise no position is stored, and
    // the control is dropped by the final check below.
    if (positions != nullptr && (kind == PositionKind::Hz || kind == PositionKind::Sections || tone.points > 0))
    {
        bool havePrevious = false;
        double previousNorm = 0.0;
        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            TonePosition position;
            position.value = text (p, "value");
            position.label = text (p, "label");
            if (kind == PositionKind::Hz)
            {
                const auto hz = positiveFinite (p, "hz");
                const auto q = positiveFinite (p, "q");
                if (! hz || (anyQ && ! q))
                {
                    failed = true;
                    break;
                }
                position.hz = *hz;
                position.q = q.value_or (0.0);
                if (tone.sweep > 0)
                {
                    const auto norm = testedNumber (p, "norm");
                    // Norms must lie in 0 to 1 and rise strictly: 0, 0.5, 0.5 fails at the third.
                    // The negated comparisons also refuse NaN.
                    if (! norm || ! (*norm >= 0.0 && *norm <= 1.0) || (havePrevious && ! (*norm > previousNorm)))
                    {
                        failed = true;
                        break;
                    }
                    position.norm = *norm;
                }
                // A position without a value was checked like the others but is not stored, and
                // its norm does not count as the previous one.
                if (! position.value.empty())
                {
                    havePrevious = true;
                    previousNorm = position.norm;
                    tone.positions.push_back (std::move (position));
                }
            }
            else if (kind == PositionKind::Sections)
            {
                const auto* bands = arrayAt (p, "sections");
                if (bands == nullptr)
                {
                    failed = true;
                    break;
                }
                for (const auto& b : *bands)
                {
                    const auto band = b.is_object() ? readBand (b) : std::nullopt;
                    if (! band)
                    {
                        failed = true;
                        break;
                    }
                    position.bands.push_back (*band);
                }
                // The break above leaves only the loop over the bands; this one leaves the loop
                // over the positions.
                if (failed)
                    break;
                if (! position.value.empty())
                    tone.positions.push_back (std::move (position));
            }
            else
            {
                if (tone.sweep > 0)
                    position.norm = number (p, "norm", 0.0);
                position.levelDb = number (p, "level_db", 0.0);
                position.db = numbersAt (p, "db");
                // A curve must have exactly one number per grid point. With 48 points, a list of
                // 47 loses this position alone and the control can still be kept.
                if (! position.value.empty() && position.db.size() == static_cast<size_t> (std::max (0, tone.points)))
                    tone.positions.push_back (std::move (position));
            }
        }
    }

    if (const auto* sections = arrayAt (t, "sections"))
    {
        // References are collected from all sections first, because the second loop stops at the
        // first unreadable one and would leave later references uncounted.
        for (const auto& s : *sections)
        {
            if (! s.is_object() || ! s.contains ("hz_by"))
                continue;
            const auto& by = s.at ("hz_by");
            // The frequency follows either another control or the section's own end values, not
            // both.
            if (! by.is_string() || by.get<std::string>().empty() || s.contains ("hz_at"))
                reject();
            references.push_back ({ by.get<std::string>(), s.contains ("q_at") });
        }
        for (const auto& s : *sections)
        {
            const auto section = s.is_object() ? readSection (s) : std::nullopt;
            if (! section)
            {
                failed = true;
                break;
            }
            tone.sections.push_back (*section);
        }
    }

    const bool hasSections = ! tone.sections.empty();
    const bool hasPositions = ! tone.positions.empty();
    const auto valueIs = [&] (const std::string& v) {
        return std::any_of (tone.positions.begin(), tone.positions.end(), [&] (const TonePosition& p) { return p.value == v; });
    };
    // Exactly one of the two lists must be filled; neither or both drops the control, as does any
    // failure noted above.
    if (tone.name.empty() || failed || hasSections == hasPositions)
        return std::nullopt;
    if (hasSections)
    {
        // For sections the reference is a step number: with a sweep of 10, 0 to 10 are accepted.
        // For positions it must be the value of a stored one, and at least two positions have to
        // be left.
        const int reference = smallIntOf (tone.reference);
        if (tone.sweep < 1 || reference < 0 || reference > tone.sweep)
            return std::nullopt;
    }
    else if (tone.positions.size() < 2 || ! valueIs (tone.reference))
        return std::nullopt;
    // A stepped control whose default names no stored position loses the default but stays. A
    // swept control keeps the text unchecked.
    if (tone.sweep < 1 && ! valueIs (tone.defaultValue))
        tone.defaultValue.clear();
    return ReadTone { std::move (tone), hzPositional };
}

// Reference checks between the sections and the hz-positional controls of one stage.
void checkHzReferences (std::vector<ReadTone>& tones, const std::vector<ToneName>& names, const std::vector<HzByReference>& references)
{
    // Every reference must match exactly one control met in the stage, that control must have hz
    // positions, and q may vary on one side only. The names list is used here rather than tones,
    // since tones lacks the controls that were dropped.
    for (const auto& ref : references)
    {
        const auto count = std::count_if (names.begin(), names.end(), [&] (const ToneName& n) { return n.name == ref.name; });
        if (count != 1)
            reject();
        const auto& entry = *std::find_if (names.begin(), names.end(), [&] (const ToneName& n) { return n.name == ref.name; });
        if (! entry.hzPositional || (ref.hasQAt && entry.hasQ))
            reject();
    }
    // The converse: an hz control is referred to by exactly one section. Two sections sharing it,
    // or none using it, reject the file.
    for (const auto& entry : names)
    {
        if (! entry.hzPositional)
            continue;
        const auto count = std::count_if (references.begin(), references.end(), [&] (const HzByReference& r) { return r.name == entry.name; });
        if (count != 1)
            reject();
    }

    std::vector<std::string> referred;
    for (auto& tone : tones)
    {
        for (auto& section : tone.control.sections)
        {
            if (section.hzBy.empty())
                continue;
            const ToneControl* source = nullptr;
            for (const auto& other : tones)
                if (other.control.name == section.hzBy)
                    source = &other.control;
            // The name passed the count above, so its control was dropped while being read. The
            // section falls back to its own fixed frequency.
            if (source == nullptr)
            {
                section.hzBy.clear();
                continue;
            }
            const auto at = std::find_if (source->positions.begin(), source->positions.end(),
                                          [&] (const TonePosition& p) { return p.value == source->reference; });
            // At its reference position the control must give exactly the section's nominal
            // frequency: with hz 800 in the section, that position has to say 800 too. A q of 0
            // means the position has none and is not compared.
            if (at == source->positions.end() || at->hz != section.hz || (at->q > 0.0 && at->q != section.q))
                reject();
            referred.push_back (section.hzBy);
        }
    }
    // Removes hz controls whose section did not survive, as they would move nothing. Done after
    // the loop, because source points into this vector and erasing moves its elements.
    tones.erase (std::remove_if (tones.begin(), tones.end(),
                                 [&] (const ReadTone& t) {
                                     return t.hzPositional && std::find (referred.begin(), referred.end(), t.control.name) == referred.end();
                                 }),
                 tones.end());
}

std::optional<BlendControl> readBlend (const json& b)
{
    BlendControl blend;
    blend.name = text (b, "name");
    blend.sweep = integer (b, "sweep", 0);
    blend.reference = text (b, "reference");
    blend.dryEnd = text (b, "dry_end");
    blend.defaultValue = text (b, "default");
    blend.law = text (b, "law", "linear");
    blend.gainsMeasured = flag (b, "gains_measured", false);
    // Any negative number gives -1; zero, positive numbers and a missing key give 1.
    blend.polarity = integer (b, "polarity", 1) < 0 ? -1 : 1;
    blend.operatingPoint = mapAt (b, "operating_point");
    readFrame (b, blend);
    blend.dryLevelDb = number (b, "dry_level_db", 0.0);
    blend.dry = numbersAt (b, "dry");

    bool dropped = false;
    if (const auto* positions = arrayAt (b, "positions"))
    {
        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            if (p.contains ("norm") != (blend.sweep > 0))
                reject();
            // A stepped blend needs both levels on every position, and one gap drops the whole
            // control. A swept blend may leave them out and gets -120 dB dry and 0 dB wet.
            if (blend.sweep < 1 && ! (p.contains ("dry_db") && p.contains ("wet_db")))
                dropped = true;
            BlendPosition position;
            position.value = text (p, "value");
            position.label = text (p, "label");
            if (blend.sweep > 0)
                position.norm = number (p, "norm", 0.0);
            position.dryDb = number (p, "dry_db", -120.0);
            position.wetDb = number (p, "wet_db", 0.0);
            blend.positions.push_back (std::move (position));
        }
    }
    // Positions without a value are kept here, unlike in readTone(), but at least one must have a
    // value.
    const bool anyValue = std::any_of (blend.positions.begin(), blend.positions.end(), [] (const BlendPosition& p) { return ! p.value.empty(); });
    if (dropped || blend.name.empty() || ! anyValue)
        return std::nullopt;
    return blend;
}

void readNeural (const json& s, const RigDescription& rig, RigStage& stage)
{
    auto& set = stage.captures;
    // The stage's model and slot must be filled in before this call, and so must the rig's name
    // and id: they are copied, not looked up later.
    set.name = ! stage.model.empty() ? stage.model : rig.name;
    set.rigId = rig.rigId;
    set.slot = stage.slot;
    if (const auto* controls = arrayAt (s, "controls"))
        for (const auto& c : *controls)
            if (c.is_object())
                if (auto control = readControl (c))
                    set.controls.push_back (std::move (*control));
    if (const auto* files = arrayAt (s, "files"))
        for (const auto& f : *files)
            if (f.is_object())
                if (auto capture = readCapture (f))
                    set.captures.push_back (std::move (*capture));

    // The lists span all tone controls of the stage, since a section may refer to a control that
    // comes later in the file. The check can therefore run only after the last one is read.
    std::vector<ReadTone> tones;
    std::vector<ToneName> names;
    std::vector<HzByReference> references;
    if (const auto* toneList = arrayAt (s, "tone"))
        for (const auto& t : *toneList)
            if (t.is_object())
                if (auto tone = readTone (t, names, references))
                    tones.push_back (std::move (*tone));
    checkHzReferences (tones, names, references);
    for (auto& tone : tones)
        stage.tones.push_back (std::move (tone.control));

    if (const auto* blends = arrayAt (s, "blend"))
        for (const auto& b : *blends)
            if (b.is_object())
                if (auto blend = readBlend (b))
                    stage.blends.push_back (std::move (*blend));
}

// Reads the fields common to all kinds first, then those of its own kind. Wrongly typed text in
// the common part rejects the file even for a kind that has no further fields.
RigStage readStage (const json& s, const RigDescription& rig)
{
    RigStage stage;
    stage.kindText = text (s, "kind");
    stage.kind = stageKindOf (stage.kindText);
    stage.slot = text (s, "slot");
    if (const auto* gear = objectAt (s, "gear"))
    {
        stage.make = text (*gear, "make");
        stage.model = text (*gear, "model");
        stage.gearType = text (*gear, "type");
        stage.serialNumber = text (*gear, "serial_number");
        stage.designedIn = text (*gear, "designed_in");
        stage.madeIn = text (*gear, "made_in");
        stage.year = integer (*gear, "year", 0);
        stage.gearUrl = httpsOnly (text (*gear, "url"));
    }
    stage.toneType = text (s, "tone_type");
    stage.voicing = text (s, "voicing");
    stage.circuit = text (s, "circuit");
    stage.inputDb = testedNumber (s, "input_db").value_or (0.0);
    stage.outputDb = testedNumber (s, "output_db").value_or (0.0);
    stage.highPass = readFilter (objectAt (s, "high_pass"));
    stage.lowPass = readFilter (objectAt (s, "low_pass"));

    switch (stage.kind)
    {
        case StageKind::Ir:
            // Here "files" holds plain strings, whereas a neural stage reads objects under the
            // same key. Names that are not plain are left out and the others are kept.
            for (auto& file : stringsAt (s, "files"))
                if (isPlainPackName (file))
                    stage.irFiles.push_back (std::move (file));
            break;
        case StageKind::Eq:
            stage.eqModel = text (s, "model");
            stage.toneOnly = flag (s, "tone_only", false);
            stage.showCurve = flag (s, "show_curve", true);
            stage.eqDefaults = mapAt (s, "defaults");
            stage.eqHidden = stringsAt (s, "hidden");
            break;
        case StageKind::Neural:
            readNeural (s, rig, stage);
            break;
        // Just the common fields remain, with the kind as written in kindText.
        case StageKind::Other:
            break;
    }
    return stage;
}

RigDescription readRig (const json& root, bool& accepted)
{
    if (! root.is_object())
        reject();
    if (text (root, "format") != "dunrig")
        reject();
    // A missing schema is accepted. A present one must be a whole number from 1 to 5, so 6, "5"
    // and 5.0 are all rejected.
    if (root.contains ("schema") && ! integerIn (root, "schema", 1, 5))
        reject();
    const auto* chain = arrayAt (root, "chain");
    if (chain == nullptr)
        reject();
    // Set before the stages are read, so it is not final: a later exception makes
    // parseRigDescription() clear it again.
    accepted = true;

    RigDescription rig;
    rig.rigId = text (root, "rig_id");
    rig.familyId = text (root, "family_id");
    rig.name = text (root, "name");
    rig.modeledBy = text (root, "modeled_by");
    rig.picture = text (root, "picture");
    // An unsuitable picture name costs only the picture.
    if (! rig.picture.empty() && ! isPlainPackName (rig.picture))
        rig.picture.clear();
    rig.url = httpsOnly (text (root, "url"));
    // Comes after the rig's own fields because the stages copy its id and name. Entries that are
    // not objects are skipped without a trace, so stage indices can differ from those in the file.
    for (const auto& s : *chain)
        if (s.is_object())
            rig.stages.push_back (readStage (s, rig));
    return rig;
}
} // namespace

RigDescription parseRigDescription (std::string_view source, bool& accepted)
{
    accepted = false;
    // Nesting is measured on the raw text, before any tree is built from it.
    if (! corvanel::neural::jsonDepthWithin (source.data(), source.size(), corvanel::neural::kMaxJsonDepth))
        return {};
    try
    {
        // No callback, errors thrown as exceptions, and comments in the text not allowed: they are
        // a parse error like any other.
        const auto root = json::parse (source.begin(), source.end(), nullptr, true, false);
        return readRig (root, accepted);
    }
    catch (...)
    {
        // readRig() may have set the flag before it threw. The partly read description is lost
        // with the exception, so the caller gets an empty one.
        accepted = false;
        return {};
    }
}
} // namespace corvanel::rigplayer
