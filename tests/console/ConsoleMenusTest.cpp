/*
 * Drives the console's pop-up menus without showing them. Each test sets parameters, builds a
 * menu, flattens it with walk, looks lines up by their text and runs an item's action through
 * choose, then reads the parameters, settings or demo player to see the effect. The flattened
 * lines are a snapshot: ticks, enabled flags and titles do not follow later changes, so a menu is
 * built again wherever its new state matters. Delay and reverb choices go in as result numbers
 * instead of actions.
 */
#include "ConsoleTestKit.h"
#include "../standalone/StandaloneTestKit.h"

#include "AudioThreadGuard.h"

#include "appkit/SettingsStore.h"
#include "console/ConsoleMenus.h"
#include "face/FaceKit.h"
#include "face/Picture.h"
#include "processor/AmpProcessor.h"
#include "standalone/MidiPanel.h"

using dunmere::face::Console;
using qvtest::ConsoleTest;
namespace menus = dunmere::face;

namespace
{
// Holds the whole item by value, because its action is run after the iterator, and often the menu
// itself, is gone.
struct Line
{
    juce::String text;
    bool ticked, enabled, header;
    juce::PopupMenu::Item item;
};

// Every line of a menu and its sub-menus, in order, as the framework walks it.
std::vector<Line> walk (const juce::PopupMenu& menu)
{
    std::vector<Line> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            lines.push_back ({ item.text, item.isTicked, item.isEnabled, item.isSectionHeader, item });
    }
    return lines;
}

// Returns the first line with exactly this text, so of two equal texts in different sub-menus the
// earlier one wins. The pointer refers into the vector and lasts only as long as it does.
const Line* find (const std::vector<Line>& lines, const juce::String& text)
{
    for (const auto& l : lines)
        if (l.text == text)
            return &l;
    return nullptr;
}

juce::StringArray ticked (const std::vector<Line>& lines)
{
    juce::StringArray t;
    for (const auto& l : lines)
        if (l.ticked)
            t.add (l.text);
    return t;
}

// Runs the action directly and does not look at the enabled flag, so a disabled item acts as well.
// A failed assertion leaves this function only; the calling test carries on.
void choose (const std::vector<Line>& lines, const juce::String& text)
{
    const auto* line = find (lines, text);
    ASSERT_NE (line, nullptr) << text;
    ASSERT_TRUE (line->item.action != nullptr) << text;
    line->item.action();
}
} // namespace

class ConsoleMenus : public ConsoleTest
{
protected:
    void SetUp() override { open(); }
    // Takes the value in the parameter's own units, such as -62 for a threshold in dB, not the
    // normalised 0..1 value.
    void set (const char* id, float plain) { console->setPlainValue (id, plain); }
};

TEST_F (ConsoleMenus, OutputMenuTicksTheCeilingAndEnablesItOnlyWithTheLimiter)
{
    struct Case
    {
        float on, ceiling;
        const char* tick;
    };
    // The last case sets -2.96 and expects the -3.0 dB line, so a value slightly off a listed
    // ceiling still ticks its neighbour.
    for (const auto& c : std::vector<Case> { { 0.0f, -1.0f, "-1.0 dB" }, { 1.0f, -0.3f, "-0.3 dB" }, { 1.0f, -2.96f, "-3.0 dB" } })
    {
        set ("limiter_on", c.on);
        set ("limiter_ceiling", c.ceiling);
        const auto lines = walk (menus::outputMenu (*console));
        SCOPED_TRACE (c.tick);
        EXPECT_TRUE (find (lines, "LIMITER")->header);
        EXPECT_EQ (find (lines, "On")->ticked, c.on > 0.5f);
        EXPECT_TRUE (find (lines, "On")->enabled);
        EXPECT_TRUE (ticked (lines).contains (c.tick));
        EXPECT_EQ (ticked (lines).size(), c.on > 0.5f ? 2 : 1);
        for (const char* v : { "-0.1 dB", "-0.3 dB", "-0.5 dB", "-1.0 dB", "-2.0 dB", "-3.0 dB" })
            EXPECT_EQ (find (lines, v)->enabled, c.on > 0.5f) << v;
        // With the limiter off this line is disabled, but its action still sets the ceiling. "On"
        // is then a toggle: it turns the limiter off in the cases that start with it on.
        choose (lines, "-0.5 dB");
        EXPECT_NEAR (plain ("limiter_ceiling"), -0.5f, 1e-3f);
        choose (lines, "On");
        EXPECT_EQ (plain ("limiter_on") > 0.5f, c.on < 0.5f);
    }
}

