/*
 * Chooses the cabinet that plays and keeps the console's cabinet slider and legend in step with
 * it. isDrawnCabinetMode() decides between two paths: drawn cabinets go through
 * chooseDrawnCabinet(), files through chooseFile(). A right-click on the cabinet legend opens a
 * menu for the first and a panel for the second; the slider's steps, wired by cabinetsChanged(),
 * take the same two paths and then call sayCabinet(). cabinetsChanged() must run again when the
 * number of choices changes, since the slider's step count is set there.
 */
#include "console/CabinetChoices.h"

#include "console/CabPanel.h"
#include "console/Console.h"
#include "console/ConsoleMenus.h"

#include "processor/AmpProcessor.h"
#include "processor/CabRequests.h"
#include "processor/ChannelEngine.h"

#include <cmath>

namespace dunmere::face
{
namespace
{
const juce::Identifier slotId { "cabinet_slot" };

void openMenuAtMouse (Console& c, juce::PopupMenu menu)
{
    auto done = [] (int) {};
    if (auto& dialogs = consoleDialogs(); dialogs.open)
    {
        dialogs.open (std::move (menu), done);
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&c).withMousePosition(), done);
}

// Widgets that open something of their own on a right-click keep it to themselves.
bool answersOwnPopup (const juce::Component* c, const juce::Component* cabinetLegend)
{
    // The cabinet legend is exempted before the Legend test below, because its right-click is
    // answered by Console::mouseDown().
    if (c == cabinetLegend)
        return false;
    if (auto* knob = dynamic_cast<const ArtKnob*> (c))
        return (bool) knob->onRightClick;
    if (auto* slider = dynamic_cast<const PlateSlider*> (c))
        return (bool) slider->onRightClick;
    if (auto* fader = dynamic_cast<const ColumnFader*> (c))
        return (bool) fader->onRightClick;
    if (auto* button = dynamic_cast<const PushButton*> (c))
        return (bool) button->onRightClick;
    if (auto* legend = dynamic_cast<const Legend*> (c))
        return (bool) legend->onClick;
    return dynamic_cast<const LearnGlass*> (c) != nullptr;
}

void switchCabinetOn (Console& c)
{
    if (c.plainValue ("cab_on") <= 0.5f)
        c.setPlainValue ("cab_on", 1.0f);
}

void chooseFile (Console& c, int i)
{
    auto* store = cabinetStore (c.getAmp());
    if (store == nullptr)
        return;
    const auto& files = store->irLibrary().files();
    // Judged before the load, so that a box appears only for a file that has a name to show; a bad
    // index stays silent.
    const bool inRange = i >= 0 && i < files.size();
    const auto result = store->chooseFile (i);
    if (inRange && result.failed())
        tellBox ("Not loaded", CabPanel::shownName (files[i]) + "\n\n" + result.getErrorMessage());
    switchCabinetOn (c);
}
} // namespace

channels::Channels* cabinetStore (AmpProcessor& amp)
{
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    return engine != nullptr ? &engine->channels() : nullptr;
}

std::function<bool (AmpProcessor&)>& drawnCabinetModeSource()
{
    static std::function<bool (AmpProcessor&)> source;
    return source;
}

bool isDrawnCabinetMode (AmpProcessor& amp)
{
    if (auto& source = drawnCabinetModeSource())
        return source (amp);
    auto* engine = amp.getEngine();
    return engine != nullptr && engine->usesCabinetSlots();
}

std::function<juce::String (channels::Channels&, int)>& drawnCabinetTextSource()
{
    static std::function<juce::String (channels::Channels&, int)> source;
    return source;
}

int keptStep (int steps, float position)
{
    if (steps < 2)
        return 0;
    // Example: 5 steps at 0.6 give 4 * 0.6 = 2.4, so step 2; 6 steps at 0.5 give 2.5, a tie, and
    // also step 2.
    return (int) std::nearbyint ((double) (steps - 1) * (double) position);
}

