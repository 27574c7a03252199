/*
 * Maps the keywords of a rig description to enum values, works out where each control starts and
 * picks the capture to play for given control positions. A control move goes through
 * chooseCapture, which tries findCapture first and otherwise ranks candidates against the current
 * settings and the defaults built from defaultValueOf. Nothing here keeps state. Returned stage
 * and capture pointers point into the caller's vectors, so they hold only while those vectors stay
 * unchanged.
 */
#include "rigplayer/RigRecords.h"

#include <algorithm>
#include <cstdlib>

namespace corvanel::rigplayer
{
namespace
{
// Compares plain characters, so the result depends on no locale and bytes above 0x7f are accepted
// as ordinary non-blanks.
bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && isBlank (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isBlank (s.back()))
        s.remove_suffix (1);
    return s;
}

std::string lowerTrimmed (std::string_view s)
{
    std::string out (trimmed (s));
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return out;
}

// Returns a reference to the map entry or to `fallback` itself, so the fallback must outlive the
// result; a temporary would dangle.
const std::string& valueOr (const Settings& settings, const std::string& key, const std::string& fallback)
{
    const auto it = settings.find (key);
    return it != settings.end() ? it->second : fallback;
}
} // namespace

// Matches exactly, without trimming or case folding: "Neural" gives Other, and firstActiveStage
// then skips that stage.
StageKind stageKindOf (std::string_view text)
{
    if (text == "neural") return StageKind::Neural;
    if (text == "ir") return StageKind::Ir;
    if (text == "eq") return StageKind::Eq;
    return StageKind::Other;
}

ControlRole controlRoleOf (std::string_view text)
{
    if (text == "channel") return ControlRole::Channel;
    if (text == "gain") return ControlRole::Gain;
    if (text == "boost") return ControlRole::Boost;
    if (text == "topology") return ControlRole::Topology;
    return ControlRole::Generic;
}

std::optional<EqType> eqTypeOf (std::string_view text)
{
    if (text == "low_shelf") return EqType::LowShelf;
    if (text == "bell") return EqType::Bell;
    if (text == "high_shelf") return EqType::HighShelf;
    if (text == "tilt") return EqType::Tilt;
    return std::nullopt;
}

// An unknown or blank word also gives Clean, so callers cannot tell it from a real "clean".
ToneType toneTypeOf (std::string_view text)
{
    const auto t = lowerTrimmed (text);
    if (t == "edge") return ToneType::Edge;
    if (t == "crunch") return ToneType::Crunch;
    if (t == "hi-gain" || t == "high-gain") return ToneType::HighGain;
    if (t == "modern") return ToneType::Modern;
    return ToneType::Clean;
}

// Blank text means Any, whereas an unrecognised word means Other.
SlotKind slotKindOf (std::string_view text)
{
    const auto t = lowerTrimmed (text);
    if (t.empty()) return SlotKind::Any;
    if (t == "pedal") return SlotKind::Pedal;
    if (t == "preamp" || t == "amp") return SlotKind::Amp;
    return SlotKind::Other;
}

