/*
 * Lists, loads, saves, renames and deletes the console's presets and resets the sound to a clean
 * start. showPresetMenu builds the menu and passes the picked id to takePresetResult, which runs
 * the matching action or first opens a prompt or question. Those answers arrive later, so their
 * callbacks hold a SafePointer to the console, and each action makes its own channels::Presets
 * through presetsOf. An engine that is not a channels::Engine has no presets, and the preset
 * actions then do nothing. Finished actions end in afterChoice, which refreshes the status.
 */
#include "console/ConsolePresets.h"

#include "appkit/AboutContent.h"
#include "console/Console.h"
#include "console/ConsoleMenus.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

#include <optional>

namespace dunmere::face
{
namespace
{
// The presets live on the channel tree, so an object made for one action sees the same state.
std::optional<channels::Presets> presetsOf (Console& c)
{
    // Callers must test the result: it is empty when the amp has no engine or one of another type.
    if (auto* engine = dynamic_cast<channels::Engine*> (c.getAmp().getEngine()))
        return channels::Presets (engine->channels().presetSetup());
    return std::nullopt;
}

juce::String extensionOf (const channels::Presets& presets)
{
    // A path is built for a dummy name just to read its extension, so listing looks for the same
    // kind of file that saving writes.
    return presets.presetFile ("x").getFileExtension();
}

bool hasCurrentFile (const channels::Presets& presets)
{
    // A preset can be current while its file is gone, for example when it was deleted outside the
    // program, so the name alone is not enough.
    return presets.currentName().isNotEmpty() && presets.exists (presets.currentName());
}

void afterChoice (Console& c) { c.refreshStatus(); }

// Overwrites without asking. savePresetAs puts its question before calling this.
void writePreset (Console& c, const juce::String& name)
{
    auto presets = presetsOf (c);
    if (! presets)
        return;
    if (const auto result = presets->save (name); result.failed())
        corvanel::appkit::showNotSaved (result.getErrorMessage());
    // The status is refreshed after a failed save too.
    afterChoice (c);
}

// Begins with a space because it is appended to the quoted name.
const juce::String refusedName = " cannot be a preset name: it must be one file name, without slashes, \"..\", "
                                 "colons or control characters.";
} // namespace

juce::StringArray listPresets (Console& c)
{
    juce::StringArray names;
    auto presets = presetsOf (c);
    if (! presets)
        return names;
    const auto folder = presets->presetFolder();
    // Creating the folder first means it exists to receive files even before the first save.
    folder.createDirectory();
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*" + extensionOf (*presets)))
        names.add (f.getFileNameWithoutExtension());
    // Sorted without regard to case. The order matters, since presetMenu and takePresetResult both
    // turn a position in this list into an id or back.
    names.sort (false);
    return names;
}

juce::PopupMenu presetMenu (Console& c)
{
    juce::PopupMenu menu;
    auto presets = presetsOf (c);
    const auto current = presets ? presets->currentName() : juce::String();
    const auto names = listPresets (c);
    menu.addSectionHeader (current.isEmpty() ? juce::String ("No preset")
                                             : current + (presets->isUnchanged() ? "" : "  (changed)"));
    // Preset ids start at 100, clear of the fixed commands 1 to 5: the third preset gets 102, and
    // takePresetResult subtracts 100 to reach index 2.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (100 + i, names[i], true, names[i] == current);
    menu.addSeparator();
    const bool hasFile = presets && hasCurrentFile (*presets);
    // Stays enabled without a current file; takePresetResult then treats it as "Save as".
    menu.addItem (1, "Save");
    menu.addItem (2, juce::String::fromUTF8 ("Save as\xe2\x80\xa6"));
    menu.addItem (3, juce::String::fromUTF8 ("Rename\xe2\x80\xa6"), hasFile);
    menu.addItem (4, "Delete", hasFile);
    menu.addSeparator();
    menu.addItem (5, "Init");
    return menu;
}

void takePresetResult (Console& c, int r)
{
    if (r <= 0)
        return;
    c.endTapTempo();
    auto presets = presetsOf (c);
    if (! presets)
        return;
    const auto current = presets->currentName();
    // The prompts and the question below return at once and are answered later, when the console
    // may be gone.
    const auto safe = juce::Component::SafePointer<Console> (&c);
    if (r >= 100)
    {
        const auto names = listPresets (c);
        // The folder is listed again here and may have shrunk since the menu was built, so the
        // index is checked before use.
        if (r - 100 < names.size())
            loadPreset (c, names[r - 100]);
    }
    else if (r == 1 && hasCurrentFile (*presets))
        writePreset (c, current);
    else if (r == 1 || r == 2)
        corvanel::appkit::textPrompt ("Save preset", current, [safe] (const juce::String& name) {
            if (auto* k = safe.getComponent())
                savePresetAs (*k, name);
        });
    else if (r == 3)
        corvanel::appkit::textPrompt ("Rename preset", current, [safe] (const juce::String& name) {
            if (auto* k = safe.getComponent())
                renamePreset (*k, name);
        });
    else if (r == 4)
        askBox (juce::MessageBoxOptions()
                    .withIconType (juce::MessageBoxIconType::QuestionIcon)
                    .withTitle ("Delete preset")
                    .withMessage ("Delete \"" + current + "\"? Its file is removed for good.")
                    .withButton ("Delete")
                    .withButton ("Cancel")
                    .withAssociatedComponent (&c),
                [safe] (int answer) {
                    // Answer 1 is the first button, Delete; Cancel gives 0.
                    if (auto* k = safe.getComponent(); k != nullptr && answer == 1)
                        deleteCurrentPreset (*k);
                });
    else if (r == 5)
        initSound (c);
    // This can run while a prompt is still open. The action behind the prompt refreshes the status
    // again once it is done.
    afterChoice (c);
}

void showPresetMenu (Console& c)
{
    c.endTapTempo();
    auto menu = presetMenu (c);
    auto done = [safe = juce::Component::SafePointer<Console> (&c)] (int r) {
        if (auto* k = safe.getComponent())
            takePresetResult (*k, r);
    };
    if (consoleDialogs().open)
        consoleDialogs().open (std::move (menu), std::move (done));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&c.getLegend (Console::presetLegend)), done);
}

