/*
 * Builds the console's popup menus from live parameter values and applies what the user picks.
 * Items made by addChoice carry their own action, while the delay and reverb menus use numeric ids
 * that takeDelayResult and takeReverbResult turn back into parameter values once the menu has
 * closed. The show functions end tap tempo, build a menu and hand it to openMenu, which uses the
 * replacement in consoleDialogs() if one is set and otherwise shows the menu asynchronously. A
 * menu can therefore outlive the call that opened it, so item actions and result handlers hold a
 * SafePointer to the console. wireMenus connects the clicks.
 */
#include "console/ConsoleMenus.h"

#include "appkit/SettingsStore.h"
#include "console/CaptureSaving.h"
#include "console/Console.h"
#include "console/ConsolePresets.h"
#include "face/Picture.h"
#include "processor/AmpProcessor.h"
#include "processor/Product.h"
#include "standalone/InputPicker.h"
#include "standalone/MidiPanel.h"
#include "standalone/StandaloneHolder.h"

#include <cmath>

namespace dunmere::face
{
namespace
{
// The position in this list is the plain value written to gate_decay, so reordering the names
// changes what each one selects. The mute positions, the output modes, the input choices and the
// tuner displays are tied to their values by position in the same way.
const juce::StringArray gateCloseModes { "Normal", "Metal" };
const juce::StringArray gateMutePositions { "Start", "End" };
const juce::StringArray driveTurnModes { "Smoothly", "In steps" };
const juce::StringArray outputModes { "Mono", "Stereo", "Stereo Space" };
const juce::StringArray inputChoices { "Left", "Right", "L+R" };
constexpr int referencePitches[] = { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
constexpr float ceilings[] = { -0.1f, -0.3f, -0.5f, -1.0f, -2.0f, -3.0f };
const juce::StringArray displayModes { "Needle", "Strobe", "Poly", "Auto" };

// Choice parameters come back as floats; rounding to nearest, not truncating, keeps a value such
// as 1.9999 on index 2.
int rounded (Console& c, const char* id) { return (int) std::lround (c.plainValue (id)); }
bool isOn (Console& c, const char* id) { return c.plainValue (id) > 0.5f; }
void toggle (Console& c, const char* id) { c.setPlainValue (id, isOn (c, id) ? 0.0f : 1.0f); }

// A whole change of one parameter, as the attachments make it; nothing when it would not move.
void setAsGesture (Console& c, const juce::String& id, float plain)
{
    // An id that this amp does not have is ignored without a message.
    if (auto* p = findParameterOf (c.getAmp(), id))
    {
        const float v = p->convertTo0to1 (plain);
        // The comparison is made on the normalised 0 to 1 value, so picking the item that is
        // already ticked sends the host no empty gesture.
        if (std::abs (v - p->getValue()) < 1e-7f)
            return;
        // The host needs begin and end around the change to record it as one complete automation
        // move.
        p->beginChangeGesture();
        p->setValueNotifyingHost (v);
        p->endChangeGesture();
    }
}

juce::StringArray choicesOf (Console& c, const char* id)
{
    // A missing parameter, or one that is not a choice, gives an empty list. The delay and reverb
    // menus then have no items for it, and their result handlers reject its ids.
    if (auto* p = dynamic_cast<juce::AudioParameterChoice*> (findParameterOf (c.getAmp(), id)))
        return p->choices;
    return {};
}

bool isStandaloneProgram (Console& c) { return c.getAmp().wrapperType == juce::AudioProcessor::wrapperType_Standalone; }

corvanel::appkit::ProductPreferences preferences (Console& c)
{
    return corvanel::appkit::productPreferences (kitFacts (c.getAmp().getProduct()));
}

void addDriveModes (juce::PopupMenu& menu, Console& c)
{
    // Index 1 is "In steps" in driveTurnModes, so i == 1 serves both as the tick test and as the
    // value to set.
    for (int i = 0; i < 2; ++i)
        addChoice (menu, c, driveTurnModes[i], c.drivesInSteps() == (i == 1), [i] (Console& k) { k.setDriveSteps (i == 1); });
}

void addGateSwitches (juce::PopupMenu& menu, Console& c)
{
    // The tick shows that learning is running; picking the item calls startGateLearning in either
    // state.
    addChoice (menu, c, "Learn", c.getGateLearner().isRunning(), [] (Console& k) { k.startGateLearning(); });
    addChoice (menu, c, "On", isOn (c, "gate_on"), [] (Console& k) { toggle (k, "gate_on"); });
}

// A loop that does not load leaves the playing one, its selection and its state as they were.
void playDemo (Console& c, int j)
{
    auto& demo = c.getAmp().getDemoLoops();
    // The sample rate is 0 until the host has prepared the processor, so 48000 stands in to let a
    // loop load before that.
    const auto rate = c.getAmp().getSampleRate() > 0.0 ? c.getAmp().getSampleRate() : 48000.0;
    if (! demo.load (j, rate))
        tellBox ("Not loaded", demo.catalogue().titles[j] + "\n\nThe demo loop " + demo.catalogue().fileOf (j).getFullPathName().quoted()
                                   + " could not be read.");
}

void addDemoSection (juce::PopupMenu& menu, Console& c)
{
    auto& demo = c.getAmp().getDemoLoops();
    const auto& list = demo.catalogue();
    // With no loop file on disk the whole section is left out, header included.
    if (! list.anyFileExists())
        return;
    menu.addSectionHeader ("DEMO");
    // Whether to stop or start is decided from the state at the click, not from the tick drawn
    // when the menu was built, because a loop can start or stop while the menu is open.
    addChoice (menu, c, "Play", demo.isPlaying(), [] (Console& k) {
        auto& d = k.getAmp().getDemoLoops();
        if (d.isPlaying())
            d.stopAndRewind();
        else
            playDemo (k, juce::jmax (0, d.selected()));
    });
    // A negative selection means none, and the first loop is then ticked. Play falls back to the
    // same loop, so the tick shows what Play would start.
    const int selected = juce::jmax (0, demo.selected());
    for (int j = 0; j < list.titles.size(); ++j)
        addChoice (menu, c, list.titles[j], j == selected, [j] (Console& k) {
            // The catalogue is read again at the click and the index is capped to its last title:
            // with j = 5 and three titles left, loop 2 is played.
            playDemo (k, juce::jmin (j, k.getAmp().getDemoLoops().catalogue().titles.size() - 1));
        });
}

// Callers leave done empty when the items carry their own actions. Otherwise it receives the
// picked item's id, or 0 when the menu is dismissed.
void openMenu (Console& c, juce::PopupMenu menu, std::function<void (int)> done = {})
{
    auto& dialogs = consoleDialogs();
    if (dialogs.open)
    {
        dialogs.open (std::move (menu), std::move (done));
        return;
    }
    // showMenuAsync returns at once, so done is copied into the callback and nothing after this
    // call may assume that a choice has been made.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&c), [done] (int r) {
        if (done)
            done (r);
    });
}
} // namespace

