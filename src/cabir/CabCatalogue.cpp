/*
 * Builds the fixed table of bass cabinets and tells which enclosure type applies to a model name.
 * buildBass fills the record through the model and mirrored helpers, and bassCatalogue keeps the
 * one instance. A single pointer, reached through activeCatalogueSlot, selects the catalogue in
 * use and starts at the bass one. defaultAlignment reads through that pointer, so its answer for a
 * name depends on which catalogue is active at the call.
 */
#include "cabir/CabCatalogue.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace cabir
{
namespace
{

using Points = std::vector<std::pair<float, float>>;
using Spot = std::optional<std::pair<float, float>>;

// Speakers at -x and +x on each row, rows top to bottom.
Points mirrored (float x, std::initializer_list<float> rows)
{
    // For x 0.145 and rows 0.145, -0.145 the result is (-0.145, 0.145), (0.145, 0.145), (-0.145,
    // -0.145), (0.145, -0.145): two speakers for each row.
    Points p;
    for (float y : rows)
    {
        p.push_back ({ -x, y });
        p.push_back ({ x, y });
    }
    return p;
}

// The radius comes before the speaker list here, while preset in CabDocuments.cpp takes the list
// first.
CabModel model (const char* name, int family, float w, float h, float radius, Points speakers, Spot horn, Spot port,
                const char* mic, int flag)
{
    CabModel m;
    m.name = name;
    m.family = family;
    m.width_m = w;
    m.height_m = h;
    m.speakers = std::move (speakers);
    m.speaker_radius_m = radius;
    // An absent horn leaves horn_x and horn_y at 0, which is also a real position: 4x10-classic
    // has its horn at the exact centre. Test has_horn, and likewise has_port, before using the
    // coordinates.
    m.has_horn = horn.has_value() ? 1 : 0;
    if (horn)
        std::tie (m.horn_x, m.horn_y) = *horn;
    m.has_port = port.has_value();
    if (port)
        std::tie (m.port_x, m.port_y) = *port;
    m.default_mic = mic;
    m.extra_flag = flag;
    return m;
}

constexpr auto none = std::nullopt;

const char* const bassHelp =
    "# Help for the bass cabinet panel\n"
    "[comb]\n"
    "Two microphones at different distances from one speaker hear it at slightly\n"
    "different times. Mixed, they cancel at a comb of frequencies: a row of notches.\n"
    "\n"
    "On a bass cabinet the notches fall between a few hundred Hz and a couple of kHz.\n"
    "The response line turns red where the pair cancels by 3 dB or more.\n"
    "\n"
    "FIND BEST POSITION moves microphone B to where the pair cancels least. Every\n"
    "factory preset keeps its pair within about 3 dB.\n"
    "\n"
    "ALIGN (on by default) lines the two microphones up in time, which moves the\n"
    "first notches above about 3 kHz.\n";

// Fields not set here keep their defaults, so the bass record has no open or half-open models, no
// speaker tones and no rooms.
CabCatalogue buildBass()
{
    CabCatalogue c;
    // Order matters: panelCabOf stores a box as its position in this list, so 1x15-classic is 0
    // and an inserted model shifts the indices after it. Positions have to fit the front: in
    // 8x10-classic the top row at 0.42 with radius 0.105 reaches 0.525, below the half height of
    // 0.61.
    c.models = {
        model ("1x15-classic", 0, 0.61f, 0.56f, 0.165f, { { 0.f, 0.02f } }, std::pair { 0.22f, 0.2f }, std::pair { 0.f, -0.22f }, "re20", 0),
        model ("2x10-classic-tall", 0, 0.33f, 0.61f, 0.105f, { { 0.f, 0.14f }, { 0.f, -0.14f } }, none, none, "md421", 1),
        model ("2x10-classic", 0, 0.61f, 0.46f, 0.105f, { { -0.14f, 0.f }, { 0.14f, 0.f } }, std::pair { 0.f, 0.16f }, none, "md421", 1),
        model ("4x10-classic", 0, 0.61f, 0.66f, 0.105f, mirrored (0.145f, { 0.145f, -0.145f }), std::pair { 0.f, 0.f }, none, "md421", 1),
        model ("4x10-classic-tall", 0, 0.61f, 0.76f, 0.105f, mirrored (0.145f, { 0.19f, -0.1f }), std::pair { 0.f, 0.045f }, std::pair { 0.f, -0.31f }, "md421", 1),
        model ("6x10-classic", 0, 0.61f, 1.02f, 0.105f, mirrored (0.145f, { 0.32f, 0.03f, -0.26f }), std::pair { 0.f, 0.175f }, std::pair { 0.f, -0.45f }, "md421", 1),
        model ("8x10-classic", 0, 0.66f, 1.22f, 0.105f, mirrored (0.15f, { 0.42f, 0.14f, -0.14f, -0.42f }), std::pair { 0.f, 0.565f }, none, "re20", 0),
        model ("1x12-round", 1, 0.52f, 0.4f, 0.13f, { { -0.09f, 0.f } }, std::pair { 0.17f, 0.08f }, std::pair { 0.17f, -0.12f }, "md421", 1),
        model ("1x15-round", 1, 0.56f, 0.58f, 0.165f, { { 0.f, -0.04f } }, std::pair { 0.18f, 0.19f }, std::pair { 0.f, -0.25f }, "d112", 1),
        model ("2x10-round", 1, 0.56f, 0.42f, 0.105f, mirrored (0.135f, { -0.02f }), std::pair { 0.f, 0.13f }, std::pair { 0.f, -0.17f }, "md421", 1),
        model ("2x12-round", 1, 0.63f, 0.48f, 0.13f, mirrored (0.155f, { -0.02f }), std::pair { 0.f, 0.16f }, std::pair { 0.f, -0.19f }, "md421", 1),
        model ("4x10-round", 1, 0.58f, 0.66f, 0.105f, mirrored (0.14f, { 0.145f, -0.145f }), std::pair { 0.f, 0.f }, std::pair { 0.f, -0.3f }, "md421", 1),
        model ("8x8-round", 1, 0.56f, 0.98f, 0.085f, mirrored (0.13f, { 0.33f, 0.11f, -0.11f, -0.33f }), std::pair { 0.f, 0.f }, std::pair { 0.f, -0.45f }, "md421", 1),
        model ("1x15-plain", 2, 0.6f, 0.66f, 0.165f, { { 0.f, 0.03f } }, none, none, "d112", 1),
        model ("2x10-plain", 2, 0.6f, 0.4f, 0.105f, { { -0.14f, 0.f }, { 0.14f, 0.f } }, none, none, "md421", 1),
        model ("4x10-plain", 2, 0.64f, 0.64f, 0.105f, mirrored (0.15f, { 0.15f, -0.15f }), none, none, "md421", 1),
        model ("8x10-plain", 2, 0.64f, 1.24f, 0.105f, mirrored (0.15f, { 0.43f, 0.145f, -0.145f, -0.43f }), none, none, "re20", 1),
        model ("4x10-neo", 3, 0.59f, 0.6f, 0.105f, mirrored (0.14f, { 0.16f, -0.1f }), std::pair { 0.f, 0.03f }, std::pair { 0.f, -0.265f }, "md421", 1),
        model ("2x10-neo", 3, 0.59f, 0.475f, 0.105f, mirrored (0.14f, { -0.03f }), std::pair { 0.f, 0.16f }, std::pair { 0.f, -0.2f }, "md421", 1),
        model ("1x15-neo", 3, 0.59f, 0.65f, 0.165f, { { 0.f, -0.04f } }, std::pair { 0.f, 0.23f }, none, "d112", 1),
        model ("4x6-neo", 3, 0.4f, 0.4f, 0.06f, mirrored (0.09f, { 0.07f, -0.11f }), std::pair { 0.f, 0.165f }, none, "md421", 1),
        model ("2x12-neo", 3, 0.72f, 0.39f, 0.13f, mirrored (0.17f, { -0.01f }), std::pair { 0.f, 0.14f }, none, "md421", 1),
        model ("1x12-light", 4, 0.49f, 0.39f, 0.13f, { { -0.06f, -0.01f } }, std::pair { 0.17f, 0.1f }, std::pair { 0.17f, -0.13f }, "md421", 1),
        model ("1x15-light", 4, 0.49f, 0.49f, 0.165f, { { 0.f, -0.03f } }, std::pair { 0.17f, 0.19f }, std::pair { -0.17f, -0.21f }, "d112", 1),
        model ("2x10-light", 4, 0.49f, 0.53f, 0.105f, { { -0.11f, 0.12f }, { 0.11f, -0.11f } }, std::pair { 0.13f, 0.17f }, std::pair { -0.13f, -0.2f }, "md421", 1),
        model ("2x12-light", 4, 0.5f, 0.72f, 0.13f, { { 0.f, 0.13f }, { 0.f, -0.19f } }, std::pair { 0.f, 0.31f }, std::pair { 0.17f, -0.3f }, "md421", 1),
        model ("4x10-light", 4, 0.56f, 0.58f, 0.105f, mirrored (0.13f, { 0.15f, -0.11f }), std::pair { 0.f, 0.02f }, std::pair { 0.f, -0.26f }, "md421", 1),
        model ("2x15-light", 4, 0.49f, 0.87f, 0.165f, { { 0.f, 0.2f }, { 0.f, -0.16f } }, std::pair { 0.f, 0.4f }, std::pair { 0.f, -0.38f }, "d112", 1),
    };
    c.layout = { { "1x15-classic", "1x12-round" }, { "8x10-classic" }, { "4x10-classic", "2x10-round" },
                 { "6x10-classic", "2x12-round" }, { "2x15-light", "4x6-neo" }, { "8x8-round" } };
    // Runs parallel to mic_labels, entry for entry. readFamilyCab also uses it as the list of
    // microphones a bass definition may name, so removing an id makes definitions that use it fail
    // to read.
    c.mic_ids = { "md421", "sm57", "re20", "d112", "u87", "u47", "ribbon" };
    c.mic_labels = { "MD421", "SM57", "RE20", "D112", "U87", "U47", "RIBB" };
    // Has to repeat the model names letter for letter. A bass model not listed here gets 1 from
    // defaultAlignment, whether or not a port is drawn for it.
    c.closed_models = { "2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain", "2x10-plain", "4x10-plain", "8x10-plain" };
    c.spare_numbers = { 30.0f, 0.3f };
    // The help text quotes these 3 dB as well, so a change here needs one there.
    c.red_thresholds_db = { 3.0f, 3.0f };
    c.title = "BASS CAB";
    c.help_text = bassHelp;
    return c;
}

bool contains (const std::vector<std::string>& list, const std::string& name)
{
    return std::find (list.begin(), list.end(), name) != list.end();
}

} // namespace

const CabCatalogue& bassCatalogue()
{
    // Built on the first call; the address then stays the same, which the active slot relies on.
    static const CabCatalogue catalogue = buildBass();
    return catalogue;
}

// Returns the pointer itself by reference, so assigning to the result switches catalogues. The
// slot does not own what it points to: the catalogue has to outlive its use, and null is not
// allowed because activeCatalogue dereferences it untested.
const CabCatalogue*& activeCatalogueSlot()
{
    static const CabCatalogue* active = &bassCatalogue();
    return active;
}

const CabCatalogue& activeCatalogue()
{
    return *activeCatalogueSlot();
}

int32_t defaultAlignment (const std::string& name)
{
    // The first list that holds the name decides, and a name in none of them, even an unknown one,
    // gives 1. For example, 2x12-vertical gives 3 while the guitar family is active but 1 under
    // the bass catalogue.
    const auto& c = activeCatalogue();
    if (contains (c.closed_models, name))
        return 0;
    if (contains (c.open_models, name))
        return 2;
    if (contains (c.half_models, name))
        return 3;
    return 1;
}

} // namespace cabir
