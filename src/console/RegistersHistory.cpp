/*
 * Runs the register operations and the console's undo, redo and menu actions on top of the
 * processor's workspace. Copying and selecting share one guard: each starts only when no other
 * operation runs and the workspace is not busy, and settles pending edits before it reads or
 * switches anything. `refreshHistory` goes the other way and brings the buttons and the backdrop's
 * marks in line with the workspace.
 */
#include "console/RegistersHistory.h"

#include "console/Console.h"
#include "console/ConsoleMenus.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"

namespace dunmere::face
{
namespace
{
// Set while a register operation runs, so that one set off by a listener callback of another
// is ignored.
bool registerOperationRunning = false;

// The flag is cleared on each way out, the early return for an invalid source included.
struct RegisterOperation
{
    RegisterOperation() { registerOperationRunning = true; }
    ~RegisterOperation() { registerOperationRunning = false; }
};

bool canStart (AmpProcessor& amp) { return ! registerOperationRunning && ! amp.getWorkspace().isBusy(); }
} // namespace

juce::String registerLetter (int i) { return juce::String::charToString ((juce::juce_wchar) ('A' + i)); }

bool copyRegister (AmpProcessor& amp, int from, int to)
{
    auto& workspace = amp.getWorkspace();
    if (! canStart (amp) || from < 0 || from >= workspace.count() || to < 0 || to >= workspace.count() || from == to)
        return false;
    const RegisterOperation running;
    // Pending edits are committed before the source is read and before the changes are counted, so
    // they are not mistaken for the copy.
    workspace.commitPending();
    const auto source = from == workspace.active() ? amp.getParameterTree().copyState() : workspace.registerTree (from);
    if (! source.isValid())
        return false;
    // Success is read from the change counter, so a store that changes nothing reports false.
    const auto changesBefore = workspace.changes();
    workspace.storeRegister (to, source, {});
    return workspace.changes() != changesBefore;
}

bool selectRegister (AmpProcessor& amp, int n)
{
    auto& workspace = amp.getWorkspace();
    if (! canStart (amp) || n < 0 || n >= workspace.count() || n == workspace.active())
        return false;
    const RegisterOperation running;
    workspace.commitPending();
    workspace.switchTo (n);
    return workspace.active() == n;
}

juce::PopupMenu registerMenu (Console& console, int k)
{
    juce::PopupMenu menu;
    const int count = console.getAmp().getWorkspace().count();
    for (int i = 0; i < count; ++i)
    {
        if (i == k)
            continue;
        juce::PopupMenu::Item item ("Copy " + registerLetter (k) + " to " + registerLetter (i));
        item.itemID = i + 1;
        // The menu may outlive the console, so the action holds a safe pointer and does nothing
        // once the console is gone.
        item.setAction ([safe = juce::Component::SafePointer<Console> (&console), k, i] {
            if (auto* c = safe.getComponent())
            {
                c->endTapTempo();
                copyRegister (c->getAmp(), k, i);
            }
        });
        menu.addItem (std::move (item));
    }
    return menu;
}

// ---- the console's side ----

void Console::undo()
{
    endTapTempo();
    amp.getWorkspace().undo();
}

void Console::redo()
{
    endTapTempo();
    amp.getWorkspace().redo();
}

void Console::recallRegister (int n)
{
    endTapTempo();
    selectRegister (amp, n);
}

void Console::showRegisterMenu (int n)
{
    endTapTempo();
    auto menu = registerMenu (*this, n);
    if (auto& dialogs = consoleDialogs(); dialogs.open)
    {
        dialogs.open (std::move (menu), {});
        return;
    }
    // The register buttons follow two others in the array: register 0 is at index 2 and register 3
    // at index 5. Outside 0 to 3 the menu opens without a target.
    auto* target = n >= 0 && n < 4 ? historyButtons[(size_t) (2 + n)].get() : nullptr;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target));
}

void Console::refreshHistory()
{
    auto& workspace = amp.getWorkspace();
    const auto& history = workspace.history (workspace.active());
    const HistoryMarks marks { ! history.undo.empty(), ! history.redo.empty(), workspace.active() };
    // The backdrop is repainted only when one of the three marks differs from the last refresh.
    if (! (marks == historyMarks))
    {
        historyMarks = marks;
        backdrop->getProperties().set ("canUndo", marks.canUndo);
        backdrop->getProperties().set ("canRedo", marks.canRedo);
        backdrop->getProperties().set ("activeRegister", marks.active);
        backdrop->repaint();
    }
    for (int i = 0; i < 4; ++i)
        historyButtons[(size_t) (2 + i)]->setOn (i == marks.active, false);
    refreshSlots();

    // A state without the channel memory gets it back once the change has settled. The drive's
    // smoothing is left as the state has it: bringing it in line here would clear the redo list
    // after every undo; it follows the drive-turn setting when that changes, and channel changes.
    auto* engine = dynamic_cast<channels::Engine*> (amp.getEngine());
    if (engine == nullptr || ! historyReconciles || historyRefreshPending || engine->channels().tree().isValid())
        return;
    // Set until the queued call runs, so repeated refreshes queue just one repair.
    historyRefreshPending = true;
    // The console may be deleted before the call arrives; the token tells, and must be tested
    // before a member is touched.
    juce::MessageManager::callAsync ([token = aliveToken(), this] {
        if (token.lock() == nullptr)
            return;
        historyRefreshPending = false;
        // Looked up again, since the engine or its channel memory may have changed while the call
        // waited.
        auto* e = dynamic_cast<channels::Engine*> (amp.getEngine());
        if (e == nullptr || e->channels().tree().isValid())
            return;
        {
            // The inner block ends the change scope before the slots are refreshed.
            auto scope = amp.getWorkspace().beginChange();
            e->selectChannel (e->currentChannel());
        }
        refreshSlots();
    });
}

} // namespace dunmere::face
