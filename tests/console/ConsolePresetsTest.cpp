/*
 * Exercises saving, loading, renaming, deleting and resetting channel presets through the
 * console's preset menu. A test queues the names to be typed, sends a menu result with choose and
 * then checks the files, the current preset's name, the menu's first line and the recorded
 * prompts, notices and questions. The dialog callbacks answer at once, so each choice has run to
 * its end when choose returns. The fixture starts with the preset folder deleted and removes it
 * again afterwards, and products without a channel engine are skipped.
 */
#include "ConsoleTestKit.h"

#include "appkit/AboutContent.h"
#include "console/ConsoleMenus.h"
#include "console/ConsolePresets.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

using qvtest::ConsoleTest;
namespace menus = dunmere::face;

namespace
{
struct MenuLine
{
    int id;
    juce::String text;
    bool ticked, enabled;
};

// Unlike a recursive walk, this lists the top level only. The ids are kept because preset choices
// are reported as numbers.
std::vector<MenuLine> walkMenu (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            lines.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked, it.getItem().isEnabled });
    return lines;
}

// Every file under a folder, with its size, to see that nothing else was written.
juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray all;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        all.add (f.getRelativePathFrom (folder) + " " + juce::String (f.getSize()));
    // The order in which files are found is not fixed, so the list is sorted before two of them
    // are compared.
    all.sort (false);
    return all;
}
} // namespace

// The prompt, the boxes and the menu are answered by the test; nothing opens on screen.
class ConsolePresets : public ConsoleTest
{
protected:
    void SetUp() override
    {
        open();
        if (dynamic_cast<dunmere::channels::Engine*> (amp->getEngine()) == nullptr)
            GTEST_SKIP() << "the product has no channel presets";
        folder = presets().presetFolder();
        folder.deleteRecursively();
        // The first callback answers name prompts, the second records message boxes. An empty
        // answer counts as cancelling with 0, any other as confirming with 1. With no answer
        // queued, the prompt is recorded but left unanswered.
        corvanel::appkit::setDialogPresenter ({
            [this] (const juce::String& title, const juce::String& initial, std::function<void (int, const juce::String&)> done) {
                prompts.add (title + "|" + initial);
                if (! answers.empty())
                {
                    const auto a = answers.front();
                    // Removed before done is called, so that a prompt opened from within done
                    // would take the next answer and not this one again.
                    answers.erase (answers.begin());
                    done (a.isEmpty() ? 0 : 1, a);
                }
            },
            [this] (const juce::MessageBoxOptions& o) { notices.add (o.getTitle() + "|" + o.getMessage()); } });
        auto& d = menus::consoleDialogs();
        d.tell = [this] (const juce::MessageBoxOptions& o) { notices.add (o.getTitle() + "|" + o.getMessage()); };
        // Answers on the spot from yes, which a test sets before the choice it is meant for.
        d.ask = [this] (const juce::MessageBoxOptions& o, std::function<void (int)> done) {
            questions.add (o.getTitle() + "|" + o.getMessage());
            done (yes ? 1 : 0);
        };
    }
    void TearDown() override
    {
        // The callbacks capture this fixture and must go before it is destroyed.
        corvanel::appkit::setDialogPresenter ({});
        menus::consoleDialogs() = {};
        folder.deleteRecursively();
    }
    // Made anew on each call from the engine's setup, so checks do not rely on an object held
    // since before the change. Needs a channel engine, which SetUp has made sure of.
    dunmere::channels::Presets presets()
    {
        return dunmere::channels::Presets (dynamic_cast<dunmere::channels::Engine*> (amp->getEngine())->channels().presetSetup());
    }
    // Replaces any answers left from an earlier choice. The results are 1 save, 2 save as, 3
    // rename, 4 delete, 5 Init, and from 100 on the presets in menu order.
    void choose (int id, std::vector<juce::String> typed = {})
    {
        answers = std::move (typed);
        menus::takePresetResult (*console, id);
    }
    juce::String header() { return walkMenu (menus::presetMenu (*console)).front().text; }
    // An id that is not in the menu gives a disabled, unticked line named "missing" instead of
    // failing here.
    const MenuLine line (int id)
    {
        for (const auto& l : walkMenu (menus::presetMenu (*console)))
            if (l.id == id)
                return l;
        return { 0, "missing", false, false };
    }

