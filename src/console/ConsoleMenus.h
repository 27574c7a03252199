#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dunmere::face
{
class Console;

// What the menus, the preset flows and capture saving put on screen. Tests replace members so
// that no real window opens; an empty member brings back the real one.
struct ConsoleDialogs
{
    // A question box; `done` receives the button's result (1 for the first button, 0 for the last).
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)> done)> ask;
    // A warning with one OK button.
    std::function<void (const juce::MessageBoxOptions&)> tell;
    // A save-mode chooser for ".neural" files starting at `start`; `done` gets the chosen file,
    // or none when cancelled.
    std::function<void (const juce::File& start, std::function<void (const juce::File&)> done)> chooseSaveFile;
    // Opens a built menu; the real one shows it at the mouse and hands its result to `done`.
    std::function<void (juce::PopupMenu, std::function<void (int)> done)> open;
};
ConsoleDialogs& consoleDialogs();
void askBox (const juce::MessageBoxOptions&, std::function<void (int)> done);
void tellBox (const juce::String& title, const juce::String& message);

// Appends one item whose action runs only while the console still exists. Its id is the menu's
// item count plus one.
void addChoice (juce::PopupMenu&, Console&, const juce::String& text, bool ticked,
                std::function<void (Console&)> action, bool enabled = true);

// The menus, built afresh from the live values.
juce::PopupMenu outputMenu (Console&);
juce::PopupMenu gateMenu (Console&);
juce::PopupMenu tunerMenu (Console&);
juce::PopupMenu driveMenu (Console&);
juce::PopupMenu delayMenu (Console&);
juce::PopupMenu reverbMenu (Console&);
juce::PopupMenu settingsMenu (Console&);
// What a closed delay or reverb menu's result does.
void takeDelayResult (Console&, int result);
void takeReverbResult (Console&, int result);

// The input lines of the settings menu; false when there is nothing to choose.
bool addInputChoices (juce::PopupMenu&, Console&, bool withHeader);
juce::String inputDescription (Console&);
// The MIDI sheet of the standalone program, with the product's MIDI command reference.
void showMidiPanel (Console&);

// The clicks that open these menus and the preset menu.
void wireMenus (Console&);

void showOutputMenu (Console&);
void showGateMenu (Console&);
void showTunerMenu (Console&);
void showDriveMenu (Console&);
void showDelayMenu (Console&);
void showReverbMenu (Console&);
void showSettingsMenu (Console&);
} // namespace dunmere::face
