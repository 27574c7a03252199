/*
 * Checks how a rig's JSON text becomes a RigDescription, and what the reader refuses, drops or
 * corrects. Most cases take a fresh copy of one valid rig, edit a detail, dump it to text and hand
 * it to parseRigDescription, which reports through its accepted flag and returns the description.
 * The table separates two outcomes: some mistakes reject the whole file and return an empty
 * description, others lose just the entry or field concerned. Texts that are not usable JSON have
 * a test of their own, because they can't be built by editing the valid rig.
 */
#include "rigplayer/RigRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace corvanel::rigplayer;
using json = nlohmann::json;

namespace
{
// A small valid rig: one neural stage with a gain control, two captures, a stepped and a swept
// tone control and a blend control.
json baseRig()
{
    return json::parse (R"({
      "format": "dunrig", "schema": 2, "rig_id": "plexi-1", "family_id": "plexi", "name": "Plexi",
      "chain": [{
        "kind": "neural", "slot": "amp", "tone_type": "crunch",
        "gear": { "make": "M", "model": "Super Lead", "year": 1969 },
        "controls": [{ "name": "gain", "role": "gain", "values": ["1", "5", "9"] }],
        "files": [
          { "file": "g1.neural", "settings": { "gain": "1" } },
          { "file": "g5.neural", "settings": { "gain": "5" } }
        ],
        "tone": [
          { "name": "bright", "reference": "off", "default": "off",
            "positions": [
              { "value": "off", "sections": [] },
              { "value": "on", "sections": [{ "type": "high_shelf", "hz": 3000, "q": 0.7, "gain_db": 4 }] } ] },
          { "name": "treble", "sweep": 10, "reference": "5",
            "sections": [{ "type": "high_shelf", "hz": 2500, "q": 0.7, "range_db": [-10, 10] }] }
        ],
        "blend": [{ "name": "mix", "positions": [
          { "value": "wet", "dry_db": -120, "wet_db": 0 }, { "value": "half", "dry_db": -6, "wet_db": -6 } ] }]
      }]
    })");
}

// The reference points into the chain array, and pushing to that array may move its elements, so
// fetch the stage again after adding one.
json& stage (json& rig) { return rig["chain"][0]; }

// A swept mid control whose frequency comes from an hz-positional "mid_freq" switch.
void addMidPair (json& rig, double sectionHz, bool withHzAt = false)
{
    // The base rig has two tone controls, so "mid" lands at index 2 and "mid_freq" at index 3;
    // cases below rely on that. The pair is consistent when sectionHz equals 800, the hz of the
    // switch's reference position.
    json section = { { "type", "bell" }, { "hz", sectionHz }, { "q", 1.0 }, { "range_db", { -12, 12 } }, { "hz_by", "mid_freq" } };
    // hz_at beside hz_by gives the section two sources for its frequency, which a case below
    // expects to be refused.
    if (withHzAt)
        section["hz_at"] = { 400, 1600 };
    stage (rig)["tone"].push_back ({ { "name", "mid" }, { "sweep", 10 }, { "reference", "5" }, { "sections", { section } } });
    stage (rig)["tone"].push_back (json::parse (R"({ "name": "mid_freq", "reference": "800",
        "positions": [{ "value": "500", "hz": 500 }, { "value": "800", "hz": 800 }] })"));
}

// Returns null when the reader dropped the control, which is how the cases test for a drop. The
// pointer refers into the stage and lives no longer than it.
const ToneControl* toneNamed (const RigStage& s, const std::string& name)
{
    for (const auto& t : s.tones)
        if (t.name == name)
            return &t;
    return nullptr;
}

// One row of the table: edit changes a fresh base rig, and check runs on the description when
// accepted is true. Rejected rows need no check, because the loop applies the same tests to each
// of them.
struct ReaderCase
{
    const char* what;
    std::function<void (json&)> edit;
    bool accepted;
    std::function<void (const RigDescription&)> check = [] (const RigDescription&) {};
};
} // namespace