TEST_F (ConsoleMenus, GateMenuTicksTheNearestThresholdWithinThreeAndGatesItsSubMenus)
{
    struct Case
    {
        float on, threshold;
        const char* title;
        juce::StringArray ticks;
    };
    // The title shows the real threshold while the tick goes to the nearest listed one: -67 is 2
    // dB from -65 and 3 dB from -70, so -65 is ticked. With the gate off, the sub-menus are
    // disabled but keep their ticks.
    for (const auto& c : std::vector<Case> { { 1.0f, -62.0f, "Threshold  -62 dB", { "On", "-60 dB", "Normal", "Start" } },
                                             { 1.0f, -67.0f, "Threshold  -67 dB", { "On", "-65 dB", "Normal", "Start" } },
                                             { 0.0f, -40.0f, "Threshold  -40 dB", { "-40 dB", "Normal", "Start" } } })
    {
        SCOPED_TRACE (c.title);
        set ("gate_on", c.on);
        set ("gate_threshold", c.threshold);
        set ("gate_decay", 0.0f);
        set ("gate_pos", 0.0f);
        const auto lines = walk (menus::gateMenu (*console));
        ASSERT_NE (find (lines, c.title), nullptr);
        EXPECT_EQ (ticked (lines), c.ticks);
        for (const char* sub : { c.title, "Closes  Normal", "Mutes at  Start" })
            EXPECT_EQ (find (lines, sub)->enabled, c.on > 0.5f) << sub;
        // Walking counts a sub-menu's own line as well as its contents, so the threshold sub-menu
        // adds 1 + 15 and the other two 1 + 2 each.
        EXPECT_EQ (lines.size(), 1u + 2u + 1u + 15u + 1u + 2u + 1u + 2u);
    }
    set ("gate_on", 1.0f);
    // One snapshot serves all three choices because each writes a different parameter. The titles
    // are made when the menu is built, so checking them needs a new walk.
    auto lines = walk (menus::gateMenu (*console));
    choose (lines, "-25 dB");
    choose (lines, "Metal");
    choose (lines, "End");
    EXPECT_NEAR (plain ("gate_threshold"), -25.0f, 1e-3f);
    EXPECT_EQ ((int) std::lround (plain ("gate_decay")), 1);
    EXPECT_EQ ((int) std::lround (plain ("gate_pos")), 1);
    lines = walk (menus::gateMenu (*console));
    EXPECT_NE (find (lines, "Closes  Metal"), nullptr);
    EXPECT_NE (find (lines, "Mutes at  End"), nullptr);
    choose (lines, "Learn");
    EXPECT_TRUE (console->getGateLearner().isRunning());
    EXPECT_TRUE (find (walk (menus::gateMenu (*console)), "Learn")->ticked);
    // Ends the run that choosing "Learn" started.
    console->getGateLearner().cancel();
}

TEST_F (ConsoleMenus, TunerMenuKeepsReferenceAndDisplayInTheSettings)
{
    set ("tuner_on", 0.0f);
    // Although held by value, prefs reads and writes through to the settings: the choices made in
    // the menu below show up in the same object.
    auto prefs = corvanel::appkit::productPreferences (dunmere::kitFacts (amp->getProduct()));
    prefs.tunerDisplay = 2;
    prefs.tunerReferenceHz = 440;
    auto lines = walk (menus::tunerMenu (*console));
    // Only muting depends on the tuner being on; reference and display can be set beforehand.
    EXPECT_FALSE (find (lines, "Mute the amp")->enabled);
    EXPECT_TRUE (find (lines, "Reference  A = 440 Hz")->enabled);
    const auto* display = find (lines, "Display  Poly");
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->enabled);
    EXPECT_FALSE (find (lines, "Needle")->ticked);
    EXPECT_FALSE (find (lines, "Strobe")->ticked);
    // Every display the tuner has can be chosen.
    ASSERT_NE (find (lines, "Poly"), nullptr);
    ASSERT_NE (find (lines, "Auto"), nullptr);
    EXPECT_EQ (ticked (lines), juce::StringArray ({ "440 Hz", "Poly" }));

    choose (lines, "Strobe");
    choose (lines, "443 Hz");
    choose (lines, "On");
    EXPECT_EQ (prefs.tunerDisplay, 1);
    EXPECT_EQ (prefs.tunerReferenceHz, 443);
    // The default of -1 makes a key that was not stored fail, instead of passing for a real value.
    EXPECT_EQ ((int) amp->getSettingsStore().get ("tuner_display", -1), 1);
    EXPECT_EQ ((int) amp->getSettingsStore().get ("tuner_reference_hz", -1), 443);
    lines = walk (menus::tunerMenu (*console));
    EXPECT_TRUE (find (lines, "Mute the amp")->enabled);
    EXPECT_NE (find (lines, "Display  Strobe"), nullptr);
    choose (lines, "Mute the amp");
    EXPECT_GT (plain ("tuner_mute"), 0.5f);
    prefs.tunerDisplay = 0;
    prefs.tunerReferenceHz = 440;
}