bool chooseDrawnCabinet (Console& c, int i)
{
    auto* store = cabinetStore (c.getAmp());
    if (store == nullptr || store->slotCount() == 0)
        return false;
    // The clamp needs at least one slot, hence the test above. With 4 slots, -1 becomes 0 and 9
    // becomes 3.
    i = juce::jlimit (0, store->slotCount() - 1, i);
    const auto text = drawnCabinetTextSource() ? drawnCabinetTextSource() (*store, i) : store->slotText (i);
    // The slot names what plays: a definition that cannot play must not take it over.
    if (! parseCabState (text))
    {
        tellBox ("Not loaded", store->slotName (i) + "\n\nThe cabinet's definition could not be read, so the cabinet "
                                                     "playing stays.");
        return false;
    }
    store->createTree().setProperty (slotId, i, nullptr);
    store->setCabinetText (text);
    switchCabinetOn (c);
    return true;
}

// ---- the console's cabinet members ----

void Console::mouseDown (const juce::MouseEvent& e)
{
    const auto* from = e.eventComponent;
    const bool fromFace = from == &stage;
    // The click may come from a child, so its position is converted to the stage's coordinates
    // before it is compared with the parts' bounds.
    const auto p = e.getEventRelativeTo (&stage).position;
    const auto within = [&p] (const juce::Component& c) { return c.getBounds().toFloat().contains (p); };

    if (e.mods.isPopupMenu())
    {
        // Order matters: a widget's own popup comes first, then popupClick() for the bare face,
        // then the areas below; a click that matches none of them opens the settings menu.
        if (! fromFace && answersOwnPopup (from, legends[cabinetLegend].get()))
            return;
        if (fromFace && popupClick (e))
            return;
        if (within (*legends[cabinetLegend]))
        {
            if (isDrawnCabinetMode (amp))
                showDrawnCabs();
            else
                showCabs();
        }
        else if (within (inputMeter))
            showInputMenu();
        else if (within (outputMeter))
            showOutputMenu (*this);
        else if (within (*tunerFace))
            showTunerMenu (*this);
        else
            showSettingsMenu (*this);
        return;
    }

    if (! fromFace && from != tunerFace.get())
        return;
    if (within (*tunerFace))
    {
        endTapTempo();
        if (layout.tunerMenuOnClick)
            showTunerMenu (*this);
        else
            setPlainValue ("tuner_on", plainValue ("tuner_on") > 0.5f ? 0.0f : 1.0f);
        return;
    }
    plainClick (e);
}

void Console::showInputMenu()
{
    endTapTempo();
    juce::PopupMenu menu;
    if (! addInputChoices (menu, *this, true))
    {
        showSettingsMenu (*this);
        return;
    }
    openMenuAtMouse (*this, std::move (menu));
}

void Console::showDrawnCabs()
{
    endTapTempo();
    auto* store = cabinetStore (amp);
    if (store == nullptr)
        return;
    const bool on = store->cabinetOn();
    juce::PopupMenu menu;
    menu.addSectionHeader ("CABINET");
    // At most one slot is marked, and none while the cabinet is off, when CABINET OFF is marked
    // instead.
    for (int i = 0; i < store->slotCount(); ++i)
        addChoice (menu, *this, store->slotName (i), on && i == store->currentSlot(), [i] (Console& k) {
            chooseDrawnCabinet (k, i);
            k.refreshSlots();
        });
    // This entry toggles: picked while the cabinet is off, it switches it back on. The value is
    // read at the pick, not when the menu opens.
    addChoice (menu, *this, "CABINET OFF", ! on, [] (Console& k) {
        k.setPlainValue ("cab_on", k.plainValue ("cab_on") > 0.5f ? 0.0f : 1.0f);
        k.sayCabinet();
    });
    openMenuAtMouse (*this, std::move (menu));
}

