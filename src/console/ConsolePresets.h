#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dunmere::face
{
class Console;

// The preset menu: item ids 100 + i for the listed presets, 1 "Save", 2 "Save as…", 3 "Rename…",
// 4 "Delete", 5 "Init". The "Presets" folder is made when missing.
juce::PopupMenu presetMenu (Console&);
// Preset names in the folder, without extension, sorted case-sensitively.
juce::StringArray listPresets (Console&);
void takePresetResult (Console&, int result);
void showPresetMenu (Console&);

// The flows behind the items; each reports its own failure in a box.
void loadPreset (Console&, const juce::String& name);
void savePresetAs (Console&, const juce::String& name);
void renamePreset (Console&, const juce::String& name);
void deleteCurrentPreset (Console&);
void initSound (Console&);
} // namespace dunmere::face