    juce::File folder;
    std::vector<juce::String> answers;
    juce::StringArray prompts, notices, questions;
    bool yes = true;
};

TEST_F (ConsolePresets, WithNoPresetSaveAsksForANameAndTheFolderIsMade)
{
    ASSERT_FALSE (folder.exists());
    // Building the menu is what creates the folder, so its absence has to be checked before this
    // line.
    EXPECT_EQ (header(), "No preset");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (line (3).enabled);
    EXPECT_FALSE (line (4).enabled);
    EXPECT_TRUE (line (1).enabled && line (2).enabled && line (5).enabled);

    // The spaces around the name are trimmed before the file is made. The prompt's second part is
    // empty because there is no current name to suggest.
    choose (1, { "  Crunch  " });
    EXPECT_EQ (prompts, juce::StringArray ({ "Save preset|" }));
    EXPECT_TRUE (presets().exists ("Crunch"));
    EXPECT_EQ (header(), "Crunch");
    EXPECT_TRUE (line (100).ticked);
    EXPECT_TRUE (line (3).enabled && line (4).enabled);

    console->setPlainValue ("reverb_mix", 77.0f);
    EXPECT_EQ (header(), "Crunch  (changed)");
    // "Save" now writes the current file without asking.
    choose (1);
    EXPECT_EQ (prompts.size(), 1);
    EXPECT_EQ (header(), "Crunch");
    EXPECT_TRUE (notices.isEmpty());
}

TEST_F (ConsolePresets, TheLegendNamesTheLoadedPresetAndMarksAChange)
{
    auto& legend = console->getLegend (dunmere::face::Console::presetLegend);
    // A legend whose "mark" property has not been set counts as unmarked.
    const auto marked = [&legend] { return (bool) legend.getProperties().getWithDefault ("mark", false); };
    console->refreshStatus();
    EXPECT_EQ (legend.getTitle(), "PRESET");
    EXPECT_EQ (legend.getValueText(), "");
    EXPECT_FALSE (marked());

    choose (2, { "Crunch" });
    EXPECT_EQ (legend.getValueText(), "Crunch");
    EXPECT_FALSE (marked());
    // The status refresh finds the sound moved away from the preset, and back.
    const float mix = plain ("reverb_mix");
    console->setPlainValue ("reverb_mix", 77.0f);
    console->refreshStatus();
    EXPECT_TRUE (marked());
    // Going back to the exact old value clears the mark, so it depends on comparing the sound with
    // the preset, not on whether something was touched.
    console->setPlainValue ("reverb_mix", mix);
    console->refreshStatus();
    EXPECT_FALSE (marked());

    // Another preset loaded names itself; Init leaves no name.
    console->setPlainValue ("reverb_mix", 12.0f);
    choose (2, { "Airy" });
    menus::loadPreset (*console, "Crunch");
    EXPECT_EQ (legend.getValueText(), "Crunch");
    EXPECT_FALSE (marked());
    choose (5);
    EXPECT_EQ (legend.getValueText(), "");
    EXPECT_FALSE (marked());
}

TEST_F (ConsolePresets, ListIsSortedCaseSensitivelyAndLoadsByItem)
{
    for (const char* n : { "beta", "Alpha", "Zed" })
        choose (2, { n });
    const auto lines = walkMenu (menus::presetMenu (*console));
    EXPECT_EQ (lines[1].text, "Alpha");
    EXPECT_EQ (lines[2].text, "Zed");
    EXPECT_EQ (lines[3].text, "beta");
    EXPECT_TRUE (lines[2].ticked);
    choose (100);
    EXPECT_EQ (header(), "Alpha");

    // A file that is no preset of this amp: the sound and the name stay, and the box says why.
    folder.getChildFile ("Junk" + presets().presetFile ("x").getFileExtension()).replaceWithText ("not a preset");
    const auto mix = plain ("reverb_mix");
    // No menu is built after "Junk" is written, so 101 is looked up in the folder as it is now:
    // "Alpha" is 100 and "Junk" 101.
    choose (101);
    EXPECT_EQ (notices, juce::StringArray ({ "Not loaded|Junk\n\nThis preset is another amp's, or no preset at all." }));
    EXPECT_EQ (header(), "Alpha");
    EXPECT_EQ (plain ("reverb_mix"), mix);
}

