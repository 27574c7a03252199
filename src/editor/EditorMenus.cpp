/*
 * Fills the editor's window menu and the menus of its three effects, and applies what is picked in
 * them. Window choices are written to the settings store and set on the windscreen at once. An
 * effect menu goes through three steps: showEffectMenu opens it, effectMenu fills it, and
 * takeEffectResult turns the number that comes back into a parameter change. Effect numbers are 0
 * for delay, 1 for phaser and 2 for reverb throughout, the same order as the editor's faders.
 */
#include "appkit/SettingsStore.h"
#include "console/ConsoleMenus.h"
#include "editor/KestrineEditor.h"
#include "face/PhaserMenu.h"
#include "processor/AmpProcessor.h"

namespace dunmere::kestrine
{
namespace
{
// Both tables are indexed by the windscreen's mode, so their order must stay in step with it and
// with landscapeIndexOf.
const char* const landscapeNames[3] { "The view", "Desert", "Still" };
const char* const landscapeTokens[3] { "world", "1993", "still" };

// Gives null both for an id the processor does not have and for a parameter of another type, so
// callers need one test.
template <class Parameter>
Parameter* typed (AmpProcessor& amp, const char* id)
{
    return dynamic_cast<Parameter*> (amp.findParameter (id));
}
} // namespace

void KestrineEditor::addWindowSections (juce::PopupMenu& menu)
{
    face::Console::addWindowSections (menu);
    auto& screen = *windscreen;
    menu.addSectionHeader ("LANDSCAPE");
    for (int i = 0; i < 3; ++i)
        face::addChoice (menu, *this, landscapeNames[i], screen.mode == i, [i] (face::Console& c) {
            auto& editor = static_cast<KestrineEditor&> (c);
            editor.getAmp().getSettingsStore().set ("landscape", juce::String (landscapeTokens[i]));
            editor.windscreen->mode = i;
            editor.windscreen->applyMode();
        }, i != 0 || ! screen.hasFailed());
    // The last argument of a rate choice is false in mode 2, the still.
    const bool still = screen.mode == 2;
    for (const int rate : { 60, 30 })
        face::addChoice (menu, *this, juce::String (rate) + " frames a second", screen.landscapeFps == rate, [rate] (face::Console& c) {
            auto& editor = static_cast<KestrineEditor&> (c);
            editor.getAmp().getSettingsStore().set ("landscape_fps", rate);
            editor.windscreen->landscapeFps = brisel::Windscreen::fpsForSetting (rate);
        }, ! still);
    // The processor's light query reads the kept flag: changing it lights the cabin at once.
    bool& lit = corvanel::appkit::SettingsStore::litByGuitar (kitFacts (getAmp().getProduct()));
    face::addChoice (menu, *this, "Lit by the guitar", lit, [&lit] (face::Console& c) {
        lit = ! lit;
        c.getAmp().getSettingsStore().set ("view_lit_by_guitar", lit);
    });
}

juce::PopupMenu KestrineEditor::effectMenu (int effect)
{
    juce::PopupMenu menu;
    auto& amp = getAmp();
    if (effect == 1)
    {
        face::phasermenu::add (menu, amp.getParameterTree());
        return menu;
    }
    // Choice items are numbered from 1 because JUCE reports 0 for a dismissed menu;
    // takeEffectResult subtracts the 1 again, so id 3 sets index 2.
    const char* choiceId = effect == 0 ? "delay_div" : "reverb_type";
    const char* placeId = effect == 0 ? "delay_place" : "reverb_place";
    if (auto* choice = typed<juce::AudioParameterChoice> (amp, choiceId))
    {
        const int current = choice->getIndex();
        for (int i = 0; i < choice->choices.size(); ++i)
            menu.addItem (i + 1, choice->choices[i], true, i == current);
    }
    if (auto* place = amp.findParameter (placeId))
    {
        menu.addSeparator();
        face::phasermenu::addPlaceSection (menu, *place);
    }
    return menu;
}

void KestrineEditor::takeEffectResult (int effect, int result)
{
    if (result == 0 || effect == 1)
        return;
    auto& amp = getAmp();
    // The place section shares the menu with the choices, so it is asked first; a result it does
    // not take is read as a choice number.
    if (auto* place = amp.findParameter (effect == 0 ? "delay_place" : "reverb_place"))
        if (face::phasermenu::handlePlaceResult (result, *place))
            return;
    auto* choice = typed<juce::AudioParameterChoice> (amp, effect == 0 ? "delay_div" : "reverb_type");
    if (choice == nullptr || result < 1 || result > choice->choices.size())
        return;
    face::phasermenu::setAsChange (*choice, (float) (result - 1));
}

void KestrineEditor::showEffectMenu (int effect)
{
    // The range check also guards the faders index used further down.
    if (effect < 0 || effect > 2)
        return;
    endTapTempo();
    auto menu = effectMenu (effect);
    if (menu.getNumItems() == 0)
        return;
    // The menu answers later, when the editor may be gone, so the callback holds a SafePointer and
    // drops the result then.
    auto done = [safe = juce::Component::SafePointer<KestrineEditor> (this), effect] (int r) {
        if (auto* e = safe.getComponent(); e != nullptr && r != 0)
            e->takeEffectResult (effect, r);
    };
    if (auto& open = face::consoleDialogs().open)
        open (std::move (menu), done);
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (faders[(size_t) effect].get()), done);
}
} // namespace dunmere::kestrine