TEST_F (ConsoleMenus, DriveMenuSwitchesTheTurnModeAndNamesTheSaveItem)
{
    console->setDriveSteps (false);
    auto lines = walk (menus::driveMenu (*console));
    EXPECT_EQ (ticked (lines), juce::StringArray ({ "Smoothly" }));
    // The wording follows the turn mode: a smoothly turning knob can stand between captures, so
    // the nearest one is saved, while in steps the current sound is.
    EXPECT_NE (find (lines, "Save the nearest capture as .neural..."), nullptr);
    choose (lines, "In steps");
    EXPECT_TRUE (console->drivesInSteps());
    EXPECT_TRUE ((bool) amp->getSettingsStore().get ("drive_steps", false));
    lines = walk (menus::driveMenu (*console));
    EXPECT_EQ (ticked (lines), juce::StringArray ({ "In steps" }));
    EXPECT_NE (find (lines, "Save the current sound as .neural..."), nullptr);
    choose (lines, "Smoothly");
    EXPECT_FALSE (console->drivesInSteps());

    // How the knob turns is no edit of the sound: however long the timer settles, no undo step.
    auto& ws = amp->getWorkspace();
    const auto undoBefore = ws.history (ws.active()).undo.size();
    // The drive turns smoothly at this point, so "In steps" must come first for both choices to be
    // real changes.
    for (const char* mode : { "In steps", "Smoothly" })
    {
        // The mode is kept in a parameter. Checking that it moved shows that the unchanged undo
        // count does not merely come from a choice that did nothing.
        const float smooth = plain ("preamp_smooth");
        choose (walk (menus::settingsMenu (*console)), mode);
        EXPECT_NE (plain ("preamp_smooth"), smooth) << mode;
        // Twice the settling time gives a pending change ample chance to become an undo step.
        for (int i = 0; i < 2 * dunmere::Workspace::settleTicks; ++i)
            ws.settle();
        EXPECT_EQ (ws.history (ws.active()).undo.size(), undoBefore) << mode;
    }
}

TEST_F (ConsoleMenus, DelayAndReverbMenusActOnTheirResults)
{
    set ("delay_div", 5.0f);
    auto delay = walk (menus::delayMenu (*console));
    const auto divisions = dynamic_cast<juce::AudioParameterChoice&> (param ("delay_div")).choices;
    ASSERT_EQ (divisions.size(), 13);
    EXPECT_EQ (ticked (delay), juce::StringArray ({ divisions[5] }));
    // A plug-in without a host tempo says so in a last, disabled line.
    EXPECT_EQ (delay.back().text, "HOST  (no tempo)");
    EXPECT_FALSE (delay.back().enabled);
    // Results are one-based, so 9 selects index 8 below. 0, a negative number and 14, one past the
    // 13 divisions, must leave the parameter alone.
    for (const int r : { 0, -1, 14 })
    {
        menus::takeDelayResult (*console, r);
        EXPECT_EQ ((int) std::lround (plain ("delay_div")), 5) << r;
    }
    menus::takeDelayResult (*console, 9);
    EXPECT_EQ ((int) std::lround (plain ("delay_div")), 8);

    set ("reverb_type", 1.0f);
    set ("reverb_place", 0.0f);
    auto reverb = walk (menus::reverbMenu (*console));
    EXPECT_EQ (ticked (reverb), juce::StringArray ({ "Room", "PRE, before the cabinet" }));
    // The reverb menu mixes two groups in one range of results: 9002 moves the reverb behind the
    // cabinet, while small numbers pick the type, 4 giving index 3, "Plate".
    menus::takeReverbResult (*console, 9002);
    EXPECT_GT (plain ("reverb_place"), 0.5f);
    menus::takeReverbResult (*console, 4);
    EXPECT_EQ ((int) std::lround (plain ("reverb_type")), 3);
    EXPECT_EQ (ticked (walk (menus::reverbMenu (*console))), juce::StringArray ({ "Plate", "POST, after the cabinet" }));
}