ConsoleDialogs& consoleDialogs()
{
    // One instance serves the whole process, so a replaced member stays in force for every console
    // until it is set back to empty.
    static ConsoleDialogs dialogs;
    return dialogs;
}

// Returns before the user has answered. Whatever depends on the answer belongs in done, which must
// check for itself that its console still exists.
void askBox (const juce::MessageBoxOptions& options, std::function<void (int)> done)
{
    if (consoleDialogs().ask)
        consoleDialogs().ask (options, std::move (done));
    else
        juce::AlertWindow::showAsync (options, [done] (int r) {
            if (done)
                done (r);
        });
}

void tellBox (const juce::String& title, const juce::String& message)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton ("OK");
    if (consoleDialogs().tell)
        consoleDialogs().tell (options);
    else
        juce::AlertWindow::showAsync (options, nullptr);
}

void addChoice (juce::PopupMenu& menu, Console& console, const juce::String& text, bool ticked,
                std::function<void (Console&)> action, bool enabled)
{
    juce::PopupMenu::Item item (text);
    // Zero is what a dismissed menu returns, so ids start above it. Section headers count as items
    // but separators do not: in outputMenu "On" follows one header and gets 2, and the first
    // ceiling, after the second header, gets 4.
    item.itemID = menu.getNumItems() + 1;
    item.setTicked (ticked).setEnabled (enabled);
    // The action can run long after this function has returned, so it owns its copy of the
    // callback and looks the console up through the SafePointer each time.
    item.setAction ([safe = juce::Component::SafePointer<Console> (&console), action = std::move (action)] {
        if (auto* c = safe.getComponent(); c != nullptr && action)
            action (*c);
    });
    menu.addItem (std::move (item));
}

