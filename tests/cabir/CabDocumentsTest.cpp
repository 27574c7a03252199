/*
 * Follows cabinet text from raw lines to the panel. readSections splits it into sections,
 * readCabDocument folds option overlays into the sections they name, and cabDocument serves the
 * finished factory text of a family, from which resolveSection gathers the keys of one shot. The
 * last two tests cover a single cabinet: readFamilyCab accepts its text only when box and
 * microphones belong together, and panelCabOf turns its names and doubles into the panel's indexes
 * and floats.
 */
#include "cabir/CabDocuments.h"
#include "cabir/CabText.h"

#include <gtest/gtest.h>

using namespace cabir;

TEST(CabDocuments, LineReader)
{
    // The odd lines probe one rule each: keys before the first header are dropped, # cuts the rest
    // of a line, a line without = is skipped, and tabs and carriage returns are trimmed. The last
    // line has no newline and must still count.
    const auto s = readSections("before = ignored\n"
                                "[ first ]  # comment\r\n"
                                "a = 1 # the rest is a comment\n"
                                "b = x = y\n"
                                "#[hidden]\n"
                                "no equals sign\n"
                                "\t c\t=\t3 \r\n"
                                "a = 2\n"
                                "[]\n"
                                "[unterminated\n"
                                "d = 4\n"
                                "[first]\n"
                                "e=5");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name, "first");
    // A repeated key takes the later value, so a is 2, and only the first = splits, so b keeps "x
    // = y".
    EXPECT_EQ(s[0].keys, (KeyMap { { "a", "2" }, { "b", "x = y" }, { "c", "3" } }));
    EXPECT_EQ(s[1].name, "");
    // The unterminated header opens nothing, so d lands in the section that [] opened just before
    // it.
    EXPECT_EQ(s[1].keys, (KeyMap { { "d", "4" } }));
    EXPECT_EQ(s[2].name, "first");
    EXPECT_EQ(s[2].keys, (KeyMap { { "e", "5" } }));
    EXPECT_TRUE(readSections("").empty());
}

TEST(CabDocuments, OptionOverlays)
{
    const char* text = "[speaker-dark]\ntop_eq = 1\nkeep = 1\n"
                       "[speaker-dark]\nother = 1\n"
                       "[option speakers : speaker-dark]\nlabel = SPEAKERS\ntop_eq = 2\n"
                       "[option ribbon:mic-ribbon]\nlabel = RIBBON\nx = 9\n"
                       "[option air:nowhere]\nx = 1\n"
                       "[option nocolon]\ny = 1\n"
                       "[mic-ribbon]\nx = 1\n";
    const auto all = readCabDocument(text);
    // Two speaker-dark sections, the colonless option and mic-ribbon remain. Overlays vanish once
    // applied, and so does the one whose target does not exist.
    ASSERT_EQ(all.size(), 4u);
    // The overlay's label is not copied into its target; its other keys replace or join those
    // already there.
    EXPECT_EQ(all[0].keys, (KeyMap { { "top_eq", "2" }, { "keep", "1" } }));
    EXPECT_EQ(all[1].keys, (KeyMap { { "top_eq", "2" }, { "other", "1" } })); // both sections of the name
    EXPECT_EQ(all[2].name, "option nocolon");                              // an ordinary section
    EXPECT_EQ(all[3].keys, (KeyMap { { "x", "9" } }));                       // overlay before its target

    // The second argument names options to leave out; their overlays are removed without being
    // applied.
    const auto without = readCabDocument(text, { "speakers", "ribbon" });
    EXPECT_EQ(without[0].keys, (KeyMap { { "top_eq", "1" }, { "keep", "1" } }));
    EXPECT_EQ(without[3].keys, (KeyMap { { "x", "1" } }));
}

