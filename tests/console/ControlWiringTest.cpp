/*
 * Checks that the console's knobs, buttons, legends and menus drive the amp's parameters and
 * registers, and that parameter changes show on the controls in turn. The first two tests feed
 * tables of numbers to plain functions and a drag object. The others use the ConsoleTest fixture
 * and call the controls' callbacks directly, so no mouse events are needed. Whole sounds are
 * compared as serialized bytes, and edits are committed first where a register or history step
 * depends on them.
 */
#include "ConsoleTestKit.h"

#include "console/ConsoleMenus.h"
#include "console/LoadBreakdown.h"
#include "console/RegistersHistory.h"
#include "processor/Workspace.h"

using namespace dunmere::face;
using qvtest::ConsoleTest;
using qvtest::HostSide;

namespace
{
// Serializing lets one comparison cover the type, properties and children of the whole tree; a
// different property order would also count as a difference.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// The items of a built menu, in order.
std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    // The iterator does not enter submenus by default, so the indices used on the result are
    // positions at the menu's top level.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    return items;
}

// Searches undo and redo of every register, so a step still counts after an undo has moved it to
// the redo list or a recall has made another register active.
int countNamed (const dunmere::Workspace& w, const juce::String& name)
{
    int n = 0;
    for (int r = 0; r < w.count(); ++r)
    {
        for (const auto& e : w.history (r).undo)
            n += e.name == name ? 1 : 0;
        for (const auto& e : w.history (r).redo)
            n += e.name == name ? 1 : 0;
    }
    return n;
}

juce::MouseEvent doubleClickOn (juce::Component& c)
{
    // The 2 is the click count and the final false means the mouse was not dragged; positions and
    // times stay at their defaults.
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), {}, juce::Time(), 2, false };
}

// A console whose entry offers two channel choices: a toggle and a three-way switch.
class DescribedConsole final : public Console
{
public:
    using Console::Console;
    std::vector<ChoiceDescription> choiceDescriptions (int) const override
    {
        // The two-way choice takes one button and the three-way choice one per position, which
        // makes four buttons in all.
        return { { 0, "Bright", { "Off", "On" }, 0, false }, { 1, "Mode", { "1", "2", "3" }, 0, false } };
    }
};

// A console whose entry has two named tone controls, one with a known response.
class TonedConsole final : public Console
{
public:
    using Console::Console;
    ToneControls toneControls (int) const override
    {
        // Names, ids and descriptions go together by position; the description list is one
        // shorter, so Treble has an id but no response.
        return { { "Bass", "Treble" }, { "preamp_eq_lo_db", "preamp_eq_b1_db" }, { ToneDescription { { { 0, 200, 0.7f, 6, 0, 0 } }, {}, 20, 20000 } } };
    }
};

ConsoleLayout switchRowLayout()
{
    // Starts from the product's layout, so only the switch row and its labels differ from what
    // open() uses by default.
    auto l = productLayout();
    l.switchRow = { 600, 780, 400, 40, 50, 30, 0.5f };
    l.switchLabelLineB = 830.0f;
    l.switchLabelWidth = 48.0f;
    return l;
}
} // namespace

TEST (ControlWiring, TempoDragsMoveByWholeBeatsWithinTheRange)
{
    struct Case
    {
        const char* what;
        float start;
        std::vector<float> moves;
        std::vector<float> expected;  // -1: nothing set
    };
    // The expected values work out at one beat per 3 units. In the third case -6.5 gives two beats
    // down (118) and leaves -0.5, which with -2.5 makes the next full -3 (117). In the last, -9
    // would give 41 - 3 = 38, which is held at 40.
    const std::vector<Case> cases {
        { "2.9 units change nothing, 0.1 more makes one", 100.0f, { 2.9f, 0.1f }, { -1, 101 } },
        { "up past the top stays at 240", 239.6f, { 3.0f, 3.0f }, { 240, 240 } },
        { "down by two at once, the rest carries on", 120.0f, { -6.5f, -2.5f }, { 118, 117 } },
        { "down past the bottom", 41.0f, { -9.0f }, { 40 } },
    };
    for (const auto& c : cases)
    {
        // The drag carries the unused part of a move over to the next one, so each case needs a
        // fresh object.
        TempoDrag drag;
        float tempo = c.start;
        for (size_t i = 0; i < c.moves.size(); ++i)
        {
            const auto set = drag.moveBy (c.moves[i], tempo);
            if (c.expected[i] < 0)
                EXPECT_FALSE (set.has_value()) << c.what;
            else
            {
                ASSERT_TRUE (set.has_value()) << c.what;
                EXPECT_FLOAT_EQ (*set, c.expected[i]) << c.what;
                // moveBy() is given the current tempo on each call, so the value just set has to
                // be fed back for the next move.
                tempo = *set;
            }
        }
    }
}