// ---- the menus ----

juce::PopupMenu outputMenu (Console& c)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("LIMITER");
    const bool on = isOn (c, "limiter_on");
    addChoice (menu, c, "On", on, [] (Console& k) { toggle (k, "limiter_on"); });
    menu.addSectionHeader ("CEILING");
    const float ceiling = c.plainValue ("limiter_ceiling");
    // The closest ceilings are 0.2 dB apart, so a tolerance of 0.05 ticks at most one: -0.32 ticks
    // -0.3, while -0.4 ticks none. The choices are greyed out while the limiter is off.
    for (const float v : ceilings)
        addChoice (menu, c, juce::String (v, 1) + " dB", std::abs (ceiling - v) < 0.05f,
                   [v] (Console& k) { k.setPlainValue ("limiter_ceiling", v); }, on);
    return menu;
}

juce::PopupMenu gateMenu (Console& c)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("GATE");
    addGateSwitches (menu, c);
    const bool on = isOn (c, "gate_on");
    const int threshold = rounded (c, "gate_threshold");
    // addSubMenu takes its menu by value, so each submenu has to be filled before it is attached.
    juce::PopupMenu thresholds, closes, mutes;
    // The steps are 5 dB apart and a distance of up to 2 ticks an item, so a whole number from -80
    // to -10 ticks exactly one: -63 is 2 from -65 and 3 from -60, so -65 is ticked.
    for (int n = -80; n <= -10; n += 5)
        addChoice (thresholds, c, juce::String (n) + " dB", std::abs (n - threshold) < 3,
                   [n] (Console& k) { k.setPlainValue ("gate_threshold", (float) n); });
    menu.addSubMenu ("Threshold  " + juce::String (threshold) + " dB", thresholds, on);
    const int decay = rounded (c, "gate_decay"), pos = rounded (c, "gate_pos");
    for (int i = 0; i < gateCloseModes.size(); ++i)
        addChoice (closes, c, gateCloseModes[i], i == decay, [i] (Console& k) { k.setPlainValue ("gate_decay", (float) i); });
    // Only the title's index is clamped, to keep the lookup inside the list. The ticks compare the
    // raw value, so an out-of-range one ticks nothing.
    menu.addSubMenu ("Closes  " + gateCloseModes[juce::jlimit (0, 1, decay)], closes, on);
    for (int i = 0; i < gateMutePositions.size(); ++i)
        addChoice (mutes, c, gateMutePositions[i], i == pos, [i] (Console& k) { k.setPlainValue ("gate_pos", (float) i); });
    menu.addSubMenu ("Mutes at  " + gateMutePositions[juce::jlimit (0, 1, pos)], mutes, on);
    return menu;
}

