/*
 * Turns cabinet text into checked data. readCabDocument splits a document with readSections and
 * merges its option sections, and cabDocument keeps the merged result for each kind. On the other
 * path readFamilyCab parses a cabinet definition, finds the family of its box through cabFamilyOf
 * and checks the microphones against that family's list. panelCabOf maps a cabinet to the panel's
 * edit state, with indices taken from the bass lists.
 */
#include "cabir/CabDocuments.h"

#include "cabir/CabText.h"
#include "cabir/FactoryCabinets.h"

#include <algorithm>

namespace cabir
{
namespace
{

// The result is a view into s, valid only as long as the text behind it. Carriage return counts as
// a blank because lines are split at the newline alone.
std::string_view trim(std::string_view s, std::string_view blanks = " \t\r")
{
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool contains(const std::vector<std::string>& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

int32_t indexIn(const std::vector<std::string>& list, std::string_view name)
{
    const auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? -1 : int32_t(it - list.begin());
}

const char* const guitarHelp =
    "# Help for the guitar cabinet panel\n"
    "[comb]\n"
    "Two microphones at different distances from one speaker hear it at slightly\n"
    "different times. Mixed, they cancel at a comb of frequencies: a row of notches.\n"
    "\n"
    "The response line turns red where the pair cancels by 6 dB or more at the top,\n"
    "or where a single pit is deeper than 7 dB.\n"
    "\n"
    "FIND BEST POSITION moves microphone B to where the pair cancels least.\n"
    "ALIGN (on by default) lines the two microphones up in time.\n"
    "[speaker]\n"
    "The speaker's tone: MID, BRIGHT, DARK, SCOOP, FLAT or SNAP. Each changes the\n"
    "cone's resonance and its break-up.\n"
    "[back]\n"
    "Closed, half-open, open or ported back. An open back thins the low end and\n"
    "adds the room behind the cabinet.\n";

// Horn, port and family number keep their defaults, so a guitar preset has neither horn nor port.
BoxPreset preset(const char* name, float w, float h, std::vector<std::pair<float, float>> speakers, float radius,
                 const char* tone)
{
    BoxPreset p;
    p.name = name;
    p.width_m = w;
    p.height_m = h;
    p.speakers = std::move(speakers);
    p.speaker_radius_m = radius;
    p.default_mic = "sm57";
    p.extra_text = tone; // the default speaker tone
    return p;
}

CabFamily buildGuitarFamily()
{
    CabFamily f;
    f.models = {
        preset("4x12-closed", 0.76f, 0.76f, { { -0.185f, 0.185f }, { 0.185f, 0.185f }, { -0.185f, -0.185f }, { 0.185f, -0.185f } },
               0.125f, "mid"),
        preset("2x12-vertical", 0.545f, 0.7f, { { 0.f, 0.165f }, { 0.f, -0.165f } }, 0.125f, "dark"),
        preset("2x12-open", 0.7f, 0.5f, { { -0.17f, 0.f }, { 0.17f, 0.f } }, 0.125f, "bright"),
        preset("1x12-open", 0.6f, 0.48f, { { 0.f, -0.02f } }, 0.125f, "dark"),
        preset("4x10-open", 0.62f, 0.62f, { { -0.145f, 0.145f }, { 0.145f, 0.145f }, { -0.145f, -0.145f }, { 0.145f, -0.145f } },
               0.105f, "snap"),
        preset("2x10-open", 0.6f, 0.46f, { { -0.14f, 0.f }, { 0.14f, 0.f } }, 0.105f, "snap"),
        preset("1x10-open", 0.46f, 0.4f, { { 0.f, 0.f } }, 0.105f, "snap"),
    };
    f.layout = { { "4x12-closed" }, { "2x12-vertical", "1x10-open" }, { "2x12-open", "2x10-open" },
                 { "4x10-open", "1x12-open" } };
    f.mic_ids = { "sm57", "e906", "md421", "re20", "u87", "ribbon" };
    f.mic_labels = { "SM57", "E906", "MD421", "RE20", "U87", "RIBB" };
    // The closed, open and half-open lists together cover the seven presets, so none of them falls
    // through to 1 in defaultAlignment. A new preset needs an entry in one of them unless it is
    // ported.
    f.closed_models = { "4x12-closed" };
    f.open_models = { "2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open" };
    f.tone_ids = { "mid", "bright", "dark", "scoop", "flat", "snap" };
    f.tone_labels = { "MID", "BRIGHT", "DARK", "SCOOP", "FLAT", "SNAP" };
    f.half_models = { "2x12-vertical" };
    // Alignment codes as in defaultAlignment, in the order the help text names them: closed,
    // half-open, open, ported.
    f.back_order = { 0, 3, 2, 1 };
    f.back_flag = true;
    f.default_cone = "paper";
    f.spare_numbers = { 30.0f, 0.3f };
    f.red_thresholds_db = { 7.0f, 6.0f };
    f.title = "GUITAR CAB";
    f.help_text = guitarHelp;
    f.help_flag = true;
    return f;
}

bool hasPreset(const CabFamily& family, std::string_view box)
{
    return std::any_of(family.models.begin(), family.models.end(), [box](const auto& m) { return m.name == box; });
}

PanelMic panelMicOf(const Mic& m)
{
    // Filled by position, so the values have to follow the member order of PanelMic.
    return { float(m.x), float(m.y), float(m.distance), float(m.angle), m.model };
}

} // namespace

CabSections readSections(std::string_view text)
{
    CabSections sections;
    size_t start = 0;
    // After the last line start becomes text.size() + 1 and the loop ends. Equality is still let
    // in: it reads one empty line, as for empty text or after a final newline.
    while (start <= text.size())
    {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        // The comment is cut before the header test, so a header followed by a remark still counts
        // as one. A value can therefore not contain a hash sign.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        {
            sections.push_back({ std::string(trim(line.substr(1, line.size() - 2))), {} });
            continue;
        }
        const auto eq = line.find('=');
        // A line without an equals sign, or one before the first header, is dropped silently.
        if (eq == std::string_view::npos || sections.empty())
            continue;
        // Only the first equals sign splits: "a = b = c" stores "b = c" under "a". A key repeated
        // within a section keeps its last value, whereas a repeated header starts a separate
        // section.
        sections.back().keys[std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
    }
    return sections;
}

CabSections readCabDocument(std::string_view text, const std::vector<std::string>& optionsLeftOut)
{
    CabSections all = readSections(text);
    CabSections result;
    std::vector<size_t> overlays;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const std::string& name = all[i].name;
        const auto colon = name.find(':');
        // The prefix is seven characters without a colon, so colon is at least 7 and colon - 7
        // cannot wrap. In "option deep:4x10" the colon is at 11, which gives the four characters
        // "deep".
        if (name.size() > 6 && name.rfind("option ", 0) == 0 && colon != std::string::npos)
        {
            const std::string option(trim(std::string_view(name).substr(7, colon - 7), " "));
            if (!contains(optionsLeftOut, option))
                overlays.push_back(i);
            continue;
        }
        result.push_back(all[i]);
    }
    // Overlays wait until the plain sections are collected, so an option may stand before its
    // target in the text. If two options set the same key the later one wins, and an option whose
    // target does not exist has no effect.
    for (const size_t i : overlays)
    {
        const std::string& name = all[i].name;
        const std::string_view target = trim(std::string_view(name).substr(name.find(':') + 1), " ");
        for (auto& s : result)
            if (s.name == target)
                for (const auto& [key, value] : all[i].keys)
                    if (key != "label")
                        s.keys[key] = value;
    }
    return result;
}

const CabSections& cabDocument(int kind)
{
    if (kind == guitarKind)
    {
        // Parsed on the first request for this kind; the reference stays valid for later callers.
        static const CabSections guitar = readCabDocument(resourceData(guitarKind, "guitar-cabinets.txt"));
        return guitar;
    }
    static const CabSections bass = readCabDocument(resourceData(1, "cabinets.txt"));
    return bass;
}

const CabFamily& guitarFamily()
{
    static const CabFamily family = buildGuitarFamily();
    return family;
}

int cabFamilyOf(std::string_view box)
{
    // Bass is asked first, so a name found in both families would count as bass.
    if (hasPreset(bassCatalogue(), box))
        return 1;
    if (hasPreset(guitarFamily(), box))
        return 2;
    return 0;
}

std::optional<Cab> readFamilyCab(std::string_view text)
{
    auto cab = cabFromText(text);
    if (!cab)
        return std::nullopt;
    const int family = cabFamilyOf(cab->box);
    if (family == 0)
        return std::nullopt;
    const auto& mics = (family == 2 ? guitarFamily() : bassCatalogue()).mic_ids;
    // An empty model passes, but a set one has to belong to the family of the box: d112 is
    // accepted with 1x15-plain and rejected with 4x12-closed.
    for (const Mic* m : { &cab->micA, &cab->micB })
        if (!m->model.empty() && !contains(mics, m->model))
            return std::nullopt;
    return cab;
}

PanelCab panelCabOf(const std::optional<Cab>& cab)
{
    PanelCab p;
    if (!cab)
        return p;
    const CabFamily& bass = bassCatalogue();
    const auto& boxes = bass.models;
    const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const auto& m) { return m.name == cab->box; });
    // A box outside the bass family, such as a guitar preset, gives -1, the same value as the
    // default state returned when there is no cabinet.
    p.box = it == boxes.end() ? -1 : int32_t(it - boxes.begin());
    p.micA = panelMicOf(cab->micA);
    p.micB = panelMicOf(cab->micB);
    p.blend = float(cab->blend);
    p.shift = float(cab->shift);
    p.horn_db = float(cab->horn_db);
    p.speaker = indexIn(bass.tone_ids, cab->speaker);
    p.room = indexIn(bass.room_list, cab->room);
    p.eq = cab->eq;
    return p;
}

} // namespace cabir