TEST (RigDescription, ReadsTheBaseRig)
{
    // Starts as false, so the true asserted below must have come from the reader.
    bool accepted = false;
    const auto rig = parseRigDescription (baseRig().dump(), accepted);
    ASSERT_TRUE (accepted);
    EXPECT_EQ (rig.rigId, "plexi-1");
    EXPECT_EQ (rig.familyId, "plexi");
    ASSERT_EQ (rig.stages.size(), 1u);
    const auto& s = rig.stages[0];
    EXPECT_EQ (s.kind, StageKind::Neural);
    EXPECT_EQ (s.year, 1969);
    // The capture set takes its name from the gear's model, not from the rig's name "Plexi"; the
    // rig id and slot are copied into it as well.
    EXPECT_EQ (s.captures.name, "Super Lead");
    EXPECT_EQ (s.captures.rigId, "plexi-1");
    EXPECT_EQ (s.captures.slot, "amp");
    ASSERT_EQ (s.captures.captures.size(), 2u);
    ASSERT_EQ (s.tones.size(), 2u);
    EXPECT_EQ (s.tones[0].positions.size(), 2u);
    // A stepped control keeps fixed bands in its positions, while a swept one keeps sections on
    // the control itself.
    EXPECT_EQ (s.tones[0].positions[1].bands.size(), 1u);
    EXPECT_EQ (s.tones[1].sections.size(), 1u);
    ASSERT_EQ (s.blends.size(), 1u);
    EXPECT_EQ (s.blends[0].positions[1].dryDb, -6.0);
}

