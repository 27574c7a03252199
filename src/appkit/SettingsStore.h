#pragma once

#include "appkit/KitProduct.h"

#include <juce_core/juce_core.h>

#include <array>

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
    static SettingsStore& forProduct (const ProductFacts&);

    juce::File file() const;
    juce::String lockName() const { return lockNameText; }

    juce::var get (const juce::Identifier& key, const juce::var& defaultValue) const;
    bool set (const juce::Identifier& key, const juce::var& value) const;

    // Read once per product, then served from memory; writers change the kept value, then set().
    static bool& litByGuitar (const ProductFacts&);
    static int& tunerTuningIndex (const ProductFacts&);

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

inline SettingsStore& settingsStoreFor (const ProductFacts& product) { return SettingsStore::forProduct (product); }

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

// --- Cached tuner preferences: read once per product, kept at a stable address ---
// A write through a reference alone is not persisted: the writer then stores the same value
// under the same key with SettingsStore::set.

int tunerFloorDb (const ProductFacts&);
int tunerReferenceHz (const ProductFacts&);
int& tunerReferenceHzRef (const ProductFacts&);
int& tunerDisplayRef (const ProductFacts&);
int& tunerTuningRef (const ProductFacts&);

// The same caches under the names the processor's side uses.
inline int& tunerDisplayMode (const ProductFacts& p) { return tunerDisplayRef (p); }
inline int tunerThresholdDb (const ProductFacts& p) { return tunerFloorDb (p); }
inline int& tuningIndexFor (std::string_view productId, const ProductFacts& p)
{
    auto facts = p;
    facts.id = productId;
    return tunerTuningRef (facts);
}

// The product's cached tuner preferences in one place.
struct ProductPreferences
{
    int& tunerReferenceHz;
    int& tunerDisplay;
    int& tunerTuning;
    int tunerFloorDb;
};

inline ProductPreferences productPreferences (const ProductFacts& p)
{
    return { tunerReferenceHzRef (p), tunerDisplayRef (p), tunerTuningRef (p), tunerFloorDb (p) };
}

// Nearest allowed value; a tie goes to the lower one.
int snapReferenceHz (int hz);
int snapFloorDb (int db);
} // namespace corvanel::appkit

namespace dunmere::prefs
{
using corvanel::appkit::snapReferenceHz;
using corvanel::appkit::tunerDisplayRef;
using corvanel::appkit::tunerFloorDb;
using corvanel::appkit::tunerReferenceHz;
using corvanel::appkit::tunerReferenceHzRef;
using corvanel::appkit::tunerTuningRef;
} // namespace dunmere::prefs
