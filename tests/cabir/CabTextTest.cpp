/*
 * Pins the text form of a cabinet record in both directions, and the diagnostics of the table
 * reader. Reader and writer treat bad values differently: cabFromText refuses the whole record for
 * one value out of range, while cabToText clamps and rounds so that its text is accepted. Failure
 * shows as an empty optional when reading and as an empty string when writing. Expected records
 * start from withBox and change single fields, so untouched fields are checked against the
 * defaults.
 */
#include "cabir/CabText.h"
#include "cabir/TableReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace cabir;

namespace
{

// Speaker, wall, cone, room, the model of mic.a and the eq tables do not appear here, yet reading
// this text must give the default record. Changing one of those defaults therefore changes what
// such a text means. shift stands under [mic.b] although the record holds it outside the mics.
const char* const goldenDefault = "cabir = 1\n"
                                  "box = \"2x12-round\"\n"
                                  "back = \"own\"\n"
                                  "horn = true\n"
                                  "horn_db = 0\n"
                                  "blend = 0.500\n"
                                  "align = true\n"
                                  "invert = false\n"
                                  "\n"
                                  "[mic.a]\n"
                                  "on = true\n"
                                  "x = -0.300\n"
                                  "y = 0.000\n"
                                  "distance = 0.050\n"
                                  "angle = 0.0\n"
                                  "\n"
                                  "[mic.b]\n"
                                  "on = false\n"
                                  "model = \"u87\"\n"
                                  "x = 0.400\n"
                                  "y = 0.000\n"
                                  "distance = 0.250\n"
                                  "angle = 0.0\n"
                                  "shift = 0.000\n";

// The reader refuses a missing or empty box, so a record needs one to make the round trip.
Cab withBox(const char* box)
{
    Cab c;
    c.box = box;
    return c;
}

} // namespace

TEST(CabText, DefaultRecordWritesTheGoldenText)
{
    // Both directions are held to the same fixed text, so an error made alike in writer and reader
    // still shows.
    EXPECT_EQ(cabToText(withBox("2x12-round")), goldenDefault);
    const auto back = cabFromText(goldenDefault);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, withBox("2x12-round"));
}

TEST(CabText, EveryFieldIsWrittenAndReadBack)
{
    Cab c = withBox("4x12-closed");
    c.back = 3;
    c.speaker = "dark";
    c.wall = true;
    c.cone = "paper";
    c.room = "studio \"A\"";
    c.horn = false;
    c.horn_db = -6;
    // Order of the values: on, model, x, y, distance, angle. None has more decimals than the
    // writer prints, three for positions and one for angles, so the read-back can be compared
    // exactly.
    c.micA = { true, "sm57", -0.075, 0.125, 0.025, 15.0 };
    c.micB = { true, "ribbon", 1.5, -1.5, 2.0, 90.0 };
    c.blend = 0.35;
    c.align = false;
    c.invert = true;
    c.shift = -0.125;
    c.eq.on = true;
    c.eq.high_pass = 80;
    c.eq.low_pass = 9000;
    c.eq.high_pass_slope = 24;
    c.eq.low_pass_slope = 6;
    // Index 1 becomes [eq.bell2]: the record counts bells from 0, the text from 1.
    c.eq.bells[1] = { 1200, -3.5, 0.75 };

    const std::string text = cabToText(c);
    // Top-level keys have to come before the first table header, since in TOML a key after a
    // header belongs to that table.
    EXPECT_EQ(text,
              "cabir = 1\nbox = \"4x12-closed\"\nback = \"half\"\nspeaker = \"dark\"\nwall = true\n"
              "cone = \"paper\"\nroom = \"studio \\\"A\\\"\"\nhorn = false\nhorn_db = -6\nblend = 0.350\n"
              "align = false\ninvert = true\n\n"
              "[mic.a]\non = true\nmodel = \"sm57\"\nx = -0.075\ny = 0.125\ndistance = 0.025\nangle = 15.0\n\n"
              "[mic.b]\non = true\nmodel = \"ribbon\"\nx = 1.500\ny = -1.500\ndistance = 2.000\nangle = 90.0\n"
              "shift = -0.125\n\n"
              "[eq]\non = true\nhigh_pass = 80\nlow_pass = 9000\nhigh_pass_slope = 24\nlow_pass_slope = 6\n\n"
              "[eq.bell1]\nhz = 250\ndb = 0.0\nq = 1.00\n\n"
              "[eq.bell2]\nhz = 1200\ndb = -3.5\nq = 0.75\n\n"
              "[eq.bell3]\nhz = 3500\ndb = 0.0\nq = 1.00\n");
    const auto back = cabFromText(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);
}