TEST (RigDescription, RejectionsAndDroppedEntries)
{
    const std::vector<ReaderCase> cases = {
        // Top level
        { "format of other text", [] (json& r) { r["format"] = "dunrig2"; }, false },
        { "format missing", [] (json& r) { r.erase ("format"); }, false },
        { "schema 6", [] (json& r) { r["schema"] = 6; }, false },
        { "schema 1.5", [] (json& r) { r["schema"] = 1.5; }, false },
        { "schema 5", [] (json& r) { r["schema"] = 5; }, true },
        { "no schema", [] (json& r) { r.erase ("schema"); }, true },
        { "chain not an array", [] (json& r) { r["chain"] = json::object(); }, false },
        { "chain missing", [] (json& r) { r.erase ("chain"); }, false },
        { "empty chain is accepted without stages", [] (json& r) { r["chain"] = json::array(); }, true,
          [] (const RigDescription& rig) { EXPECT_TRUE (rig.stages.empty()); } },
        { "a typed key of another type", [] (json& r) { r["name"] = 3; }, false },
        { "url without https is stored empty", [] (json& r) { r["url"] = "http://example.com"; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (rig.url, ""); } },
        { "https url is kept", [] (json& r) { r["url"] = "https://example.com/a"; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (rig.url, "https://example.com/a"); } },
        { "a picture leaving the pack is stored empty", [] (json& r) { r["picture"] = "../../home/x.png"; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (rig.picture, ""); } },
        { "a picture in a sub-folder is kept", [] (json& r) { r["picture"] = "art/amp.png"; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (rig.picture, "art/amp.png"); } },

        // Stages
        { "non-object stages are skipped, unknown kinds are Other", [] (json& r) {
              // Four entries are pushed and the bare number is skipped, so with the base stage
              // four remain: "cab" at index 1, "ir" at 2 and "eq" at 3.
              r["chain"].push_back (3);
              r["chain"].push_back ({ { "kind", "cab" } });
              // Of these files only "a.wav" is kept: the number is not text, one path climbs to
              // the parent folder and one is absolute.
              r["chain"].push_back ({ { "kind", "ir" }, { "files", { "a.wav", 4, "../b.wav", "/c.wav" } } });
              // The null default and the hidden entry that is not text are left out, while the
              // number 0.5 is stored as the text "0.5".
              r["chain"].push_back ({ { "kind", "eq" }, { "model", "five" }, { "defaults", { { "bass", 0.5 }, { "x", nullptr } } },
                                      { "hidden", { "mid", 2 } } });
          }, true,
          [] (const RigDescription& rig) {
              ASSERT_EQ (rig.stages.size(), 4u);
              EXPECT_EQ (rig.stages[1].kind, StageKind::Other);
              EXPECT_EQ (rig.stages[1].kindText, "cab");
              EXPECT_EQ (rig.stages[2].irFiles, std::vector<std::string> { "a.wav" });
              EXPECT_EQ (rig.stages[3].eqDefaults, (Settings { { "bass", "0.5" } }));
              EXPECT_EQ (rig.stages[3].eqHidden, std::vector<std::string> { "mid" });
              // The stage says nothing about a curve, so this is the value used when the key is
              // absent.
              EXPECT_TRUE (rig.stages[3].showCurve);
          } },
        { "filter blocks", [] (json& r) {
              stage (r)["high_pass"] = { { "hz", 80 }, { "db_per_oct", 12 }, { "placement", "pre" } };
              // A slope of 0 makes the whole block count as absent: hz stays 0 and even the valid
              // placement "pre" gives way to the default "post".
              stage (r)["low_pass"] = { { "hz", 8000 }, { "db_per_oct", 0 }, { "placement", "pre" } };
          }, true,
          [] (const RigDescription& rig) {
              EXPECT_EQ (rig.stages[0].highPass.hz, 80.0);
              EXPECT_EQ (rig.stages[0].highPass.dbPerOct, 12);
              EXPECT_EQ (rig.stages[0].highPass.placement, "pre");
              EXPECT_EQ (rig.stages[0].lowPass.hz, 0.0);
              EXPECT_EQ (rig.stages[0].lowPass.placement, "post");
          } },
        { "tested levels of another type count as absent; integers truncate", [] (json& r) {
              // A level that is not a number falls back to 0 dB and doesn't reject the file,
              // unlike the rig's name of another type above.
              stage (r)["input_db"] = "loud";
              stage (r)["output_db"] = -3;
              // The fraction is cut off, not rounded, so 1987.9 gives 1987.
              stage (r)["gear"]["year"] = 1987.9;
              stage (r)["gear"]["url"] = "ftp://x";
          }, true,
          [] (const RigDescription& rig) {
              EXPECT_EQ (rig.stages[0].inputDb, 0.0);
              EXPECT_EQ (rig.stages[0].outputDb, -3.0);
              EXPECT_EQ (rig.stages[0].year, 1987);
              EXPECT_EQ (rig.stages[0].gearUrl, "");
          } },

        // Controls and captures
        { "controls without name or values are dropped; values become text", [] (json& r) {
              stage (r)["controls"].push_back ({ { "values", { "a" } } });
              // The only value is null, which is left out; that empties the list, and a control
              // without values is dropped.
              stage (r)["controls"].push_back ({ { "name", "empty" }, { "values", json::array ({ nullptr }) } });
              // Numbers and booleans among the values turn into text, but a label must already be
              // text, so the 2 is left out and labels can end up shorter than values. The unknown
              // role falls back to Generic.
              stage (r)["controls"].push_back ({ { "name", "mode" }, { "role", "odd" }, { "values", { 1, "B", true, nullptr, 0.5 } },
                                                 { "labels", { "One", 2 } } });
          }, true,
          [] (const RigDescription& rig) {
              const auto& controls = rig.stages[0].captures.controls;
              // The base rig's gain control and "mode".
              ASSERT_EQ (controls.size(), 2u);
              EXPECT_EQ (controls[1].role, ControlRole::Generic);
              EXPECT_EQ (controls[1].values, (std::vector<std::string> { "1", "B", "true", "0.5" }));
              EXPECT_EQ (controls[1].labels, std::vector<std::string> { "One" });
          } },
        { "captures without a plain file name are dropped", [] (json& r) {
              // The path "a/../../b.neural" starts inside the pack and still leaves it, so testing
              // the first part of a path is not enough.
              for (const char* name : { "", "../up.neural", "/abs.neural", "a/../../b.neural", "sub/ok.neural" })
                  stage (r)["files"].push_back ({ { "file", name } });
              stage (r)["files"].push_back ({ { "settings", { { "gain", "9" } } } });
          }, true,
          [] (const RigDescription& rig) {
              const auto& captures = rig.stages[0].captures.captures;
              // Two captures of the base rig plus "sub/ok.neural".
              ASSERT_EQ (captures.size(), 3u);
              EXPECT_EQ (captures[2].file, "sub/ok.neural");
          } },
        { "capture fields: tested ranges and the map rule", [] (json& r) {
              auto& f = stage (r)["files"][0];
              // Settings are stored as text, so the number 5 becomes "5" and true becomes "true";
              // the null entry disappears.
              f["settings"] = { { "gain", 5 }, { "ch", "A" }, { "x", nullptr }, { "b", true } };
              f["polarity"] = 0;
              // Lags are accepted from -48000 to 48000. This one is a sample too large and counts
              // as absent, while the input lag on the next line sits on the limit and is kept.
              f["lag_samples"] = 48001;
              f["input_lag_samples"] = -48000;
              f["epochs"] = -1;
              f["esr"] = 0.01;
              auto& g = stage (r)["files"][1];
              g["polarity"] = -1;
              // Dumped as 12.0, this reads back as a floating-point number. A lag has to be an
              // integer, so it is absent, whereas the gear's year accepts a fraction and truncates
              // it.
              g["lag_samples"] = 12.0;
              // The largest 32-bit integer is still a valid epoch count; the -1 in the other
              // capture is not.
              g["epochs"] = 2147483647;
              g["esr"] = -0.5;
              g["input_db"] = 3;
          }, true,
          [] (const RigDescription& rig) {
              const auto& a = rig.stages[0].captures.captures[0];
              const auto& b = rig.stages[0].captures.captures[1];
              EXPECT_EQ (a.settings, (Settings { { "b", "true" }, { "ch", "A" }, { "gain", "5" } }));
              EXPECT_FALSE (a.polarity.has_value());
              EXPECT_FALSE (a.lagSamples.has_value());
              EXPECT_EQ (a.inputLagSamples, -48000);
              EXPECT_FALSE (a.epochs.has_value());
              EXPECT_EQ (a.esr, 0.01);
              EXPECT_EQ (b.polarity, -1);
              EXPECT_FALSE (b.lagSamples.has_value());
              EXPECT_EQ (b.epochs, 2147483647);
              EXPECT_FALSE (b.esr.has_value());
              EXPECT_EQ (b.inputDb, 3.0);
          } },
        { "clean matches outside their rules are ignored", [] (json& r) {
              // Only the first match is valid. The others have, in order, a lag out of range, a
              // polarity of 0, three all-pass frequencies, a frequency of 0.5, a number where a
              // list belongs, and no lag. One bad field discards the whole match, but its capture
              // stays.
              const json matches[] = {
                  { { "lag_samples", 10 }, { "polarity", -1 }, { "allpass_hz", { 80, 300 } } },
                  { { "lag_samples", 48001 }, { "polarity", 1 } },
                  { { "lag_samples", 10 }, { "polarity", 0 } },
                  { { "lag_samples", 10 }, { "polarity", 1 }, { "allpass_hz", { 80, 90, 100 } } },
                  { { "lag_samples", 10 }, { "polarity", 1 }, { "allpass_hz", { 0.5 } } },
                  { { "lag_samples", 10 }, { "polarity", 1 }, { "allpass_hz", 80 } },
                  { { "polarity", 1 } },
              };
              // The base rig's captures are removed first, so a capture's index equals the index
              // of its match.
              stage (r)["files"] = json::array();
              for (const auto& m : matches)
                  stage (r)["files"].push_back ({ { "file", "c.neural" }, { "clean_match", m } });
          }, true,
          [] (const RigDescription& rig) {
              const auto& captures = rig.stages[0].captures.captures;
              ASSERT_EQ (captures.size(), 7u);
              ASSERT_TRUE (captures[0].cleanMatch.has_value());
              EXPECT_EQ (captures[0].cleanMatch->polarity, -1);
              EXPECT_EQ (captures[0].cleanMatch->allpassHz, (std::vector<double> { 80, 300 }));
              for (size_t i = 1; i < captures.size(); ++i)
                  EXPECT_FALSE (captures[i].cleanMatch.has_value()) << i;
          } },
        { "two captures with the same settings are both kept", [] (json& r) {
              stage (r)["files"].push_back ({ { "file", "g1b.neural" }, { "settings", { { "gain", "1" } } } });
          }, true,
          [] (const RigDescription& rig) {
              const auto& set = rig.stages[0].captures;
              ASSERT_EQ (set.captures.size(), 3u);
              // When settings are equal, the search returns the capture listed first.
              EXPECT_EQ (set.findCapture ({ { "gain", "1" } })->file, "g1.neural");
          } },

        // Tone controls
        { "positions and sections together reject the file", [] (json& r) { stage (r)["tone"][0]["sections"] = json::array(); }, false },
        { "an empty positions list only drops the control", [] (json& r) { stage (r)["tone"][0]["positions"] = json::array(); }, true,
          [] (const RigDescription& rig) {
              // An empty list costs just this control. Mixing positions with sections, as in the
              // case before, makes the structure ambiguous and rejects the file.
              ASSERT_EQ (rig.stages[0].tones.size(), 1u);
              EXPECT_EQ (rig.stages[0].tones[0].name, "treble");
          } },
        { "a position of two kinds", [] (json& r) { stage (r)["tone"][0]["positions"][0]["db"] = json::array(); }, false },
        { "positions of two kinds in one control", [] (json& r) {
              // The existing positions carry sections, so one that carries hz mixes two kinds
              // within a control.
              stage (r)["tone"][0]["positions"].push_back ({ { "value", "x" }, { "hz", 100 } });
          }, false },
        { "a knob field inside a fixed band", [] (json& r) {
              // range_db belongs to the sections of a swept control; a fixed band states its level
              // with gain_db.
              stage (r)["tone"][0]["positions"][1]["sections"][0]["range_db"] = { 0, 1 };
          }, false },
        { "norm on a stepped control", [] (json& r) { stage (r)["tone"][0]["positions"][0]["norm"] = 0; }, false },
        { "a swept control of fixed bands", [] (json& r) {
              // The sweep makes the control a swept one. Both positions also get a norm, so that a
              // missing norm can't be the reason for the rejection.
              stage (r)["tone"][0]["sweep"] = 4;
              for (auto& p : stage (r)["tone"][0]["positions"])
                  p["norm"] = 0.5;
          }, false },
        { "an invalid fixed band drops the control", [] (json& r) {
              // An unknown band type in one position removes the control with its other position
              // too, yet the rest of the file is still read.
              stage (r)["tone"][0]["positions"][1]["sections"][0]["type"] = "notch";
          }, true, [] (const RigDescription& rig) { EXPECT_EQ (toneNamed (rig.stages[0], "bright"), nullptr); } },
        { "a stepped default that matches no position is cleared", [] (json& r) { stage (r)["tone"][0]["default"] = "loud"; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (toneNamed (rig.stages[0], "bright")->defaultValue, ""); } },
        { "a reference that matches no position drops the control", [] (json& r) { stage (r)["tone"][0]["reference"] = "mid"; },
          true, [] (const RigDescription& rig) { EXPECT_EQ (toneNamed (rig.stages[0], "bright"), nullptr); } },
        { "a swept reference beyond the sweep drops the control", [] (json& r) { stage (r)["tone"][1]["reference"] = "11"; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (toneNamed (rig.stages[0], "treble"), nullptr); } },
        { "a section without its pair drops the control", [] (json& r) { stage (r)["tone"][1]["sections"][0].erase ("range_db"); },
          true, [] (const RigDescription& rig) { EXPECT_EQ (toneNamed (rig.stages[0], "treble"), nullptr); } },
        { "a db position one number short is skipped", [] (json& r) {
              // The grid asks for three numbers. Entries that are not numbers are removed before
              // counting, so "d" with 1, "x", 2, 3 still has three and stays, while "c" has two
              // and is skipped.
              stage (r)["tone"].push_back (json::parse (R"({ "name": "voice", "reference": "a", "grid": { "points": 3 },
                  "positions": [{ "value": "a", "db": [0, 0, 0] }, { "value": "b", "db": [1, 2, 3] },
                                { "value": "c", "db": [1, 2] }, { "value": "d", "db": [1, "x", 2, 3] }] })"));
          }, true,
          [] (const RigDescription& rig) {
              const auto* voice = toneNamed (rig.stages[0], "voice");
              ASSERT_NE (voice, nullptr);
              // Positions "a", "b" and "d" remain, so "d" moves up to index 2.
              ASSERT_EQ (voice->positions.size(), 3u);
              EXPECT_EQ (voice->positions[2].value, "d");
              EXPECT_EQ (voice->positions[2].db, (std::vector<double> { 1, 2, 3 }));
          } },
        { "hz_by names a positional control whose reference hz matches", [] (json& r) { addMidPair (r, 800); }, true,
          [] (const RigDescription& rig) {
              // 800 is the frequency of the switch's reference position, so the section and the
              // switch agree and both controls survive.
              ASSERT_NE (toneNamed (rig.stages[0], "mid"), nullptr);
              EXPECT_EQ (toneNamed (rig.stages[0], "mid")->sections[0].hzBy, "mid_freq");
              ASSERT_NE (toneNamed (rig.stages[0], "mid_freq"), nullptr);
              EXPECT_EQ (toneNamed (rig.stages[0], "mid_freq")->positions[1].hz, 800.0);
          } },
        { "hz_by with a different hz", [] (json& r) { addMidPair (r, 700); }, false },
        { "hz_by together with hz_at", [] (json& r) { addMidPair (r, 800, true); }, false },
        { "hz_by naming a control that is not hz-positional", [] (json& r) {
              // "bright" exists, but its positions hold bands and no hz, so it can't supply a
              // frequency. The whole file is rejected, not just the control.
              addMidPair (r, 800);
              stage (r)["tone"][2]["sections"][0]["hz_by"] = "bright";
          }, false },
        { "an hz-positional control that nothing refers to", [] (json& r) {
              // Without hz_by no section uses "mid_freq", and a frequency switch on its own
              // rejects the file.
              addMidPair (r, 800);
              stage (r)["tone"][2]["sections"][0].erase ("hz_by");
          }, false },
        { "hz_at and q_at ends equal to the nominal are stored as 0", [] (json& r) {
              // The section's own values are 2500 Hz and a q of 0.7. An end that repeats them is
              // stored as 0, meaning no change from the nominal, so hz_at becomes 0 and 5000, and
              // q_at 0.5 and 0.
              auto& section = stage (r)["tone"][1]["sections"][0];
              section["hz_at"] = { 2500, 5000 };
              section["q_at"] = { 0.5, 0.7 };
          }, true,
          [] (const RigDescription& rig) {
              const auto& s = toneNamed (rig.stages[0], "treble")->sections[0];
              EXPECT_EQ (s.hzAt, (std::array<double, 2> { 0, 5000 }));
              EXPECT_EQ (s.qAt, (std::array<double, 2> { 0.5, 0 }));
          } },

        // Blend controls
        { "a stepped blend position without both levels drops the control", [] (json& r) {
              // Position "half" loses its wet level, and that removes the whole blend control, not
              // just the position.
              stage (r)["blend"][0]["positions"][1].erase ("wet_db");
          }, true, [] (const RigDescription& rig) { EXPECT_TRUE (rig.stages[0].blends.empty()); } },
        { "norm on a stepped blend", [] (json& r) { stage (r)["blend"][0]["positions"][0]["norm"] = 0.2; }, false },
        { "blend polarity below zero is -1", [] (json& r) { stage (r)["blend"][0]["polarity"] = -3; }, true,
          [] (const RigDescription& rig) { EXPECT_EQ (rig.stages[0].blends[0].polarity, -1); } },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so edits don't carry over from one to the next.
        auto rig = baseRig();
        c.edit (rig);
        // Preset to the opposite of the expected result, so a reader that left the flag untouched
        // would fail the case.
        bool accepted = ! c.accepted;
        const auto read = parseRigDescription (rig.dump(), accepted);
        EXPECT_EQ (accepted, c.accepted) << c.what;
        // A rejected file must not leave a partly read rig behind, so neither stages nor id may be
        // filled in.
        if (! c.accepted)
        {
            EXPECT_TRUE (read.stages.empty()) << c.what;
            EXPECT_EQ (read.rigId, "") << c.what;
        }
        else
        {
            // Adds the case's name to failures inside check, whose own assertions don't mention
            // it.
            SCOPED_TRACE (c.what);
            c.check (read);
        }
    }
}

TEST (RigDescription, BadTextIsRejectedWithoutThrowing)
{
    // Apart from its 200 nested arrays this text is a complete, valid rig, so the nesting depth is
    // the reason for its rejection.
    const std::string deep = R"({"format":"dunrig","chain":[],"x":)" + std::string (200, '[') + std::string (200, ']') + "}";
    // The last text contains a byte that is not valid UTF-8. It is written out by hand because
    // json::dump would throw on such a string.
    const std::string texts[] = { "", "{", "[1]", "null", "\"dunrig\"", R"({"format":"dunrig","chain":[]} trailing)",
                                  R"({"format":"dunrig","chain":[] /* no comments */})", deep, std::string ("{\"format\":\"dun\xff\"}") };
    for (const auto& t : texts)
    {
        // Starts as true, so the reader has to clear it for each bad text.
        bool accepted = true;
        RigDescription rig;
        EXPECT_NO_THROW (rig = parseRigDescription (t, accepted)) << t.substr (0, 40);
        EXPECT_FALSE (accepted) << t.substr (0, 40);
        EXPECT_TRUE (rig.stages.empty());
    }
}