int smallIntOf (std::string_view text)
{
    const auto t = trimmed (text);
    // Six digits cap the value at 999999, so the sum below cannot overflow an int. Leading zeros
    // count towards the six.
    if (t.empty() || t.size() > 6)
        return -1;
    int value = 0;
    for (const char c : t)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string defaultValueOf (const RigControl& control)
{
    const auto& values = control.values;
    if (values.empty())
        return {};

    // A gain control starts at the numeric value nearest the middle. Without a sweep, "2", "4",
    // "9" give the target (2 + 9) / 2 = 5 and distances 3, 1, 4, so "4" wins.
    if (control.role == ControlRole::Gain)
    {
        int smallest = 0, largest = 0;
        bool anyNumeric = false;
        for (const auto& v : values)
        {
            const int n = smallIntOf (v);
            if (n < 0)
                continue;
            // The first number seeds both bounds; otherwise the initial 0 would drag the minimum
            // down.
            smallest = anyNumeric ? std::min (smallest, n) : n;
            largest = anyNumeric ? std::max (largest, n) : n;
            anyNumeric = true;
        }
        if (! anyNumeric)
            return values.front();
        const int target = control.sweep > 0 ? control.sweep / 2 : (smallest + largest) / 2;
        const std::string* best = nullptr;
        int bestDistance = 0;
        for (const auto& v : values)
        {
            const int n = smallIntOf (v);
            if (n < 0)
                continue;
            const int distance = std::abs (n - target);
            // Strictly smaller, so on a tie the earlier value stays: "3" and "7" around 5 give
            // "3".
            if (best == nullptr || distance < bestDistance)
            {
                best = &v;
                bestDistance = distance;
            }
        }
        return *best;
    }

    if (control.role == ControlRole::Boost)
    {
        for (const auto& v : values)
        {
            const auto t = lowerTrimmed (v);
            // Returns the value as spelled in the list, not the lowered copy, because captures are
            // matched on exact text.
            if (t.empty() || t == "off" || t == "no" || t == "false" || t == "0")
                return v;
        }
    }
    return values.front();
}

const RigStage* firstActiveStage (const RigDescription& rig)
{
    for (const auto& stage : rig.stages)
        if (stage.kind != StageKind::Other)
            return &stage;
    return nullptr;
}

Settings CaptureSet::defaultSettings() const
{
    Settings defaults;
    for (const auto& control : controls)
        defaults[control.name] = defaultValueOf (control);
    return defaults;
}

const CaptureFile* CaptureSet::findCapture (const Settings& settings) const
{
    // Map equality needs the same control names as well as the same values, so a capture with one
    // control more or fewer does not match.
    for (const auto& capture : captures)
        if (capture.settings == settings)
            return &capture;
    return nullptr;
}

const CaptureFile* CaptureSet::chooseCapture (Settings& settings, const std::string& control, const std::string& value) const
{
    if (captures.empty())
        return nullptr;

    const auto previous = settings.find (control);
    // Copied before the assignment below overwrites it, so a failed move can restore the old
    // value, or remove the key if it was new.
    const std::optional<std::string> before =
        previous != settings.end() ? std::optional<std::string> (previous->second) : std::nullopt;
    settings[control] = value;

    if (const auto* exact = findCapture (settings))
        return exact;

    const auto defaults = defaultSettings();
    const std::string none;
    const CaptureFile* best = nullptr;
    int bestScore = 0, bestCount = 0;
    for (const auto& capture : captures)
    {
        // Only captures holding the requested value compete, so the control just moved never lands
        // elsewhere.
        const auto held = capture.settings.find (control);
        if (held == capture.settings.end() || held->second != value)
            continue;
        int score = 0, count = 0;
        for (const auto& other : controls)
        {
            if (other.name.empty() || other.name == control)
                continue;
            const auto& c = valueOr (capture.settings, other.name, none);
            const auto& s = valueOr (settings, other.name, none);
            const auto& d = valueOr (defaults, other.name, none);
            // Keeping a current position earns 4, falling back to a default earns 1. With two
            // other controls, one kept and one at its default score 5, while two fallbacks score
            // 2.
            if (c == s)
                score += 4;
            else if (c == d)
                score += 1;
            if (c == d)
                ++count;
        }
        // Equal scores go to the capture with more controls at their defaults, then to the earlier
        // one in file order.
        if (best == nullptr || score > bestScore || (score == bestScore && count > bestCount))
        {
            best = &capture;
            bestScore = score;
            bestCount = count;
        }
    }

    if (best != nullptr)
    {
        // Replaces the whole map, so other controls may move too and names the capture lacks
        // disappear.
        settings = best->settings;
        return best;
    }
    if (before)
        settings[control] = *before;
    else
        settings.erase (control);
    return nullptr;
}

bool isPlainPackName (std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    for (const char c : name)
        if (c == '\\' || c == ':' || static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            return false;
    size_t start = 0;
    // The bound includes the end so that a trailing slash is caught: for "a/" the second pass
    // starts at 2, finds an empty part and refuses the name.
    while (start <= name.size())
    {
        const auto slash = name.find ('/', start);
        const auto part = name.substr (start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}
} // namespace corvanel::rigplayer