TEST(CabDocuments, FactoryDocumentsHoldEveryBoxShot)
{
    struct Family
    {
        int kind;
        const CabFamily& record;
    };
    for (const Family f : { Family { 2, guitarFamily() }, Family { 1, bassCatalogue() } })
    {
        const CabSections& doc = cabDocument(f.kind);
        EXPECT_EQ(&doc, &cabDocument(f.kind)); // read once
        // rfind from position 0 tests the prefix only, so this proves that no overlay section is
        // left in the finished document.
        for (const auto& s : doc)
            EXPECT_NE(s.name.rfind("option ", 0), 0u) << s.name;
        for (const auto& box : f.record.models)
            for (const char* shot : { " cap", " edge", " offaxis", " distance" })
            {
                const KeyMap m = resolveSection(doc, box.name + shot);
                EXPECT_FALSE(text(m, "driver_xy", "").empty()) << box.name << shot;
                EXPECT_GT(number(m, "effective_radius_m", 0), 0.05) << box.name << shot;
                EXPECT_FALSE(text(m, "alignment", "").empty()) << box.name << shot;
            }
        for (const auto& mic : f.record.mic_ids)
            EXPECT_FALSE(resolveSection(doc, "mic-" + mic).empty()) << mic;
        for (const auto& tone : f.record.tone_ids)
        {
            EXPECT_FALSE(resolveSection(doc, "speaker-" + tone).empty()) << tone;
            EXPECT_FALSE(resolveSection(doc, "speaker-" + tone + "-" + f.record.default_cone).empty()) << tone;
        }
    }
    // The first speakers overlay sets top_eq but not its label.
    const KeyMap dark = resolveSection(cabDocument(2), "speaker-dark");
    EXPECT_EQ(text(dark, "top_eq", ""), "5200/1.4/-1.5");
    EXPECT_EQ(dark.count("label"), 0u);
    EXPECT_FALSE(text(resolveSection(cabDocument(2), "4x12-closed cap"), "room_width_m", "").empty());
    EXPECT_FALSE(resolveSection(cabDocument(1), "8x10-classic cap horn-off").empty());
}

TEST(CabDocuments, FamiliesAndCheckedReading)
{
    EXPECT_EQ(cabFamilyOf("4x12-closed"), 2);
    EXPECT_EQ(cabFamilyOf("8x10-classic"), 1);
    EXPECT_EQ(cabFamilyOf("4x12"), 0);
    EXPECT_EQ(guitarFamily().models.size(), 7u);
    EXPECT_EQ(&guitarFamily(), &guitarFamily());

    // The text is produced by cabToText, so a refusal in these cases comes from the names and not
    // from the layout. The lambda hides cabir::text inside this test.
    auto text = [](const char* box, const char* micA, const char* micB) {
        Cab c;
        c.box = box;
        c.micA.model = micA;
        c.micB.model = micB;
        return cabToText(c);
    };
    EXPECT_TRUE(readFamilyCab(text("4x12-closed", "sm57", "ribbon")).has_value());
    EXPECT_TRUE(readFamilyCab(text("4x12-closed", "", "")).has_value());
    EXPECT_FALSE(readFamilyCab(text("4x12-closed", "sm57", "d112")).has_value()); // a bass microphone
    EXPECT_TRUE(readFamilyCab(text("8x10-classic", "d112", "u47")).has_value());
    EXPECT_FALSE(readFamilyCab(text("8x10-classic", "e906", "")).has_value());
    EXPECT_FALSE(readFamilyCab(text("closet", "sm57", "")).has_value());
    EXPECT_FALSE(readFamilyCab("cabir = 1").has_value());
}

TEST(CabDocuments, PanelState)
{
    const PanelCab none = panelCabOf(std::nullopt);
    EXPECT_EQ(none, PanelCab {});
    EXPECT_EQ(none.micB.model, "u87");
    EXPECT_EQ(none.eq.bells[2].hz, 3500.0);

    Cab c;
    c.box = "8x10-classic";
    c.micA = { true, "re20", 0.25, -0.5, 0.1, 30 };
    c.blend = 0.2;
    c.shift = -0.5;
    c.horn_db = -3;
    c.speaker = "nothing";
    c.room = "hall";
    c.eq.on = true;
    const PanelCab p = panelCabOf(c);
    EXPECT_EQ(p.box, 6);
    EXPECT_EQ(p.micA, (PanelMic { 0.25f, -0.5f, 0.1f, 30.0f, "re20" }));
    // micB was never set in the cab, so the panel default stays in place.
    EXPECT_EQ(p.micB.model, "u87");
    EXPECT_FLOAT_EQ(p.blend, 0.2f);
    EXPECT_FLOAT_EQ(p.shift, -0.5f);
    EXPECT_FLOAT_EQ(p.horn_db, -3.0f);
    // A name the panel does not know becomes index -1; it does not fall back to the first entry.
    EXPECT_EQ(p.speaker, -1);
    EXPECT_EQ(p.room, -1);
    EXPECT_TRUE(p.eq.on);
    c.box = "4x12-closed";
    // A valid guitar box has no index on this panel, while the bass box above has 6.
    EXPECT_EQ(panelCabOf(c).box, -1);
}