juce::PopupMenu tunerMenu (Console& c)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("TUNER");
    const bool on = isOn (c, "tuner_on");
    addChoice (menu, c, "On", on, [] (Console& k) { toggle (k, "tuner_on"); });
    // Greyed out while the tuner is off, though its tick still shows the stored setting.
    addChoice (menu, c, "Mute the amp", isOn (c, "tuner_mute"), [] (Console& k) { toggle (k, "tuner_mute"); }, on);

    auto prefs = preferences (c);
    const int reference = prefs.tunerReferenceHz;
    juce::PopupMenu references, displays;
    for (const int n : referencePitches)
        addChoice (references, c, juce::String (n) + " Hz", n == reference, [n] (Console& k) {
            // The action captures only the number and makes its own preferences object, since the
            // prefs used to build the menu are gone by the time of the click. The snapped pitch
            // goes to both the preferences and the amp's settings store.
            const int hz = corvanel::appkit::snapReferenceHz (n);
            preferences (k).tunerReferenceHz = hz;
            k.getAmp().getSettingsStore().set (corvanel::appkit::settingsKeys::tunerReferenceHz, hz);
        });
    menu.addSubMenu ("Reference  A = " + juce::String (reference) + " Hz", references, true);

    const int mode = prefs.tunerDisplay;
    for (int i = 0; i < displayModes.size(); ++i)
        addChoice (displays, c, displayModes[i], i == mode, [i] (Console& k) {
            preferences (k).tunerDisplay = i;
            k.getAmp().getSettingsStore().set (corvanel::appkit::settingsKeys::tunerDisplay, i);
        });
    // A stored mode outside 0 to 3 is titled "Needle", with no display ticked.
    menu.addSubMenu ("Display  " + displayModes[mode >= 0 && mode < 4 ? mode : 0], displays, true);
    return menu;
}

juce::PopupMenu driveMenu (Console& c)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("DRIVE TURNS");
    addDriveModes (menu, c);
    menu.addSeparator();
    juce::PopupMenu::Item save (c.drivesInSteps() ? "Save the current sound as .neural..."
                                                  : "Save the nearest capture as .neural...");
    save.itemID = 3;
    save.setAction ([safe = juce::Component::SafePointer<Console> (&c)] {
        if (auto* k = safe.getComponent())
            saveCapture (*k);
    });
    menu.addItem (std::move (save));
    return menu;
}

juce::PopupMenu delayMenu (Console& c)
{
    juce::PopupMenu menu;
    const auto divisions = choicesOf (c, "delay_div");
    const int current = rounded (c, "delay_div");
    // Ids are the choice index plus one, because 0 means dismissed. takeDelayResult takes the one
    // off again: the third division has id 3 and sets the parameter to 2.
    for (int i = 0; i < divisions.size(); ++i)
        menu.addItem (i + 1, divisions[i], true, i == current);
    if (! isStandaloneProgram (c))
    {
        menu.addSeparator();
        const double bpm = c.getAmp().hostBpm();
        // An information line only: it is disabled, and takeDelayResult ignores its negative id. A
        // tempo of zero or less is shown as no tempo.
        menu.addItem (-1, bpm > 0.0 ? "HOST  " + juce::String (bpm, 1) + " BPM" : juce::String ("HOST  (no tempo)"), false);
    }
    return menu;
}

void takeDelayResult (Console& c, int r)
{
    // The upper bound is checked against the current choices, so an id that matches none of them
    // changes nothing.
    if (r > 0 && r <= choicesOf (c, "delay_div").size())
        setAsGesture (c, "delay_div", (float) (r - 1));
}

juce::PopupMenu reverbMenu (Console& c)
{
    juce::PopupMenu menu;
    const auto types = choicesOf (c, "reverb_type");
    const int current = rounded (c, "reverb_type");
    for (int i = 0; i < types.size(); ++i)
        menu.addItem (i + 1, types[i], true, i == current);
    // The PLACE section appears only for an amp that has this parameter.
    if (findParameterOf (c.getAmp(), "reverb_place") != nullptr)
    {
        const bool post = c.plainValue ("reverb_place") > 0.5f;
        menu.addSeparator();
        menu.addSectionHeader ("PLACE");
        // These two ids sit far above the type ids, which count up from 1, so takeReverbResult can
        // tell the two groups apart.
        menu.addItem (9001, "PRE, before the cabinet", true, ! post);
        menu.addItem (9002, "POST, after the cabinet", true, post);
    }
    return menu;
}