void loadPreset (Console& c, const juce::String& name)
{
    auto presets = presetsOf (c);
    if (! presets)
        return;
    if (presets->load (name).failed())
        tellBox ("Not loaded", name + "\n\nThis preset is another amp's, or no preset at all.");
    afterChoice (c);
}

void savePresetAs (Console& c, const juce::String& typed)
{
    auto presets = presetsOf (c);
    // A name of nothing but spaces trims to empty and is dropped without a message.
    const auto name = typed.trim();
    if (! presets || name.isEmpty())
        return;
    // An empty File is how presetFile refuses a name, so this has to be tested before exists or
    // save uses the name.
    if (presets->presetFile (name) == juce::File())
    {
        corvanel::appkit::showNotSaved ("\"" + name + "\"" + refusedName);
        return;
    }
    // Another preset's file is replaced only when the user says so.
    if (presets->exists (name) && name != presets->currentName())
    {
        // Saving under the current name skips this question: with "Lead" current, typing "Lead"
        // overwrites it, while typing an existing "Clean" asks first.
        askBox (juce::MessageBoxOptions()
                    .withIconType (juce::MessageBoxIconType::QuestionIcon)
                    .withTitle ("Replace preset")
                    .withMessage ("A preset named \"" + name + "\" exists. Replace it?")
                    .withButton ("Replace")
                    .withButton ("Cancel")
                    .withAssociatedComponent (&c),
                [safe = juce::Component::SafePointer<Console> (&c), name] (int answer) {
                    if (auto* k = safe.getComponent(); k != nullptr && answer == 1)
                        writePreset (*k, name);
                });
        return;
    }
    writePreset (c, name);
}

void renamePreset (Console& c, const juce::String& typed)
{
    auto presets = presetsOf (c);
    const auto name = typed.trim();
    if (! presets || name.isEmpty())
        return;
    // The name is checked first so that a refused one gets the specific message; other failures
    // show the error from rename itself.
    if (presets->presetFile (name) == juce::File())
        tellBox ("Not renamed", "\"" + name + "\"" + refusedName);
    else if (const auto result = presets->rename (name); result.failed())
        tellBox ("Not renamed", result.getErrorMessage());
    afterChoice (c);
}

void deleteCurrentPreset (Console& c)
{
    auto presets = presetsOf (c);
    if (! presets || ! hasCurrentFile (*presets))
        return;
    // The current name is cleared only once the file is really gone; if deletion fails, the preset
    // stays current.
    if (presets->presetFile (presets->currentName()).deleteFile())
        presets->mark ({});
    afterChoice (c);
}

void initSound (Console& c)
{
    auto& amp = c.getAmp();
    auto& workspace = amp.getWorkspace();
    // Nothing is reset while the workspace is busy.
    if (workspace.isBusy())
        return;
    int plate = 0;
    // indexOf gives -1 when there is no "Plate", and jmax turns that into the first type.
    if (auto* p = dynamic_cast<juce::AudioParameterChoice*> (amp.findParameter ("reverb_type")))
        plate = juce::jmax (0, p->choices.indexOf ("Plate"));

    // All edits below go into this copy; the result reaches the workspace in one piece through
    // storeRegister.
    auto fresh = amp.copyLiveState (false);
    for (auto* base : amp.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        // Bypass is left as it is, and so is in_trim below: a reset of the sound does not touch
        // either.
        if (p == nullptr || p == amp.getBypassParameter())
            continue;
        const auto id = p->getParameterID();
        if (id == "in_trim")
            continue;
        // Defaults are normalised, but the state holds plain values, hence the conversion. The
        // cases below replace the default where the clean start differs from it.
        float plain = p->convertFrom0to1 (amp.defaultFor (*p));
        // The selected device is kept by writing its present value back.
        if (id == "preamp_device")
            plain = p->convertFrom0to1 (p->getValue());
        else if (id == "stereo_mode")
            plain = 0.0f;
        else if (id == "reverb_type")
            plain = (float) plate;
        else if (id == "reverb_mix")
            plain = 30.0f;
        else if (id == "delay_mix")
            plain = 0.0f;
        else if (id == "preamp_smooth")
            plain = c.drivesInSteps() ? 0.0f : 1.0f; // as the console keeps it, so nothing follows the step
        channels::Presets::setParamValue (fresh, id, plain);
    }
    // The channels start fresh; the knobs' position names would bring back the old positions.
    fresh.removeChild (fresh.getChildWithName (amp.getProduct().id), nullptr);
    // Removes preamp_meas1_pos to preamp_meas6_pos.
    for (int n = 1; n <= 6; ++n)
        fresh.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);

    // The change count is taken before the store, so that comparing it afterwards shows whether a
    // step was recorded.
    const auto before = workspace.changes();
    workspace.storeRegister (workspace.active(), fresh, "Init");
    // Recorded as its own step (no change scope held it): the clean start counts as saved.
    if (workspace.changes() != before)
        workspace.markSaved();
    afterChoice (c);
}
} // namespace dunmere::face