void Console::showCabs()
{
    endTapTempo();
    auto* store = cabinetStore (amp);
    if (store == nullptr)
        return;
    auto panel = std::make_unique<CabPanel> (*store, getWidth() - 72, getHeight() - 72);
    // The callbacks could outlive the console, so they hold a weak reference to alive and test it
    // before touching this.
    const auto token = std::weak_ptr<bool> (alive);
    const auto guarded = [token, this] (std::function<void (Console&)> action) {
        return [token, this, action] {
            if (token.lock() != nullptr)
                action (*this);
        };
    };
    panel->onPick = [token, this] (int i) {
        if (token.lock() == nullptr)
            return;
        chooseFile (*this, i);
        refreshSlots();
    };
    panel->onAdd = guarded ([] (Console& k) { k.chooseCabsToAdd(); });
    panel->onSave = guarded ([] (Console& k) { k.saveCab(); });
    panel->onRename = guarded ([] (Console& k) { k.renameCab(); });
    panel->onRemove = guarded ([] (Console& k) { k.removeCab(); });
    panel->onOk = guarded ([] (Console& k) {
        if (auto* open = dynamic_cast<Sheet*> (k.sheet.get()); open != nullptr && open->onClose)
            open->onClose();
    });
    panel->onBypass = guarded ([] (Console& k) { k.setPlainValue ("cab_on", k.plainValue ("cab_on") > 0.5f ? 0.0f : 1.0f); });
    showSheet (std::move (panel));
}

void Console::cabinetsChanged()
{
    auto& slider = *sliders[2];
    const int oldSteps = slider.steps;
    // The step is read before the count changes, as the position means nothing without the old
    // count. Example: 5 steps at 0.5 stand on step 2; with 9 steps that step lies at 2 / 8 = 0.25,
    // and with 2 steps the clamp gives step 1, at 1.0.
    const int kept = keptStep (oldSteps, slider.getValue());
    auto* store = cabinetStore (amp);
    const auto reposition = [&slider, oldSteps, kept] (int n) {
        // n is at least 2 in both calls below, so the division by n - 1 never meets zero.
        if (n == oldSteps)
            return;
        slider.steps = n;
        slider.setValue ((float) juce::jlimit (0, n - 1, kept) / (float) (n - 1), false);
        slider.repaint();
    };

    if (isDrawnCabinetMode (amp))
    {
        reposition (std::max (2, store != nullptr ? store->slotCount() : 0));
        slider.onStep = [this] (int i) {
            chooseDrawnCabinet (*this, i);
            sayCabinet();
        };
        slider.setEnabled (true);
        slider.setAlpha (1.0f);
    }
    else
    {
        const int files = store != nullptr ? store->irLibrary().files().size() : 0;
        // The slider keeps at least two steps, so 0, 1 or 2 files give 2. With fewer than two
        // files it is disabled and loses its onStep, so it cannot ask for a file that does not
        // exist.
        reposition (files >= 3 ? files : 2);
        if (files >= 2)
        {
            slider.onStep = [this] (int i) {
                chooseFile (*this, i);
                sayCabinet();
            };
            slider.setEnabled (true);
            slider.setAlpha (1.0f);
        }
        else
        {
            slider.onStep = nullptr;
            slider.setEnabled (false);
            slider.setAlpha (0.35f);
        }
    }
    refreshSlots();
}

void Console::selectCabinetFile (int i)
{
    // Gives the console's members in other files access to chooseFile(), which is local to this
    // one.
    chooseFile (*this, i);
}

void Console::sayCabinet()
{
    auto* store = cabinetStore (amp);
    const bool on = plainValue ("cab_on") > 0.5f;
    juce::String name = "OFF";
    if (on && store != nullptr)
    {
        if (isDrawnCabinetMode (amp))
            name = store->slotName (store->currentSlot());
        else
        {
            const auto& files = store->irLibrary().files();
            // The name comes from where the slider stands, not from the library's current index,
            // so the slider must already be at its new step. A step past the last file gives an
            // empty name.
            const int i = keptStep (sliders[2]->steps, sliders[2]->getValue());
            name = i >= 0 && i < files.size() ? CabPanel::shownName (files[i]) : juce::String();
        }
    }
    auto& legend = *legends[cabinetLegend];
    legend.setTexts ("CAB", name);
    legend.flash();
}
} // namespace dunmere::face