void takeReverbResult (Console& c, int r)
{
    if (r <= 0)
        return;
    if (r == 9001 || r == 9002)
        setAsGesture (c, "reverb_place", r == 9001 ? 0.0f : 1.0f);
    else if (r <= choicesOf (c, "reverb_type").size())
        setAsGesture (c, "reverb_type", (float) (r - 1));
}

juce::PopupMenu settingsMenu (Console& c)
{
    juce::PopupMenu menu;
    c.addWindowSections (menu);
    menu.addSectionHeader ("INPUT");
    juce::PopupMenu inputs;
    // The submenu is attached only when there was something to put in it.
    if (addInputChoices (inputs, c, false))
        menu.addSubMenu ("IN  " + inputDescription (c), inputs, true);
    juce::PopupMenu drive;
    addDriveModes (drive, c);
    menu.addSubMenu ("DRIVE turns  " + driveTurnModes[c.drivesInSteps() ? 1 : 0], drive, true);
    menu.addSectionHeader ("OUTPUT");
    const int mode = rounded (c, "stereo_mode");
    for (int j = 0; j < outputModes.size(); ++j)
        addChoice (menu, c, outputModes[j], j == mode, [j] (Console& k) { k.setPlainValue ("stereo_mode", (float) j); });
    menu.addSectionHeader ("GATE");
    addGateSwitches (menu, c);
    // The program's MIDI inputs are the standalone holder's; a plug-in gets its MIDI from the host.
    if (standalone::StandalonePluginHolder::getInstance() != nullptr)
    {
        menu.addSeparator();
        addChoice (menu, c, "MIDI...", false, [] (Console& k) { showMidiPanel (k); });
    }
    addDemoSection (menu, c);
    return menu;
}

void showMidiPanel (Console& c)
{
    // Without a command file the panel still opens, with an empty reference text.
    const auto commands = artFile (artProduct, "midi.txt", artOverrideVariable);
    // The panel is handed over with its ownership; nothing here keeps a pointer to it.
    c.showSheet (std::make_unique<MidiPanel> (juce::String (c.getAmp().getProduct().id),
                                              commands.existsAsFile() ? commands.loadFileAsString() : juce::String()));
}

bool addInputChoices (juce::PopupMenu& menu, Console& c, bool withHeader)
{
    // When the standalone picker has inputs it takes precedence, and the Left, Right, L+R modes
    // below are not offered. inputDescription tests the picker in the same way, so the title
    // matches the lines under it.
    if (auto* picker = standaloneInputs::Picker::current(); picker != nullptr && picker->getNumInputs() > 0)
    {
        c.addInputLines (menu, withHeader);
        return true;
    }
    // A plug-in with one input bus of fewer than two channels has nothing to choose.
    if (c.getAmp().getTotalNumInputChannels() < 2)
        return false;
    if (withHeader)
        menu.addSectionHeader ("IN  " + inputDescription (c));
    // Stereo, mode 1, uses both channels, so the choices are then greyed out and unticked; a
    // product of kind 1 keeps them in every mode.
    const bool enabled = c.getAmp().getProduct().kind == 1 || rounded (c, "stereo_mode") != 1;
    const int current = c.getAmp().getInputMode();
    for (int i = 0; i < inputChoices.size(); ++i)
    {
        const auto text = inputChoices[i] + (i == 2 ? ", combs a DI with a mic" : "");
        addChoice (menu, c, text, enabled && i == current, [i] (Console& k) { k.getAmp().setInputMode (i); }, enabled);
    }
    return true;
}

