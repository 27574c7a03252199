#pragma once

#include "processor/UserIrLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace dunmere::face
{
// The choosers of the cabinet files. Tests replace members so that no real dialog opens; an
// empty member brings back the real one.
struct CabinetDialogs
{
    // Files, folders and archives to add, several at once; `done` gets none when cancelled.
    std::function<void (const juce::File& start, std::function<void (const juce::Array<juce::File>&)> done)> chooseToAdd;
    // Where to save the cabinet; `done` gets an invalid file when cancelled.
    std::function<void (const juce::File& suggested, std::function<void (const juce::File&)> done)> chooseSaveFile;
};
CabinetDialogs& cabinetDialogs();

// What one archive or folder may bring in: entries, bytes per IR and bytes in all.
using ImportLimits = channels::UserIrLibrary::ZipLimits;
// The limits imports are checked against; tests may lower them.
ImportLimits& importLimits();

// Why an archive or folder offered for import is refused as a whole (a link, a name that is
// absolute or climbs out, an IR over the limit or too many entries or bytes, read from the
// archive's directory before anything is unpacked); empty when it may be imported.
juce::String importRefusal (const juce::File& item, const ImportLimits&);

// A file the cabinets accept (".wav", ".aif", ".aiff", ".zip", any case) or a folder.
bool isCabinetDrop (const juce::File&);

// The user's desktop trash ("Trash" in the user's data folder on Linux).
juce::File desktopTrash();
// Moves the file to the desktop trash, creating the trash as the desktop does when it is missing;
// false when the file is still where it was.
bool moveToDesktopTrash (const juce::File&);

// The product's name, "-IR-" and the cabinet's name, keeping only letters, digits and "-_. ".
juce::String cabinetSaveName (const juce::String& productName, const juce::String& cabinetName);

// A new cabinet name that stays one plain file name in its folder; empty when refused.
juce::String cabinetRenameTarget (const juce::String& typed);

// The sentence that closes the "Not added" report.
juce::String notAddedSentence();
} // namespace dunmere::face
