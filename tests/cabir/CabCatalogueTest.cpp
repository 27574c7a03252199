/*
 * Holds the built-in bass catalogue to its own rules and checks that default alignments come from
 * whichever catalogue is active. The first test walks the models once, collecting names and the
 * largest extents, then uses the name set to resolve references made elsewhere in the catalogue.
 * The second redirects a shared pointer, so it must put the pointer back before it ends.
 */
#include "cabir/CabCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace cabir;

TEST (BassCatalogue, ModelsListsAndDrawingExtents)
{
    const auto& c = bassCatalogue();
    EXPECT_EQ (&c, &bassCatalogue());
    ASSERT_EQ (c.models.size(), 28u);
    EXPECT_EQ (c.title, "BASS CAB");
    EXPECT_EQ (c.mic_ids.size(), c.mic_labels.size());

    std::set<std::string> names;
    float widest = 0, tallest = 0;
    std::string widestName, tallestName;
    for (const auto& m : c.models)
    {
        names.insert (m.name);
        // Speaker count is the size prefix of the name ("8x10-...").
        EXPECT_EQ (m.speakers.size(), size_t (std::stoi (m.name))) << m.name;
        EXPECT_NE (std::find (c.mic_ids.begin(), c.mic_ids.end(), m.default_mic), c.mic_ids.end()) << m.name;
        for (auto [x, y] : m.speakers)
        {
            // A speaker must fit inside the cabinet width, with 1e-6 for float rounding. The
            // height check beneath is looser and lets a rim pass the edge by 0.03.
            EXPECT_LE (std::abs (x) + m.speaker_radius_m, m.width_m / 2 + 1e-6f) << m.name;
            EXPECT_LE (std::abs (y) + m.speaker_radius_m, m.height_m / 2 + 0.03f) << m.name;
        }
        if (m.width_m > widest)
            widest = m.width_m, widestName = m.name;
        if (m.height_m > tallest)
            tallest = m.height_m, tallestName = m.name;
    }
    // The set drops duplicates, so 28 entries here mean that no two models share a name.
    EXPECT_EQ (names.size(), 28u);
    EXPECT_EQ (widestName, "2x12-neo");
    EXPECT_FLOAT_EQ (widest, 0.72f);
    EXPECT_EQ (tallestName, "8x10-plain");
    EXPECT_FLOAT_EQ (tallest, 1.24f);

    for (const auto& group : c.layout)
        for (const auto& name : group)
            EXPECT_EQ (names.count (name), 1u) << name;
    for (const auto& name : c.closed_models)
        EXPECT_EQ (names.count (name), 1u) << name;

    // Grid order: (+-a, +-b) is (-a, b), (a, b), (-a, -b), (a, -b).
    const auto& fourTen = *std::find_if (c.models.begin(), c.models.end(), [] (auto& m) { return m.name == "4x10-classic"; });
    const std::vector<std::pair<float, float>> grid { { -0.145f, 0.145f }, { 0.145f, 0.145f }, { -0.145f, -0.145f }, { 0.145f, -0.145f } };
    EXPECT_EQ (fourTen.speakers, grid);
    EXPECT_EQ (fourTen.has_horn, 1);
    EXPECT_FALSE (fourTen.has_port);
    EXPECT_NE (c.help_text.find ("[comb]"), std::string::npos);
}

TEST (BassCatalogue, DefaultAlignmentFollowsTheActiveCatalogue)
{
    ASSERT_EQ (&activeCatalogue(), &bassCatalogue());
    // An unknown name and a known one in the wrong case both get code 1.
    const struct { const char* name; int code; } cases[] = {
        { "8x10-plain", 0 }, { "2x10-classic-tall", 0 }, { "8x8-round", 1 }, { "nothing", 1 }, { "8X10-PLAIN", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (defaultAlignment (c.name), c.code) << c.name;

    CabCatalogue other;
    other.open_models = { "8x8-round" };
    other.half_models = { "x" };
    auto& slot = activeCatalogueSlot();
    // other lives on this stack frame, so the slot has to be reset before returning. The checks
    // between use EXPECT, which carries on after a failure and still reaches the reset.
    slot = &other;
    EXPECT_EQ (defaultAlignment ("8x8-round"), 2);
    EXPECT_EQ (defaultAlignment ("x"), 3);
    EXPECT_EQ (defaultAlignment ("8x10-plain"), 1);
    slot = &bassCatalogue();
}