juce::String inputDescription (Console& c)
{
    if (auto* picker = standaloneInputs::Picker::current(); picker != nullptr && picker->getNumInputs() > 0)
        return standaloneInputs::selectionText (picker->getApplied());
    auto& amp = c.getAmp();
    if (amp.getTotalNumInputChannels() < 2 || (amp.getProduct().kind != 1 && rounded (c, "stereo_mode") == 1))
        return "both, in Stereo";
    // The clamp keeps an unexpected stored mode inside the three names.
    return inputChoices[juce::jlimit (0, 2, amp.getInputMode())];
}

// ---- opening ----

void showOutputMenu (Console& c) { c.endTapTempo(); openMenu (c, outputMenu (c)); }
// Tap tempo is ended before the menu is built, so the ticks and titles are read after it has
// closed. The order matters in all the show functions.
void showGateMenu (Console& c) { c.endTapTempo(); openMenu (c, gateMenu (c)); }
void showTunerMenu (Console& c) { c.endTapTempo(); openMenu (c, tunerMenu (c)); }
void showDriveMenu (Console& c) { c.endTapTempo(); openMenu (c, driveMenu (c)); }
void showSettingsMenu (Console& c) { c.endTapTempo(); openMenu (c, settingsMenu (c)); }

void showDelayMenu (Console& c)
{
    c.endTapTempo();
    // These items have ids and no actions, so the choice takes effect only through this handler.
    openMenu (c, delayMenu (c), [safe = juce::Component::SafePointer<Console> (&c)] (int r) {
        if (auto* k = safe.getComponent())
            takeDelayResult (*k, r);
    });
}

void showReverbMenu (Console& c)
{
    c.endTapTempo();
    openMenu (c, reverbMenu (c), [safe = juce::Component::SafePointer<Console> (&c)] (int r) {
        if (auto* k = safe.getComponent())
            takeReverbResult (*k, r);
    });
}

void wireMenus (Console& c)
{
    // The handlers keep a plain pointer, so they must not outlive the console. They are assigned,
    // not added: wiring again replaces them.
    auto* console = &c;
    c.getLegend (Console::reverbLegend).onClick = [console] { showReverbMenu (*console); };
    c.getLegend (Console::delayDivision).onClick = [console] { showDelayMenu (*console); };
    c.getLegend (Console::presetLegend).onClick = [console] { showPresetMenu (*console); };
    c.getLegend (Console::gateLegend).onClick = [console] { showGateMenu (*console); };
    c.getLegend (Console::limiterLegend).onClick = [console] { showOutputMenu (*console); };
    c.getOutputFader().onRightClick = [console] (const juce::MouseEvent&) { showOutputMenu (*console); };
    c.getDriveKnob().onRightClick = [console] { showDriveMenu (*console); };
    c.getInputFader().onRightClick = [console] (const juce::MouseEvent&) {
        // The picker is looked up at each click, as its presence and its input count can differ
        // from when the menus were wired.
        auto* picker = standaloneInputs::Picker::current();
        if (picker == nullptr || picker->getNumInputs() <= 0)
        {
            showSettingsMenu (*console);
            return;
        }
        // The settings branch above ends tap tempo inside showSettingsMenu; this branch opens its
        // menu directly and has to do it here.
        console->endTapTempo();
        juce::PopupMenu menu;
        addInputChoices (menu, *console, true);
        openMenu (*console, std::move (menu));
    };
}

// ---- the console's drive mode ----

void Console::setDriveSteps (bool steps)
{
    // The flag is set before the parameter moves, so code that runs on the change and asks
    // drivesInSteps() already gets the new mode.
    driveSteps = steps;
    amp.getSettingsStore().set (corvanel::appkit::settingsKeys::driveSteps, steps);
    {
        // How the knob turns is a preference, not an edit of the sound: no undo step of its own.
        auto scope = amp.getWorkspace().beginChange();
        // The parameter means smooth, so the flag is inverted: steps gives 0. initSound writes the
        // same mapping, and the two must agree. refreshSlots also has to run before the scope
        // closes.
        setPlainValue ("preamp_smooth", steps ? 0.0f : 1.0f);
        refreshSlots();
    }
    driveKnob.repaint();
}
} // namespace dunmere::face