TEST (ControlWiring, ReverbNamesDriveStepsAndTheDelayRow)
{
    const juce::StringArray names { "Room", "Hall" };
    EXPECT_EQ (reverbTypeText (names, 1), "HALL");
    // An index outside the list is held to its ends: 7 gives the last name and -2 the first. An
    // empty list gives an empty text.
    EXPECT_EQ (reverbTypeText (names, 7), "HALL");
    EXPECT_EQ (reverbTypeText (names, -2), "ROOM");
    EXPECT_EQ (reverbTypeText ({}, 0), "");

    auto nearest = [] (double x) { return std::round (x / 2.0) * 2.0; };  // steps 0, 2, 4, 6
    EXPECT_FLOAT_EQ (shownDrive (0.37f, 0.0, nearest), 0.37f);            // smoothly: unchanged
    // With 0.0 as second argument the snap function is left out, since it would turn 0.37 into 0,
    // but the result is still limited to 1.
    EXPECT_FLOAT_EQ (shownDrive (1.4f, 0.0, nearest), 1.0f);
    EXPECT_FLOAT_EQ (shownDrive (0.37f, 6.0, nearest), 2.0f / 6.0f);      // 2.22 snaps to 2
    // 0.9 * 6 = 5.4, whose nearest step is 6, the full 1.0.
    EXPECT_FLOAT_EQ (shownDrive (0.9f, 6.0, nearest), 1.0f);

    const juce::Rectangle<float> row { 640, 40, 130, 26 };
    // The row's centre is 640 + 130 / 2 = 705, so the group starts at 705 - 84 = 621. The division
    // follows at 621 + 50 + 6 = 677, and the tempo, after a gap of 22, at 677 + 30 + 22 = 729.
    const auto shown = placeDelayRow (row, 50, 30, 60);  // total 50 + 6 + 30 + 82 = 168
    EXPECT_EQ (shown.caption, juce::Rectangle<float> (621, 40, 50, 26));
    EXPECT_EQ (shown.division, juce::Rectangle<float> (677, 40, 30, 26));
    EXPECT_EQ (shown.tempo, juce::Rectangle<float> (729, 40, 60, 26));
    const auto hidden = placeDelayRow (row, 50, 30, 0);
    // Without a tempo its gap goes too: 50 + 6 + 30 = 86, and half of that is 43.
    EXPECT_FLOAT_EQ (hidden.caption.getX(), 705.0f - 43.0f);
    EXPECT_FLOAT_EQ (hidden.tempo.getWidth(), 0.0f);
}

TEST_F (ConsoleTest, TheRegisterMenuListsTheOtherRegisters)
{
    open();
    const auto items = itemsOf (registerMenu (*console, 1));
    ASSERT_EQ (items.size(), 3u);
    // An id is the target's register index plus 1, not its place in the menu: C has index 2 and id
    // 3, yet stands second because B itself is left out.
    const std::vector<std::pair<const char*, int>> expected { { "Copy B to A", 1 }, { "Copy B to C", 3 }, { "Copy B to D", 4 } };
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text, expected[i].first);
        EXPECT_EQ (items[i].itemID, expected[i].second);
        EXPECT_FALSE (items[i].isTicked);
        EXPECT_TRUE (items[i].isEnabled);
    }
}

