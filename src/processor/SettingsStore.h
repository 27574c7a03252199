#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace dunmere
{
struct Product;
}

namespace corvanel::appkit
{
// Keys of the preferences kept in settings.json.
namespace settingsKeys
{
extern const juce::Identifier viewLitByGuitar, tunerFloorDb, tunerReferenceHz, tunerDisplay, tunerTuning,
    driveSteps, captureFolder, cabFolder, landscape, landscapeFps;
}

// One product's preferences in one JSON file shared by every process of the product. Each get
// and set goes to the file under a process-wide lock and then a named inter-process lock.
class SettingsStore
{
public:
    static SettingsStore& forProduct (const dunmere::Product&);

    juce::File file() const;
    juce::String lockName() const { return lockNameText; }

    juce::var get (const juce::Identifier& key, const juce::var& defaultValue) const;
    bool set (const juce::Identifier& key, const juce::var& value) const;

    // Read once per product, then served from memory; writers change the kept value, then set().
    static bool& litByGuitar (const dunmere::Product&);
    static int& tunerTuningIndex (const dunmere::Product&);

    SettingsStore (const juce::String& productFolder, const juce::File& baseFolder);
    SettingsStore (const SettingsStore&) = delete;
    SettingsStore& operator= (const SettingsStore&) = delete;

private:
    class Locks;

    const juce::String makerFolder { "Brannoch" };
    const juce::String productFolder;
    const juce::File baseFolder;
    const juce::String lockNameText;
    mutable juce::InterProcessLock interProcessLock;
};

struct Tuning
{
    const char* id;
    const char* label;
    int strings;
    std::array<int, 7> notes;  // MIDI notes, low string first
};

// Guitar tunings first (0..3), then the bass tunings (4..8).
extern const std::array<Tuning, 9> tuningTable;

// Index in the whole table of the tuning named `id` within the product's half; the half's
// first entry when none matches.
int tuningIndexOf (const juce::String& id, bool bass);

// Lock name for a settings file: "corvanel.settings." and the hex of the lower-cased path's hash.
juce::String settingsLockName (const juce::File& settingsFile);
} // namespace corvanel::appkit