TEST_F (ConsolePresets, SaveAsOverAnotherPresetAsksFirst)
{
    console->setPlainValue ("reverb_mix", 10.0f);
    choose (2, { "Keep" });
    const auto before = presets().presetFile ("Keep").loadFileAsString();
    choose (2, { "Other" });
    // The sound must differ from what "Keep" holds; otherwise replacing the file would leave the
    // same text and the comparisons below could not tell.
    console->setPlainValue ("reverb_mix", 60.0f);

    yes = false;
    choose (2, { "Keep" });
    EXPECT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].startsWith ("Replace preset|"));
    EXPECT_EQ (presets().presetFile ("Keep").loadFileAsString(), before);
    EXPECT_EQ (presets().currentName(), "Other");

    yes = true;
    choose (2, { "Keep" });
    EXPECT_NE (presets().presetFile ("Keep").loadFileAsString(), before);
    EXPECT_EQ (presets().currentName(), "Keep");
    // Saving under its own name again asks nothing.
    choose (2, { "Keep" });
    // The count stays at the two questions from before, one refused and one accepted.
    EXPECT_EQ (questions.size(), 2);
}

TEST_F (ConsolePresets, HostileNamesAreRefusedAndNothingIsWrittenOutsideTheFolder)
{
    // Renaming needs a current preset, so each refused name can be tried for both saving and
    // renaming.
    choose (2, { "Base" });
    const auto parent = folder.getParentDirectory();
    // The parent is listed and not just the preset folder, so a name that climbs one level up
    // would show as an extra file.
    const auto before = filesUnder (parent);
    // The literal after \x01 is split because b is a hex digit and would otherwise become part of
    // the escape.
    const juce::StringArray hostile { "../escape", "..", "a/b", "/tmp/qv-absolute-preset", "sub\\dir", "a\x01" "b",
                                      "line\nbreak", "C:evil", ".hidden", "..\\..\\up", "tab\there" };
    for (const auto& name : hostile)
    {
        SCOPED_TRACE (name.quoted());
        notices.clear();
        choose (2, { name });
        EXPECT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].startsWith ("Not saved|"));
        notices.clear();
        choose (3, { name });
        EXPECT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].startsWith ("Not renamed|"));
        EXPECT_EQ (presets().currentName(), "Base");
    }
    EXPECT_EQ (filesUnder (parent), before);
    // An absolute path may lead outside the listed parent, so it is checked on its own.
    EXPECT_FALSE (juce::File ("/tmp/qv-absolute-preset").exists());
}

TEST_F (ConsolePresets, RenameDeleteAndTheirFailures)
{
    choose (2, { "First" });
    choose (2, { "Second" });
    // "Second" was saved last and is the current preset, so it is the one renamed.
    choose (3, { "Renamed" });
    EXPECT_EQ (presets().currentName(), "Renamed");
    EXPECT_FALSE (presets().exists ("Second"));
    EXPECT_TRUE (presets().exists ("Renamed"));

    // Renaming onto another preset's file fails in place.
    choose (3, { "First" });
    // Renaming onto an existing preset is refused with a notice and, unlike saving, asks no
    // question: the list of questions below holds only the one about deleting.
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith ("Not renamed|"));
    EXPECT_EQ (presets().currentName(), "Renamed");

    yes = false;
    choose (4);
    EXPECT_EQ (questions, juce::StringArray ({ "Delete preset|Delete \"Renamed\"? Its file is removed for good." }));
    EXPECT_TRUE (presets().exists ("Renamed"));
    yes = true;
    choose (4);
    EXPECT_FALSE (presets().exists ("Renamed"));
    EXPECT_EQ (header(), "No preset");
}

TEST_F (ConsolePresets, AFailedWriteSaysNotSaved)
{
    choose (2, { "Fine" });
    // A full folder in place of the file: the write cannot succeed even for root.
    presets().presetFile ("Blocked").getChildFile ("inside").create();
    yes = true;
    choose (2, { "Blocked" });
    // The failed write must not move the current name to "Blocked" either.
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith ("Not saved|"));
    EXPECT_EQ (presets().currentName(), "Fine");
}