TEST_F (ConsoleTest, RegisterCopyAndRecallRoundTripTheStateByteForByte)
{
    open();
    auto& ws = amp->getWorkspace();
    auto& gain = param ("preamp_gain");
    gain.setValueNotifyingHost (0.8f);
    ws.commitPending();
    // copyState() first writes the current parameter values into the tree, so these bytes already
    // hold the 0.8.
    const auto soundA = bytesOf (amp->getParameterTree().copyState());

    // Copy A to B through the menu, change A, then recall B and A again.
    itemsOf (registerMenu (*console, 0))[0].action();
    ASSERT_TRUE (ws.registerTree (1).isValid());
    gain.setValueNotifyingHost (0.2f);
    ws.commitPending();
    const auto changedA = bytesOf (amp->getParameterTree().copyState());

    // Buttons 0 and 1 are undo and redo, so button 3 is register 1, that is B.
    console->getHistoryButton (3).onClick();
    EXPECT_EQ (ws.active(), 1);
    EXPECT_TRUE (bytesOf (amp->getParameterTree().copyState()) == soundA);
    EXPECT_TRUE (console->getHistoryButton (3).isOn());
    EXPECT_FALSE (console->getHistoryButton (2).isOn());
    EXPECT_EQ (console->getHistoryMarks().active, 1);

    console->getHistoryButton (2).onClick();
    EXPECT_EQ (ws.active(), 0);
    // Leaving A has to store its latest sound: A comes back with 0.2, not with the 0.8 that was
    // copied to B.
    EXPECT_TRUE (bytesOf (amp->getParameterTree().copyState()) == changedA);
    EXPECT_TRUE (console->getHistoryButton (2).isOn());
}

TEST_F (ConsoleTest, RegisterCopiesFromEmptyIntoActiveAndOntoItself)
{
    open();
    auto& ws = amp->getWorkspace();
    // The change count serves as a probe: if it stays equal, none of the refused copies below
    // touched the workspace.
    const auto changes = ws.changes();
    // An empty register that is not active stores nothing; nor does a copy onto itself.
    EXPECT_FALSE (copyRegister (*amp, 2, 3));
    EXPECT_FALSE (copyRegister (*amp, 0, 0));
    // Register 9 lies beyond A to D and is refused, not held to the last one.
    EXPECT_FALSE (copyRegister (*amp, 0, 9));
    EXPECT_FALSE (ws.registerTree (3).isValid());
    EXPECT_EQ (ws.changes(), changes);
    // Selecting the active register again changes nothing and adds no history.
    console->getHistoryButton (2).onClick();
    EXPECT_EQ (ws.changes(), changes);
    EXPECT_TRUE (ws.history (0).undo.empty());

    // Copying into the active register changes the sound at once and undoes as one step.
    const auto before = bytesOf (amp->getParameterTree().copyState());
    const float gainBefore = plain ("preamp_gain");
    ASSERT_TRUE (copyRegister (*amp, 0, 2));  // C keeps the sound as it is
    param ("preamp_gain").setValueNotifyingHost (0.9f);
    ws.commitPending();
    // Taken after the commit, so the 0.9 edit is already its own step and the copy below accounts
    // for exactly one more.
    const auto undoBefore = ws.history (0).undo.size();
    ASSERT_TRUE (copyRegister (*amp, 2, 0));
    EXPECT_NEAR (plain ("preamp_gain"), gainBefore, 0.01f);
    EXPECT_TRUE (bytesOf (amp->getParameterTree().copyState()) == before);
    EXPECT_EQ (ws.history (0).undo.size(), undoBefore + 1);
    EXPECT_TRUE (console->getHistoryMarks().canUndo);
    console->getHistoryButton (0).onClick();  // UNDO
    // The undo returns to the 0.9 set above, which reads as 9.0 in the parameter's own units.
    EXPECT_NEAR (plain ("preamp_gain"), 9.0f, 0.01f);
    EXPECT_TRUE (console->getHistoryMarks().canRedo);
    EXPECT_TRUE ((bool) console->getBackdrop().getProperties()["canRedo"]);
    // Nothing the console does after the undo drops the redo step.
    qvtest::pump (200);
    // The pump has let timers and queued callbacks run; this call adds an explicit refresh, and
    // the redo step must survive both.
    console->refreshStatus();
    console->getHistoryButton (1).onClick();  // REDO
    EXPECT_NEAR (plain ("preamp_gain"), gainBefore, 0.01f);
    EXPECT_TRUE (bytesOf (amp->getParameterTree().copyState()) == before);
}