TEST_F (ConsoleMenus, SettingsMenuOffersInputsOnlyWhenThereIsAChoice)
{
    set ("stereo_mode", 0.0f);
    const bool twoInputs = amp->getTotalNumInputChannels() >= 2;
    auto lines = walk (menus::settingsMenu (*console));
    bool inputSub = false;
    // The sub-menu's title continues with the input in use, so it is found by its beginning.
    for (const auto& l : lines)
        inputSub = inputSub || l.text.startsWith ("IN  ");
    EXPECT_EQ (inputSub, twoInputs);
    EXPECT_EQ (ticked (lines).contains ("Mono"), true);
    EXPECT_NE (find (lines, "DRIVE turns  Smoothly"), nullptr);
    EXPECT_EQ (find (lines, "DEMO"), nullptr);
    choose (lines, "Stereo Space");
    EXPECT_EQ ((int) std::lround (plain ("stereo_mode")), 2);

    if (twoInputs)
    {
        lines = walk (menus::settingsMenu (*console));
        choose (lines, "Right");
        EXPECT_EQ (amp->getInputMode(), 1);
        EXPECT_EQ (menus::inputDescription (*console), "Right");
        if (amp->getProduct().kind != 1)
        {
            // Stereo uses both inputs, so picking one is disabled and "Right", though chosen
            // before, loses its tick.
            set ("stereo_mode", 1.0f);
            lines = walk (menus::settingsMenu (*console));
            EXPECT_FALSE (find (lines, "Left")->enabled);
            EXPECT_TRUE (ticked (lines).contains ("Stereo"));
            EXPECT_FALSE (ticked (lines).contains ("Right"));
            EXPECT_EQ (menus::inputDescription (*console), "both, in Stereo");
        }
    }
}

// In the standalone program the settings menu opens the MIDI sheet with the product's command
// reference from its art; a plug-in, whose MIDI comes from the host, has no such item.
TEST_F (ConsoleMenus, SettingsMenuOpensTheMidiSheetOnlyInTheStandaloneProgram)
{
    // No holder exists yet, so this is the plug-in case. Creating one below is what makes the item
    // appear.
    EXPECT_EQ (find (walk (menus::settingsMenu (*console)), "MIDI..."), nullptr);

    const auto factory = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-midi-art-" + juce::Uuid().toString());
    const auto art = factory.getChildFile ("Faces").getChildFile (dunmere::face::artProduct);
    ASSERT_TRUE (art.createDirectory());
    // A line without a tab becomes a heading; a tab splits a line into its left and right part.
    // This text therefore gives two rows.
    art.getChildFile ("midi.txt").replaceWithText ("Commands\nCC 20\tchannel\n");
    dunmere::face::setFactoryFolderSource ([factory] (const juce::String&) { return factory; });
    {
        // The holder keeps a pointer to these settings, so they are declared first and destroyed
        // after it.
        juce::PropertySet settings;
        dunmere::standalone::StandalonePluginHolder::Setup setup;
        setup.settings = &settings;
        setup.makeProcessor = [] { return std::make_unique<satest::ProbeProcessor>(); };
        setup.configureDevices = [] (juce::AudioDeviceManager& dm) { dm.addAudioDeviceType (std::make_unique<satest::PumpedType>()); };
        dunmere::standalone::StandalonePluginHolder holder (std::move (setup));

        const auto lines = walk (menus::settingsMenu (*console));
        const auto* midi = find (lines, "MIDI...");
        ASSERT_NE (midi, nullptr);
        EXPECT_TRUE (midi->enabled);
        EXPECT_FALSE (midi->ticked);
        choose (lines, "MIDI...");
        auto* sheet = dynamic_cast<dunmere::face::Sheet*> (console->currentSheet());
        ASSERT_NE (sheet, nullptr);
        auto* panel = dynamic_cast<dunmere::face::MidiPanel*> (sheet->getContent());
        ASSERT_NE (panel, nullptr);
        ASSERT_EQ (panel->getRows().size(), 2u);
        EXPECT_EQ (panel->getRows()[0].kind, dunmere::face::MidiPanel::HelpRow::heading);
        EXPECT_EQ (panel->getRows()[1].left, "CC 20");
    }
    // The factory source is reset before the folder it points to is deleted.
    dunmere::face::setFactoryFolderSource ({});
    factory.deleteRecursively();
}