TEST(CabText, EqOnlySwitchedOnWritesAllEqSections)
{
    Cab c = withBox("2x12-round");
    // The bells keep their defaults; switching eq on is enough for all four tables to be written.
    c.eq.on = true;
    const std::string text = cabToText(c);
    for (const char* part : { "\n[eq]\non = true\nhigh_pass = 0\nlow_pass = 0\nhigh_pass_slope = 12\n"
                              "low_pass_slope = 12\n", "[eq.bell1]", "[eq.bell2]", "[eq.bell3]" })
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(cabFromText(text)->eq, c.eq);
}

TEST(CabText, Loading)
{
    const std::string head = "cabir = 1\nbox = \"2x12-round\"\n";
    struct Case
    {
        const char* name;
        std::string text;
        std::function<void(Cab&)> expect; // nullptr: no record
    };
    // Number kinds are strict one way: blend accepts the integer 1, but horn_db and cabir refuse
    // decimals. An unknown back name is read as -1, whereas a back of the wrong kind refuses the
    // record. Slopes from 6 to 48 move to the nearest of 6, 12, 24 and 48, with midpoints going
    // up: 8 gives 6 and 9 gives 12, 17 gives 12 and 18 gives 24. Slopes 5 and 49 are refused.
    const Case cases[] = {
        { "only cabir and box", head, [](Cab&) {} },
        { "missing cabir", "box = \"2x12-round\"\n", nullptr },
        { "cabir 2", "cabir = 2\nbox = \"2x12-round\"\n", nullptr },
        { "cabir as a decimal", "cabir = 1.0\nbox = \"2x12-round\"\n", nullptr },
        { "missing box", "cabir = 1\n", nullptr },
        { "empty box", "cabir = 1\nbox = \"\"\n", nullptr },
        { "box as an integer", "cabir = 1\nbox = 7\n", nullptr },
        { "not a document", "cabir = 1\nbox = \"x", nullptr },
        { "unknown back", head + "back = \"sideways\"\n", [](Cab& c) { c.back = -1; } },
        { "back half", head + "back = \"half\"\n", [](Cab& c) { c.back = 3; } },
        { "back as an integer", head + "back = 2\n", nullptr },
        { "horn_db -12", head + "horn_db = -12\n", [](Cab& c) { c.horn_db = -12; } },
        { "horn_db -13", head + "horn_db = -13\n", nullptr },
        { "horn_db 1", head + "horn_db = 1\n", nullptr },
        { "horn_db as a decimal", head + "horn_db = -6.0\n", nullptr },
        { "integer blend", head + "blend = 1\n", [](Cab& c) { c.blend = 1.0; } },
        { "blend above the range", head + "blend = 1.001\n", nullptr },
        { "blend with ten digits", head + "blend = 0.1234567890\n", nullptr },
        { "blend as a string", head + "blend = \"0.5\"\n", nullptr },
        { "integer too large to be a number", head + "blend = 900719925474100\n", nullptr },
        { "negative zero", head + "[mic.a]\nx = -0.000\n",
          [](Cab& c) { c.micA.x = -0.0; } },
        { "slopes 8 and 9", head + "[eq]\nhigh_pass_slope = 8\nlow_pass_slope = 9\n",
          [](Cab& c) { c.eq.high_pass_slope = 6; c.eq.low_pass_slope = 12; } },
        { "slopes 17 and 18", head + "[eq]\nhigh_pass_slope = 17\nlow_pass_slope = 18\n",
          [](Cab& c) { c.eq.high_pass_slope = 12; c.eq.low_pass_slope = 24; } },
        { "slopes 35 and 36", head + "[eq]\nhigh_pass_slope = 35\nlow_pass_slope = 36\n",
          [](Cab& c) { c.eq.high_pass_slope = 24; c.eq.low_pass_slope = 48; } },
        { "slope 48", head + "[eq]\nhigh_pass_slope = 48\n", [](Cab& c) { c.eq.high_pass_slope = 48; } },
        { "slope 5", head + "[eq]\nhigh_pass_slope = 5\n", nullptr },
        { "slope 49", head + "[eq]\nlow_pass_slope = 49\n", nullptr },
        { "bell outside its range", head + "[eq.bell3]\nq = 0.05\n", nullptr },
        { "bell values", head + "[eq.bell3]\nhz = 5000\ndb = 2.5\nq = 0.7\n",
          [](Cab& c) { c.eq.bells[2] = { 5000, 2.5, 0.7 }; } },
        { "ignored keys and tables",
          "name = \"Factory \xC2\xB7 Crunch\"\nstyle = \"rock\"\n" + head + "[mic.a]\nshift = 1.0\n[mic.c]\nx = 9\n",
          [](Cab&) {} },
        { "mic as an integer", head + "mic = 3\n", nullptr },
        { "mic section alone", head + "[mic]\n", [](Cab&) {} },
        { "mic b shift", head + "[mic.b]\nshift = -2\non = true\n",
          [](Cab& c) { c.shift = -2; c.micB.on = true; } },
        { "mic distance below the range", head + "[mic.b]\ndistance = 0.0\n", nullptr },
        { "mic angle above the range", head + "[mic.a]\nangle = 90.1\n", nullptr },
        { "mic on as a string", head + "[mic.a]\non = \"yes\"\n", nullptr },
        { "cabir as a table", "invert = true\nbox = \"2x12-round\"\n[mic.b]\nmodel = \"\"\n[eq]\non = true\n[mic.a]\n"
                               "model = \"sm57\"\n[cabir]\n", nullptr },
        { "top-level keys in any order", "invert = true\nbox = \"2x12-round\"\ncabir = 1\n[mic.b]\nmodel = \"\"\n",
          [](Cab& c) { c.invert = true; c.micB.model = ""; } },
        { "dotted keys", head + "mic.a.model = \"e906\"\neq.on = true\n",
          [](Cab& c) { c.micA.model = "e906"; c.eq.on = true; } },
    };
    for (const auto& c : cases)
    {
        const auto got = cabFromText(c.text);
        if (!c.expect)
        {
            EXPECT_FALSE(got.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.name;
        // Comparing whole records also catches a key that lands in the wrong field.
        Cab want = withBox("2x12-round");
        c.expect(want);
        EXPECT_EQ(*got, want) << c.name;
    }
}

TEST(CabText, WriterClampsToWhatTheReaderAccepts)
{
    struct Case
    {
        const char* name;
        std::function<void(Cab&)> set;
        std::function<void(Cab&)> expect; // the record read back
    };
    // Values are rounded to the printed digits and kept inside the reader's limits. A distance of
    // 0.0004 would print as 0.000, which the reader refuses, so 0.001 is written. horn_db -12.6
    // would round to -13 and ends at -12. Infinity goes to the end of the range.
    const Case cases[] = {
        { "back 7", [](Cab& c) { c.back = 7; }, [](Cab& c) { c.back = 3; } },
        { "back -5", [](Cab& c) { c.back = -5; }, [](Cab& c) { c.back = -1; } },
        { "horn_db -6.5 rounds away from zero", [](Cab& c) { c.horn_db = -6.5; }, [](Cab& c) { c.horn_db = -7; } },
        { "horn_db -12.6", [](Cab& c) { c.horn_db = -12.6; }, [](Cab& c) { c.horn_db = -12; } },
        { "horn_db 3", [](Cab& c) { c.horn_db = 3; }, [](Cab& c) { c.horn_db = 0; } },
        { "tiny distance", [](Cab& c) { c.micA.distance = 0.0004; }, [](Cab& c) { c.micA.distance = 0.001; } },
        { "distance beyond the range", [](Cab& c) { c.micB.distance = std::numeric_limits<double>::infinity(); }, [](Cab& c) { c.micB.distance = 2; } },
        { "mic x -0.0004 keeps its sign", [](Cab& c) { c.micA.x = -0.0004; }, [](Cab& c) { c.micA.x = -0.0; } },
        { "offsets and angles", [](Cab& c) { c.micA.x = -3; c.micA.y = 1.6; c.micB.angle = -10; c.micA.angle = 120; },
          [](Cab& c) { c.micA.x = -1.5; c.micA.y = 1.5; c.micB.angle = 0; c.micA.angle = 90; } },
        { "blend and shift", [](Cab& c) { c.blend = 1.2; c.shift = 5; }, [](Cab& c) { c.blend = 1; c.shift = 2; } },
        { "eq ends", [](Cab& c) { c.eq.high_pass = 2500; c.eq.low_pass = -5; c.eq.high_pass_slope = 96; c.eq.low_pass_slope = 0;
                                  // Bell limits in the order hz, db, q: 20 to 20000, -24 to 24 and
                                  // 0.1 to 20.
                                  c.eq.bells[0] = { 5, 30, 50 }; c.eq.bells[2] = { 30000, -30, 0.01 }; },
          [](Cab& c) { c.eq.high_pass = 2000; c.eq.low_pass = 0; c.eq.high_pass_slope = 48; c.eq.low_pass_slope = 6;
                       c.eq.bells[0] = { 20, 24, 20 }; c.eq.bells[2] = { 20000, -24, 0.1 }; } },
        { "fractions beyond the written digits", [](Cab& c) { c.blend = 0.1236; c.eq.on = true; c.eq.high_pass = 80.4; c.eq.bells[1].q = 0.755; },
          [](Cab& c) { c.blend = 0.124; c.eq.on = true; c.eq.high_pass = 80; c.eq.bells[1].q = 0.76; } },
    };
    for (const auto& c : cases)
    {
        Cab in = withBox("2x12-round");
        c.set(in);
        const std::string text = cabToText(in);
        ASSERT_FALSE(text.empty()) << c.name;
        const auto back = cabFromText(text);
        ASSERT_TRUE(back.has_value()) << c.name << "\n" << text;
        Cab want = withBox("2x12-round");
        c.expect(want);
        EXPECT_EQ(*back, want) << c.name;
        // Writing again must change nothing, so one pass settles the values. This also shows a
        // minus sign lost in reading, which comparing doubles cannot, as -0.0 equals 0.0.
        EXPECT_EQ(cabToText(*back), text) << c.name;
    }
    EXPECT_NE(cabToText(withBox("b")).find("horn_db = 0\n"), std::string::npos);
}

TEST(CabText, UnwritableRecordsGiveTheEmptyText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers a plain decimal, a rounded integer, a mic, a bell and a filter. NaN fails every
    // ordered comparison and has no nearest end of a range, so it cannot be clamped like infinity.
    for (auto set : std::initializer_list<void (*)(Cab&, double)> {
             [](Cab& c, double v) { c.blend = v; }, [](Cab& c, double v) { c.horn_db = v; },
             [](Cab& c, double v) { c.micB.x = v; }, [](Cab& c, double v) { c.eq.bells[0].hz = v; },
             [](Cab& c, double v) { c.eq.high_pass = v; } })
    {
        Cab c = withBox("2x12-round");
        set(c, nan);
        EXPECT_EQ(cabToText(c), "");
    }
    // 0xC3 opens a two-byte sequence whose second byte is absent; TOML text has to be UTF-8.
    EXPECT_EQ(cabToText(withBox("\xC3")), ""); // not UTF-8
}

TEST(TableReader, DiagnosticsCarryCodeLevelPathAndPosition)
{
    const auto parsed = parseToml("a = 1\nb = \"x\"\nn = 5\n[\"t x\"]\nq = true\n");
    ASSERT_TRUE(parsed.ok());
    std::vector<Diagnostic> d;
    // Both readers append to d, so its order is the order of calls: sub.finish() runs first and
    // puts q ahead of n.
    TableReader r(*parsed.table, d, Diagnostic::warning, "");
    std::string s;
    // The last argument says whether the key may be absent: with true the call returns false
    // quietly, with false it also adds a diagnostic. A key asked for with the wrong kind still
    // counts as used, so finish() does not report a again.
    EXPECT_FALSE(r.getString("a", s, false)); // wrong kind
    EXPECT_TRUE(r.getString("b", s, false));
    EXPECT_EQ(s, "x");
    EXPECT_FALSE(r.getString("missing", s, false));
    EXPECT_FALSE(r.getString("optional", s, true));
    const TomlTable* t = r.getTable("t x");
    ASSERT_NE(t, nullptr);
    TableReader sub(*t, d, r.level(), r.pathOf("t x"));
    sub.finish();
    r.finish();
    r.finish(); // only once

    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].code, Diagnostic::wrongKind);
    // The level given to the reader, warning, shows up on unknown keys; a wrong kind is an error
    // regardless.
    EXPECT_EQ(d[0].level, Diagnostic::error);
    EXPECT_EQ(d[0].path, "a");
    // Column 5 is the value, not the key. Wrong kinds point at the value, unknown keys at the key,
    // and the missing key here at the start of the text.
    EXPECT_EQ(d[0].pos, (SourcePos { 1, 5, 0 }));
    EXPECT_EQ(d[1].code, Diagnostic::missing);
    EXPECT_EQ(d[1].path, "missing");
    EXPECT_EQ(d[1].pos, (SourcePos { 1, 1, 0 }));
    EXPECT_EQ(d[2].code, Diagnostic::unknownKey);
    EXPECT_EQ(d[2].level, Diagnostic::warning);
    // A key containing a blank is quoted in the path, as TOML itself requires.
    EXPECT_EQ(d[2].path, "\"t x\".q");
    EXPECT_EQ(d[2].pos, (SourcePos { 5, 1, 0 }));
    EXPECT_EQ(d[3].path, "n");
    EXPECT_EQ(d[3].pos, (SourcePos { 3, 1, 0 }));
}