TEST_F (ConsolePresets, InitKeepsTrimAndDeviceAndSetsTheCleanStart)
{
    console->setPlainValue ("in_trim", 3.0f);
    console->setPlainValue ("reverb_mix", 80.0f);
    console->setPlainValue ("delay_mix", 40.0f);
    console->setPlainValue ("stereo_mode", 2.0f);
    // These five values are moved first, so that keeping the trim and resetting the others are
    // both visible changes or non-changes.
    console->setPlainValue ("gate_threshold", -20.0f);
    const auto device = plain ("preamp_device");
    const auto trim = plain ("in_trim");
    choose (5);
    EXPECT_EQ (plain ("in_trim"), trim);
    EXPECT_EQ (plain ("preamp_device"), device);
    EXPECT_NEAR (plain ("reverb_mix"), 30.0f, 1e-3f);
    EXPECT_NEAR (plain ("delay_mix"), 0.0f, 1e-3f);
    EXPECT_EQ ((int) std::lround (plain ("stereo_mode")), 0);
    const auto types = dynamic_cast<juce::AudioParameterChoice&> (param ("reverb_type")).choices;
    // If the amp has no "Plate", indexOf gives -1 and the first type, 0, is expected instead.
    EXPECT_EQ ((int) std::lround (plain ("reverb_type")), juce::jmax (0, types.indexOf ("Plate")));
    auto& g = param ("gate_threshold");
    // Compared as normalised values with the amp's own default for this parameter rather than with
    // a fixed number of dB.
    EXPECT_NEAR (g.getValue(), amp->defaultFor (g), 1e-6f);
}

// Init is one undo step named "Init" that starts the channels afresh (the preset's name goes
// with them) and counts as saved; inside an open change scope it is that scope's and moves no mark.
TEST_F (ConsolePresets, InitIsOneNamedStepThatStartsTheChannelsAfreshAndCountsAsSaved)
{
    auto& ws = amp->getWorkspace();
    // Looked up on each call, because Init starts the channels afresh and a node held from before
    // might no longer be the one in the state.
    const auto channelNode = [this] { return amp->getParameterTree().state.getChildWithName (amp->getProduct().id); };
    choose (2, { "Mine" });
    ASSERT_EQ (presets().currentName(), "Mine");
    ASSERT_TRUE (channelNode().isValid());

    console->setPlainValue ("reverb_mix", 80.0f);
    // Turns the change to 80 into a step of its own. Without it, Init's step could not be counted
    // separately, and undoing Init would not be sure to return to 80.
    ASSERT_TRUE (ws.commitPending());
    const auto undoBefore = ws.history (ws.active()).undo.size();
    choose (5);
    const auto& undo = ws.history (ws.active()).undo;
    ASSERT_EQ (undo.size(), undoBefore + 1);
    EXPECT_EQ (undo.back().name, "Init");
    EXPECT_EQ (presets().currentName(), "");
    EXPECT_EQ (header(), "No preset");
    EXPECT_FALSE (channelNode().hasProperty (dunmere::channels::Presets::presetId));
    EXPECT_EQ (ws.changesAtLoad(), ws.changes()) << "the saved mark moved to the new step";
    EXPECT_NEAR (plain ("reverb_mix"), 30.0f, 1e-3f);

    // One undo brings back both the value and the preset's name, so the name belongs to the state
    // the step restores.
    ASSERT_TRUE (ws.undo());
    EXPECT_NEAR (plain ("reverb_mix"), 80.0f, 1e-3f);
    EXPECT_EQ (presets().currentName(), "Mine");

    const auto marked = ws.changesAtLoad();
    const auto undoInScope = ws.history (ws.active()).undo.size();
    {
        auto scope = ws.beginChange();
        choose (5);
        EXPECT_NEAR (plain ("reverb_mix"), 30.0f, 1e-3f);
    }
    // Counted after the scope has closed: Init took effect inside it, yet no separate step was
    // added and the saved mark stayed where it was.
    EXPECT_EQ (ws.history (ws.active()).undo.size(), undoInScope);
    EXPECT_EQ (ws.changesAtLoad(), marked);
}