TEST_F (ConsoleMenus, AnItemChosenAfterTheConsoleIsGoneDoesNothing)
{
    set ("limiter_on", 0.0f);
    const auto menu = menus::outputMenu (*console);
    // The copied action outlives the console it was made for. It must notice that the console is
    // gone; the amp still exists, so the parameter can be read afterwards.
    const auto lines = walk (menu);
    console.reset();
    choose (lines, "On");
    EXPECT_LT (plain ("limiter_on"), 0.5f);
}

namespace
{
void writeWav (const juce::File& file, int channels, int length, float value)
{
    // An output stream on an existing file would append to it, so the old file goes first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned) channels, 16, {}, 0));
    juce::AudioBuffer<float> b (channels, length);
    // Channel n holds value x (n + 1): a stereo file written with 0.125 has 0.125 on the left and
    // 0.25 on the right, which tells the channels apart.
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value * (float) (ch + 1), length);
    writer->writeFromAudioSampleBuffer (b, 0, length);
}
} // namespace

TEST_F (ConsoleMenus, DemoLoopsPlayAndAFailedLoadKeepsWhatPlays)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-demo-loops-" + juce::Uuid().toString(), "");
    folder.deleteRecursively();
    auto& demo = amp->getDemoLoops();
    // Kept so that the amp's own list can be put back at the end.
    const auto shipped = demo.catalogue();
    dunmere::DemoCatalogue list;
    list.folder = folder;
    list.titles = { "One", "Broken", "Two" };
    list.files = { "one.wav", "broken.wav", "two.wav" };
    demo.setCatalogue (list);
    // The list has three titles, but the folder does not exist yet, so the menu offers no demo
    // section.
    EXPECT_EQ (find (walk (menus::settingsMenu (*console)), "DEMO"), nullptr);

    folder.createDirectory();
    writeWav (folder.getChildFile ("one.wav"), 1, 64, 0.25f);
    writeWav (folder.getChildFile ("two.wav"), 2, 64, 0.125f);
    folder.getChildFile ("broken.wav").replaceWithText ("no audio here");
    juce::StringArray notices;
    menus::consoleDialogs().tell = [&] (const juce::MessageBoxOptions& o) { notices.add (o.getTitle()); };

    auto lines = walk (menus::settingsMenu (*console));
    ASSERT_NE (find (lines, "DEMO"), nullptr);
    EXPECT_FALSE (find (lines, "Play")->ticked);
    EXPECT_TRUE (find (lines, "One")->ticked);  // no selection counts as the first
    choose (lines, "Play");
    EXPECT_TRUE (demo.isPlaying());
    EXPECT_EQ (demo.selected(), 0);

    juce::AudioBuffer<float> block (2, 16);
    block.clear();
    QV_EXPECT_REALTIME_SAFE (demo.playInto (block, 44100.0));
    EXPECT_NEAR (block.getSample (0, 3), 0.25f, 1e-3f);
    EXPECT_NEAR (block.getSample (1, 3), 0.25f, 1e-3f);  // a mono loop feeds both channels

    choose (walk (menus::settingsMenu (*console)), "Two");
    EXPECT_EQ (demo.selected(), 2);
    lines = walk (menus::settingsMenu (*console));
    // The file exists but cannot be read as audio. The box appears, and selection and playback
    // stay with "Two".
    choose (lines, "Broken");
    EXPECT_EQ (notices, juce::StringArray ({ "Not loaded" }));
    EXPECT_EQ (demo.selected(), 2);
    EXPECT_TRUE (demo.isPlaying());
    lines = walk (menus::settingsMenu (*console));
    EXPECT_TRUE (find (lines, "Two")->ticked);
    EXPECT_FALSE (find (lines, "Broken")->ticked);
    // The right channel of "Two" is 0.25. The block still holds 0.25 from the first loop, so 0.5
    // would show that playing adds to the block instead of replacing its content.
    demo.playInto (block, 44100.0);
    EXPECT_NEAR (block.getSample (1, 0), 0.25f, 1e-3f);

    // The same item stops the loop again. The block is cleared before the next call, so any sound
    // in it would come from the stopped player.
    choose (lines, "Play");
    EXPECT_FALSE (demo.isPlaying());
    block.clear();
    demo.playInto (block, 44100.0);
    EXPECT_EQ (block.getMagnitude (0, 16), 0.0f);

    // The box handler refers to the local notices list and must be removed before that list goes
    // out of scope.
    menus::consoleDialogs() = {};
    demo.setCatalogue (shipped);
    folder.deleteRecursively();
}