TEST_F (ConsoleTest, EveryStateChangingActionFirstEndsTapTempo)
{
    struct Case
    {
        const char* what;
        std::function<void (Console&)> act;
    };
    // The actions enter the console by different routes: button, menu item, key, legend, knob and
    // remote poll. Knobs and drags run their full begin, change, end order, and the drag of 9
    // units is worth three beats, so it really changes the tempo.
    const std::vector<Case> cases {
        { "undo", [] (Console& c) { c.getHistoryButton (0).onClick(); } },
        { "redo", [] (Console& c) { c.getHistoryButton (1).onClick(); } },
        { "register recall", [] (Console& c) { c.getHistoryButton (3).onClick(); } },
        { "register copy", [] (Console& c) { itemsOf (registerMenu (c, 0))[1].action(); } },
        { "register key", [] (Console& c) { c.keyPressed (juce::KeyPress ('b')); } },
        { "tempo reset", [] (Console& c) { c.getLegend (Console::delayTempo).onDoubleClick (doubleClickOn (c)); } },
        { "tempo drag", [] (Console& c) { c.getLegend (Console::delayTempo).onDragBegin(); c.getLegend (Console::delayTempo).onDragBy (9.0f); c.getLegend (Console::delayTempo).onDragEnd(); } },
        { "drive knob", [] (Console& c) { c.getDriveKnob().onBegin(); c.getDriveKnob().onChange (0.7f); c.getDriveKnob().onEnd(); } },
        { "filter button", [] (Console& c) { c.getSwitch (0).setOn (! c.getSwitch (0).isOn(), true); } },
        { "tone knob", [] (Console& c) { c.getToneKnob (0).onBegin(); c.getToneKnob (0).onChange (0.9f); c.getToneKnob (0).onEnd(); } },
        { "remote command", [] (Console& c) {
             // Slot 4 alone answers with a command value; every other slot gives -1. The poll is
             // then called by hand, so no timer has to fire.
             c.takeRemoteCommand = [] (int slot) { return slot == 4 ? 100 : -1; };
             c.pollRemoteCommands();
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts on a new amp, so tempo and histories left by the previous action cannot
        // affect the count below.
        amp = qvtest::makeAmpProcessor();
        open();
        double now = 1000.0;
        // The clock reads now by reference, so adding to the variable moves the console's time
        // without any waiting.
        console->clock = [&now] { return now; };
        console->tapTempo();
        now += 400.0;
        console->tapTempo();
        // Two taps 400 ms apart give 60000 / 400 = 150 beats per minute.
        ASSERT_NEAR (plain ("delay_bpm"), 150.0f, 0.05f);
        c.act (*console);
        EXPECT_FALSE (console->isTapActive());
        // The taps must end up as one step, neither lost nor split by the action. In the undo case
        // that step sits in the redo list, which is counted as well.
        EXPECT_EQ (countNamed (amp->getWorkspace(), "Tap tempo"), 1);
        // The console has to go before the next case replaces its amp, and before now, which its
        // clock refers to, leaves scope.
        console.reset();
    }
}

TEST_F (ConsoleTest, ChannelButtonsFollowTheChoiceParametersBothWays)
{
    // Built here instead of through open(), which would create a plain Console without the two
    // described choices.
    console = std::make_unique<DescribedConsole> (*amp, nullptr, switchRowLayout(), ConsoleStyle {});
    console->refreshChannel();
    const auto& table = console->getSwitchTable();
    ASSERT_EQ (table.size(), 4u);
    // Two buttons come before the table's four, so Bright is button 2 and the positions of Mode
    // are buttons 3 to 5.
    for (int b = 2; b < 6; ++b)
        EXPECT_TRUE (console->getSwitch (b).isVisible()) << b;
    EXPECT_FALSE (console->getSwitch (6).isVisible());
    EXPECT_EQ (console->getSwitch (3).getText(), "1");

    // Host automation lights the buttons.
    auto& mode = param ("preamp_sel2");
    auto& bright = param ("preamp_sel1");
    // The host side takes values from 0 to 1, so the choice index is converted first. Index 2 is
    // the third position and lights button 3 + 2 = 5.
    mode.setValueNotifyingHost (mode.convertTo0to1 (2.0f));
    bright.setValueNotifyingHost (bright.convertTo0to1 (1.0f));
    EXPECT_TRUE (console->getSwitch (5).isOn());
    EXPECT_FALSE (console->getSwitch (3).isOn());
    EXPECT_TRUE (console->getSwitch (2).isOn());

    // A click reaches the host as one gesture.
    {
        HostSide host (mode);
        console->getSwitch (3).setOn (true, true);
        // The three events are the begin, a single value and the end; a repeated value or second
        // gesture would raise the count.
        ASSERT_EQ (host.events.size(), 3u);
        EXPECT_EQ (host.events.front(), "begin");
        EXPECT_EQ (host.events.back(), "end");
    }
    EXPECT_NEAR (plain ("preamp_sel2"), 0.0f, 1e-4f);
    EXPECT_TRUE (console->getSwitch (3).isOn());
    EXPECT_FALSE (console->getSwitch (5).isOn());

    // The toggle's release selects its off choice; a lit switch position cannot be turned off.
    console->getSwitch (2).setOn (false, true);
    EXPECT_NEAR (plain ("preamp_sel1"), 0.0f, 1e-4f);
    {
        HostSide host (mode);
        console->getSwitch (3).setOn (false, true);
        // Not even an empty gesture may reach the host when the click changes nothing.
        EXPECT_TRUE (host.events.empty());
    }
    EXPECT_TRUE (console->getSwitch (3).isOn());
    EXPECT_EQ (console->getCellLayout().captions.size(), 1u);
}

TEST_F (ConsoleTest, ToneKnobsBindToTheChannelsControls)
{
    open();
    juce::StringArray bound;
    for (int i = 0; i < 6; ++i)
        bound.add (console->getBoundToneId (i));
    // The channel has three controls for six knobs; the unused knobs give empty ids, hence the
    // trailing commas.
    EXPECT_EQ (bound.joinIntoString (","), "preamp_eq_lo_db,preamp_eq_b1_db,preamp_eq_hi_db,,,");
    // A knob without a control has no callback set, so code that calls onBegin must know the knob
    // is bound.
    EXPECT_EQ (console->getToneKnob (3).onBegin, nullptr);

    HostSide host (param ("preamp_eq_lo_db"));
    auto& knob = console->getToneKnob (0);
    knob.onBegin();
    knob.onChange (0.75f);
    knob.onEnd();
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_NEAR (plain ("preamp_eq_lo_db"), 7.5f, 0.01f);
    // A refresh with unchanged ids keeps the binding.
    console->refreshSlots();
    // The change comes from the host side this time: the knob follows only if the refresh left it
    // listening to the parameter.
    param ("preamp_eq_lo_db").setValueNotifyingHost (0.25f);
    EXPECT_NEAR (knob.getValue(), 0.25f, 1e-6f);
}

TEST_F (ConsoleTest, TheLoadBreakdownShowsInASheetAndCopiesItsReport)
{
    open();
    console->getLegend (Console::cpuLegend).onClick();
    ASSERT_NE (console->currentSheet(), nullptr);
    auto* sheet = dynamic_cast<Sheet*> (console->currentSheet());
    ASSERT_NE (sheet, nullptr);
    auto* view = dynamic_cast<LoadBreakdown*> (sheet->getContent());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getWidth(), 360);
    // Each row adds 22 to a fixed 164, so five rows would give 274.
    EXPECT_EQ (view->getHeight(), 164 + 22 * (int) view->rows().size());
    EXPECT_EQ (view->rows().front().name, "TOTAL");

    // The figures are written directly, so known values appear without running audio; the cast is
    // needed because the accessor returns them as const.
    auto& load = const_cast<dunmere::AmpProcessor::LoadFigures&> (amp->getLoadFigures());
    load.stageLoad[0] = 12.5f;
    load.stageLoadPeak[0] = 40.0f;
    load.overruns = 3;
    // Puts a known text on the clipboard first, so a copy key that does nothing cannot pass on a
    // report left there earlier.
    juce::SystemClipboard::copyTextToClipboard ("before");
    view->getCopyKey().onClick();
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (text, view->reportText());
    EXPECT_TRUE (text.contains ("TOTAL, 12.5%, 40.0%")) << text;
    EXPECT_TRUE (text.contains ("overruns, 3")) << text;
    EXPECT_EQ (view->getCopyKey().flashText, "COPIED");

    view->getResetKey().onClick();
    EXPECT_EQ (load.overruns.load(), 0);
    EXPECT_FLOAT_EQ (load.stageLoadPeak[0], 0.0f);
    // Reset clears the overruns and the peaks only; the current load stays as it was.
    EXPECT_FLOAT_EQ (load.stageLoad[0], 12.5f);

}

TEST_F (ConsoleTest, TheVersionLegendOpensTheAboutPanelAndTheTunerShowsMutedOnlyWhenOn)
{
    open();
    console->getLegend (Console::versionLegend).onClick();
    ASSERT_NE (console->getVersionBadge(), nullptr);
    EXPECT_NE (console->getVersionBadge()->getOverlay(), nullptr);

    struct Case
    {
        float on, mute;
        bool shownOn, shownMuted;
    };
    // Looks for the face by type among the stage's direct children and gives null if there is
    // none, which the check below catches.
    auto* face = dynamic_cast<TunerFace*> ([this]() -> juce::Component* {
        for (auto* c : console->getStage().getChildren())
            if (dynamic_cast<TunerFace*> (c) != nullptr)
                return c;
        return nullptr;
    }());
    ASSERT_NE (face, nullptr);
    // Muted shows only while the tuner is on: the second case keeps mute at 1 with the tuner off
    // and expects neither.
    for (const auto& c : std::vector<Case> { { 1, 1, true, true }, { 0, 1, false, false }, { 1, 0, true, false } })
    {
        param ("tuner_on").setValueNotifyingHost (c.on);
        param ("tuner_mute").setValueNotifyingHost (c.mute);
        // No pump() comes before the checks, so the face must follow within the parameter call
        // itself.
        EXPECT_EQ (face->tunerOn, c.shownOn);
        EXPECT_EQ (face->mute, c.shownMuted);
    }
}

TEST_F (ConsoleTest, ToneCellsPlaceTheKnobsAndNameThemOnHover)
{
    auto l = productLayout();
    l.toneRow = { 600, 780, 400, 80, 100, 76, 0.5f };
    l.toneKnobSize = 76.0f;
    l.toneLabelTop = 850.0f;
    console = std::make_unique<TonedConsole> (*amp, nullptr, l, ConsoleStyle {});
    console->refreshChannel();
    const auto& cells = console->getCellLayout();
    ASSERT_EQ (cells.tones.size(), 2u);
    // The first control has a description and therefore a curve, here of 40 points.
    EXPECT_EQ (cells.tones[0].curve.size(), 40u);
    EXPECT_FLOAT_EQ (cells.tones[0].curve.front(), 1.0f);  // the low shelf's boost
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (console->getToneKnob (i).isVisible(), i < 2) << i;
        EXPECT_EQ (console->getHoverSpot (i).isVisible(), i < 2) << i;
    }
    // The cell is in fractional coordinates while component bounds are whole numbers, so the cell
    // is rounded before comparing.
    EXPECT_EQ (console->getToneKnob (1).getBounds(), cells.tones[1].knob.toNearestInt());

    console->getHoverSpot (1).onHover (true);
    EXPECT_EQ (console->getNameTag().getText(), "Treble");
    // The hover spot and the knob share one name tag, so leaving through the knob clears the name
    // that the spot brought up.
    console->getToneKnob (1).onHover (false);
    EXPECT_EQ (console->getNameTag().getText(), "");
    console->getToneKnob (4).onHover (true);  // no control there
    EXPECT_EQ (console->getNameTag().getText(), "");
}
