/*
 * Stores preferences per product in a JSON file and serves a few of them from memory after their
 * first use. get() reads the file again on every call, while set() reads it, changes one key and
 * replaces the whole file, all under the same locks. The cached accessors go through get() once,
 * so they do not notice a later change made by another process. Tuner values are matched against
 * the permitted ones while loading, so a file edited by hand cannot bring in an unknown tuning,
 * pitch, floor or display mode.
 */
#include "appkit/SettingsStore.h"

#include "appkit/DataFolder.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace corvanel::appkit
{
namespace settingsKeys
{
const juce::Identifier viewLitByGuitar { "view_lit_by_guitar" }, tunerFloorDb { "tuner_floor_db" },
    tunerReferenceHz { "tuner_reference_hz" }, tunerDisplay { "tuner_display" }, tunerTuning { "tuner_tuning" },
    driveSteps { "drive_steps" }, captureFolder { "capture_folder" }, cabFolder { "cab_folder" },
    landscape { "landscape" }, landscapeFps { "landscape_fps" };
}

// Entries past the string count are zero-filled, so readers must stop at `strings`. The position
// matters too: callers keep indices into this table, and the guitar and bass halves must stay
// contiguous.
const std::array<Tuning, 9> tuningTable { {
    { "guitar", "Guitar standard", 6, { 40, 45, 50, 55, 59, 64 } },
    { "guitar-drop-d", "Guitar drop D", 6, { 38, 45, 50, 55, 59, 64 } },
    { "guitar-half-down", "Guitar half step down", 6, { 39, 44, 49, 54, 58, 63 } },
    { "guitar-whole-down", "Guitar whole step down", 6, { 38, 43, 48, 53, 57, 62 } },
    { "bass-4", "Bass 4 strings", 4, { 28, 33, 38, 43 } },
    { "bass-5", "Bass 5 strings", 5, { 23, 28, 33, 38, 43 } },
    { "bass-6", "Bass 6 strings", 6, { 23, 28, 33, 38, 43, 48 } },
    { "bass-drop-d", "Bass drop D", 4, { 26, 33, 38, 43 } },
    { "bass-half-down", "Bass half step down", 4, { 27, 32, 37, 42 } },
} };

namespace
{
// tuningIndexOf() splits the table here; this must move along when a guitar tuning is added or
// removed.
constexpr int firstBassTuning = 4;

// Orders the threads of this process before any of them takes an inter-process lock.
juce::CriticalSection& processWideLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Null stands for a missing file, unreadable JSON, or a top level that is not an object, such as
// an array. get() then falls back to its default and set() starts a new document.
juce::DynamicObject::Ptr readDocument (const juce::File& file)
{
    if (file.existsAsFile())
    {
        const auto parsed = juce::JSON::parse (file.loadFileAsString());
        if (auto* object = parsed.getDynamicObject(); object != nullptr && parsed.isObject())
            return object;
    }
    return nullptr;
}

// A per-product value read once from the store, kept at a stable address.
template <typename T>
class PreferenceCache
{
public:
    template <typename Load>
    T& get (const ProductFacts& product, Load&& load)
    {
        // Held during the load as well, so two threads asking first cannot both read the file. It
        // does not cover later use of the returned reference.
        const std::lock_guard<std::mutex> guard (mutex);
        auto& slot = values[toJuceString (product.id)];
        if (slot == nullptr)
            slot = std::make_unique<T> (load (SettingsStore::forProduct (product)));
        return *slot;
    }

private:
    std::mutex mutex;
    std::map<juce::String, std::unique_ptr<T>> values;
};
} // namespace

// Takes both locks or neither, with about two seconds for the two together. Callers must ask
// held(), because the constructor gives up silently.
class SettingsStore::Locks
{
public:
    explicit Locks (juce::InterProcessLock& named)
    {
        const double deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        for (;;)
        {
            if (processWideLock().tryEnter())
            {
                // The named lock gets only what the first wait left over: after 1500 ms, about 500
                // ms. At least 1 is passed because a negative time-out would mean waiting without
                // end.
                const auto left = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
                if (named.enter (juce::jmax (1, left)))
                    interProcess = &named;
                else
                    processWideLock().exit();
                return;
            }
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return;
            juce::Thread::sleep (1);
        }
    }

    ~Locks()
    {
        if (interProcess != nullptr)
        {
            interProcess->exit();
            processWideLock().exit();
        }
    }

    bool held() const noexcept { return interProcess != nullptr; }

private:
    // Set only once both locks are taken, so the destructor knows whether there is anything to
    // release.
    juce::InterProcessLock* interProcess = nullptr;
};

juce::String settingsLockName (const juce::File& settingsFile)
{
    return "corvanel.settings." + juce::String::toHexString (settingsFile.getFullPathName().toLowerCase().hashCode64());
}

// The lock name comes from file(), which reads the folder members, so these must stay declared
// before lockNameText, and that before interProcessLock.
SettingsStore::SettingsStore (const juce::String& folder, const juce::File& base)
    : productFolder (folder), baseFolder (base), lockNameText (settingsLockName (file())),
      interProcessLock (lockNameText)
{
}

// Stores are keyed by product id and live until the process ends, so the references stay valid.
// The first caller's display name fixes the folder for that id.
SettingsStore& SettingsStore::forProduct (const ProductFacts& product)
{
    static std::mutex registryMutex;
    static std::map<juce::String, std::unique_ptr<SettingsStore>> registry;

    const std::lock_guard<std::mutex> guard (registryMutex);
    auto& store = registry[toJuceString (product.id)];
    if (store == nullptr)
        store = std::make_unique<SettingsStore> ("Amps/" + toJuceString (product.displayName()),
                                                 userApplicationDataFolder());
    return *store;
}

juce::File SettingsStore::file() const
{
    const auto base = baseFolder == juce::File() ? userApplicationDataFolder() : baseFolder;
    return base.getChildFile (makerFolder).getChildFile (productFolder).getChildFile ("settings.json");
}

juce::var SettingsStore::get (const juce::Identifier& key, const juce::var& defaultValue) const
{
    // Declared outside the block so that the locks are released before the lookup.
    juce::DynamicObject::Ptr document;
    {
        const Locks locks (interProcessLock);  // a time-out does not stop a read
        document = readDocument (file());
    }
    if (document != nullptr && document->hasProperty (key))
        return document->getProperty (key);
    return defaultValue;
}

bool SettingsStore::set (const juce::Identifier& key, const juce::var& value) const
{
    const Locks locks (interProcessLock);
    // Without the locks, another process could write between the read and the replacement, and its
    // change would be lost.
    if (! locks.held())
        return false;

    const auto target = file();
    auto document = readDocument (target);
    if (document == nullptr)
    {
        // Keep a damaged file for the user to recover by hand before it is replaced.
        if (target.existsAsFile())
        {
            // An earlier damaged copy is kept too: the new one gets a free name beside it. If
            // copying fails, the damaged file stays untouched and nothing is saved.
            auto aside = target.getSiblingFile ("settings.json.bad");
            if (aside.exists())
                aside = aside.getNonexistentSibling (false);
            if (! target.copyFileTo (aside))
                return false;
        }
        document = new juce::DynamicObject();
    }
    document->setProperty (key, value);

    if (! target.getParentDirectory().createDirectory())
        return false;

    auto text = juce::JSON::toString (juce::var (document.get()), false, 15).replace ("\r\n", "\n");
    if (! text.endsWithChar ('\n'))
        text << "\n";

    // The text goes to a temporary file next to the target, so a failed write leaves the old
    // settings in place. The inner block closes the stream before the swap.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;
        out.writeText (text, false, false, nullptr);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

// Searches one half only: "bass-drop-d" gives 7 for a bass product, but 0 for a guitar product.
int tuningIndexOf (const juce::String& id, bool bass)
{
    const int first = bass ? firstBassTuning : 0;
    const int end = bass ? (int) tuningTable.size() : firstBassTuning;
    for (int i = first; i < end; ++i)
        if (id == tuningTable[(size_t) i].id)
            return i;
    return first;
}

bool& SettingsStore::litByGuitar (const ProductFacts& product)
{
    static PreferenceCache<bool> cache;
    return cache.get (product, [&] (const SettingsStore& store) {
        return (bool) store.get (settingsKeys::viewLitByGuitar, product.litByGuitar);
    });
}

int& SettingsStore::tunerTuningIndex (const ProductFacts& product) { return tunerTuningRef (product); }

// The file holds the tuning's id as text, whereas the cache holds its table index.
int& tunerTuningRef (const ProductFacts& product)
{
    static PreferenceCache<int> cache;
    return cache.get (product, [&] (const SettingsStore& store) {
        return tuningIndexOf (store.get (settingsKeys::tunerTuning, juce::String()).toString(), product.bass);
    });
}

namespace
{
template <size_t N>
int nearestOf (const std::array<int, N>& allowed, int value, int start)
{
    // Widened to 64 bits so that extreme stored values cannot overflow the subtraction.
    auto distance = [value] (int candidate) { return std::abs ((long long) candidate - (long long) value); };
    // `start` must itself be an allowed value; it is replaced only by a strictly nearer one. For
    // 434 Hz, 432 beats the starting 440, and 436, equally near, does not replace it.
    int best = start;
    for (int candidate : allowed)
        if (distance (candidate) < distance (best))
            best = candidate;
    return best;
}
} // namespace

int snapReferenceHz (int hz)
{
    static constexpr std::array<int, 11> allowed { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
    return nearestOf (allowed, hz, 440);
}

int snapFloorDb (int db)
{
    static constexpr std::array<int, 4> allowed { -80, -70, -60, -50 };
    // -65 gives -70, since -60 is no nearer; 0 gives -50.
    return nearestOf (allowed, db, -80);
}

int& tunerDisplayRef (const ProductFacts& product)
{
    static PreferenceCache<int> cache;
    return cache.get (product, [] (const SettingsStore& store) {
        const int mode = (int) store.get (settingsKeys::tunerDisplay, 0);
        return mode == 0 || mode == 1 ? mode : 0;
    });
}

int& tunerReferenceHzRef (const ProductFacts& product)
{
    static PreferenceCache<int> cache;
    return cache.get (product, [] (const SettingsStore& store) {
        return snapReferenceHz ((int) store.get (settingsKeys::tunerReferenceHz, 440));
    });
}

int tunerReferenceHz (const ProductFacts& product) { return tunerReferenceHzRef (product); }

// Returned by value, so unlike the other tuner preferences it keeps its first loaded value for the
// whole run.
int tunerFloorDb (const ProductFacts& product)
{
    static PreferenceCache<int> cache;
    return cache.get (product, [] (const SettingsStore& store) {
        return snapFloorDb ((int) store.get (settingsKeys::tunerFloorDb, -60));
    });
}
} // namespace corvanel::appkit
