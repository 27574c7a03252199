/*
 * Checks the settings and update stores on real files, within one process and between two. Each
 * case makes a TestProduct with its own id, gets the store for it, writes through the store and
 * then reads back through the store or straight from the file. For the two-process cases
 * SecondProcess starts this same program with a filter for the Role test and passes the role,
 * product id and an extra path in environment variables. Parent and child then meet on the same
 * files and named locks. A preference must be stored before its first read, as later reads come
 * from memory.
 */
#include "KitTestKit.h"

#include "appkit/DataFolder.h"
#include "appkit/SettingsStore.h"
#include "appkit/UpdateStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

using corvanel::appkit::SettingsStore;
namespace kit = corvanel::appkit;

namespace
{
// Stores and caches live for the whole process, so every case takes a product id of its own.
struct TestProduct : kittest::TestProduct
{
    // Only kind 1 makes a bass product; the default 0 leaves the flag false.
    explicit TestProduct (const juce::String& name, int kind = 0) : kittest::TestProduct (name.toStdString(), kind == 1)
    {
    }
    // Bound to the facts of the base, which is built first. As the base cannot be copied, the
    // reference cannot end up pointing into another object.
    const kit::ProductFacts& product = facts;
};

const juce::Identifier keyA { "alpha" };
// Parent and child run the same program, so both use the same counts and the parent can work out
// the final totals.
constexpr int childWrites = 200, parentWrites = 100, childUpdateWrites = 40, parentUpdateWrites = 30;

// Parses the file directly, past the store, so that checks see what is on disk. Text that does not
// parse gives a void var, hence the isObject checks in the callers.
juce::var readFile (const SettingsStore& store) { return juce::JSON::parse (store.file().loadFileAsString()); }

// Runs the SecondProcess test of this program in another process with the given role.
class SecondProcess
{
public:
    SecondProcess (const char* role, const juce::String& productId, const juce::String& extra = {})
    {
        // The variables must be set before start, as the child takes over the environment at that
        // moment.
        setenv ("QV_SETTINGS_ROLE", role, 1);
        setenv ("QV_SETTINGS_PRODUCT", productId.toRawUTF8(), 1);
        setenv ("QV_SETTINGS_EXTRA", extra.toRawUTF8(), 1);
        // The filter limits the child to the Role test; without it the child would run the whole
        // suite. The flags of 0 ask for no output, so no pipe has to be emptied while the child
        // runs.
        started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                       .getFullPathName(),
                                                   "--gtest_filter=SettingsStoreSecondProcess.Role" },
                               0);
        // Removing the role is enough to make Role skip itself if this process comes to it later.
        // The other two variables are read only when a role is set.
        unsetenv ("QV_SETTINGS_ROLE");
    }

    bool finishedCleanly()
    {
        // Exit code 0 carries the result of the child's own assertions, since a failed one makes
        // the test program return 1. The wait ends after 60 seconds, and a child still running
        // then counts as a failure.
        return started && child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
    }

    bool started = false;
    juce::ChildProcess child;
};

bool waitForFile (const juce::File& f)
{
    // Waits at most 2000 * 5 ms = 10 seconds. The check after the loop tells a file that appeared
    // from a time-out.
    for (int i = 0; i < 2000 && ! f.existsAsFile(); ++i)
        juce::Thread::sleep (5);
    return f.existsAsFile();
}
} // namespace

TEST (SettingsStoreSecondProcess, Role)
{
    const char* role = std::getenv ("QV_SETTINGS_ROLE");
    if (role == nullptr)
        GTEST_SKIP() << "runs only as the second process of the two-process cases";
    TestProduct p (std::getenv ("QV_SETTINGS_PRODUCT"));
    auto& store = SettingsStore::forProduct (p.product);
    const juce::String extra (std::getenv ("QV_SETTINGS_EXTRA"));

    if (juce::String (role) == "writer")
    {
        // A short pause between writes, as a user's changes come: the lock is not fair, and a
        // process writing back to back can keep the other one out past its time-out.
        auto updates = kit::updateStoreFor (p.product);
        for (int i = 0; i < childWrites; ++i)
        {
            // The child_ prefix keeps these keys apart from the parent's, so a missing key at the
            // end means that one process overwrote the other's write.
            ASSERT_TRUE (store.set (juce::Identifier ("child_" + juce::String (i)), i));
            // The first 40 rounds also write to the update file, which brings both files under
            // contention in the same stretch of time.
            if (i < childUpdateWrites)
                ASSERT_TRUE (kit::editSharedProperties (updates->properties(), [i] (juce::PropertiesFile& f) {
                    f.setValue ("child_" + juce::String (i), i);
                }));
            juce::Thread::sleep (2);
        }
        // Written after the loop under keys the parent leaves alone. The parent looks for both at
        // the end, next to the last values it wrote itself.
        ASSERT_TRUE (store.set (kit::settingsKeys::tunerDisplay, 1));
        ASSERT_TRUE (kit::editSharedProperties (updates->properties(),
                                                [] (juce::PropertiesFile& f) { f.setValue ("updateAutoCheck", false); }));
    }
    else if (juce::String (role) == "holder")
    {
        juce::InterProcessLock lock (store.lockName());
        // The order matters: the marker file is created only once the lock is held, so a parent
        // that sees the file knows that its own write will meet a taken lock.
        ASSERT_TRUE (lock.enter (5000));
        ASSERT_TRUE (juce::File (extra).create());
        // Three seconds outlast the two after which the parent's set gives up; a shorter hold
        // would let that write succeed.
        juce::Thread::sleep (3000);
        lock.exit();
    }
}

TEST (SettingsStore, FirstSetCreatesTheFoldersAndAOnePropertyObject)
{
    TestProduct p ("QvSettingsFirst");
    auto& store = SettingsStore::forProduct (p.product);
    // The expected path is built from XDG_CONFIG_HOME, so the run needs that variable set to the
    // folder the stores use. It also has to be a fresh folder, because the check below fails if
    // this product's folder exists already.
    const auto home = juce::File (juce::String (std::getenv ("XDG_CONFIG_HOME")));
    EXPECT_EQ (store.file(), home.getChildFile ("Brannoch/Amps/QvSettingsFirst/settings.json"));
    EXPECT_FALSE (store.file().getParentDirectory().exists());
    EXPECT_EQ ((int) store.get (keyA, 7), 7);

    ASSERT_TRUE (store.set (keyA, 3));
    const auto text = store.file().loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.endsWithChar ('\n'));
    const auto document = readFile (store);
    ASSERT_TRUE (document.isObject());
    // One key set means one property in the file: the default 7 asked for above was not stored.
    EXPECT_EQ (document.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ ((int) store.get (keyA, 7), 3);

    ASSERT_TRUE (store.set ("beta", "text"));
    EXPECT_EQ (store.get ("beta", {}).toString(), "text");
    EXPECT_EQ ((int) store.get (keyA, 7), 3) << "other keys survive a write";
    juce::Array<juce::File> leftovers;
    // The search covers files in this folder only, so the single hit after two writes has to be
    // settings.json.
    store.file().getParentDirectory().findChildFiles (leftovers, juce::File::findFiles, false);
    EXPECT_EQ (leftovers.size(), 1) << "no temporary files left behind";
}

TEST (SettingsStore, DamagedFilesReadAsDefaultsAndAreKeptAside)
{
    int n = 0;
    // An array and a string are valid JSON but not objects, so parsing without an error is not
    // enough for a file to be accepted.
    for (const char* content : { "[1, 2, 3]", "garbage {", "\"a string\"", "" })
    {
        TestProduct p ("QvSettingsDamaged" + juce::String (n++));
        auto& store = SettingsStore::forProduct (p.product);
        // Creates the missing parent folders too, which exist only after a first set otherwise.
        ASSERT_TRUE (store.file().create());
        ASSERT_TRUE (store.file().replaceWithText (content));

        EXPECT_EQ ((int) store.get (keyA, 9), 9) << content;
        // The first write after the damage starts a new object with just this key, and the old
        // text ends up unchanged in settings.json.bad.
        ASSERT_TRUE (store.set (keyA, 1)) << content;
        const auto document = readFile (store);
        ASSERT_TRUE (document.isObject()) << content;
        EXPECT_EQ (document.getDynamicObject()->getProperties().size(), 1) << content;
        EXPECT_EQ (store.file().getSiblingFile ("settings.json.bad").loadFileAsString(), content);
    }
}

TEST (SettingsStore, OneStorePerProductWithItsOwnFileAndLock)
{
    TestProduct a ("QvSettingsA"), b ("QvSettingsB");
    auto& storeA = SettingsStore::forProduct (a.product);
    EXPECT_EQ (&storeA, &SettingsStore::forProduct (a.product));
    auto& storeB = SettingsStore::forProduct (b.product);
    EXPECT_NE (storeA.file(), storeB.file());
    EXPECT_NE (storeA.lockName(), storeB.lockName());
    // The name is a prefix and the hexadecimal 64-bit hash of the lower-cased full path. Any
    // process that works out the same path gets the same lock, and spellings that differ only in
    // case share one.
    EXPECT_EQ (storeA.lockName(),
               "corvanel.settings." + juce::String::toHexString (storeA.file().getFullPathName().toLowerCase().hashCode64()));
    EXPECT_EQ (corvanel::appkit::settingsLockName (juce::File ("/tmp/X/Settings.json")),
               corvanel::appkit::settingsLockName (juce::File ("/tmp/x/settings.json")));
    // With a brand, the folder takes the brand's product name and the id plays no part in it.
    kittest::TestProduct branded ("QvSettingsBranded", false, &kittest::quorvelaBrand);
    EXPECT_EQ (SettingsStore::forProduct (branded.facts).file().getParentDirectory().getFileName(), "Quorvela Amp");
    EXPECT_EQ (kit::applicationDataFolder (branded.facts), SettingsStore::forProduct (branded.facts).file().getParentDirectory());
    EXPECT_EQ (kit::applicationDataFolder (a.product).getFileName(), "QvSettingsA") << "no brand: the id names the folder";
}

TEST (SettingsStore, CachedPreferencesAreNormalisedOnFirstRead)
{
    // A void stored value means that nothing is written, so the row expects the default. A kind of
    // 1 makes the product a bass.
    struct Case
    {
        const char* key;
        juce::var stored;
        int kind;
        int (*read) (const kit::ProductFacts&);
        int expected;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case, and they
    // turn whatever the kit functions return into an int.
    auto reference = [] (const kit::ProductFacts& p) { return kit::tunerReferenceHz (p); };
    auto floor = [] (const kit::ProductFacts& p) { return kit::tunerFloorDb (p); };
    auto display = [] (const kit::ProductFacts& p) { return kit::tunerDisplayRef (p); };
    auto tuning = [] (const kit::ProductFacts& p) { return kit::tunerTuningRef (p); };
    // Out-of-range values go to the nearest end: 500 gives 445 and -200 gives -80. Floors halfway
    // between steps of ten go down, so -65 becomes -70. A display value other than 0 or 1 becomes
    // 0. A tuning of the wrong kind falls back to the first of its own kind, so "guitar-drop-d"
    // gives 1 on a guitar but 4 on a bass.
    const Case cases[] = {
        { "tuner_reference_hz", 434, 0, reference, 432 },  { "tuner_reference_hz", 500, 0, reference, 445 },
        { "tuner_reference_hz", 441, 0, reference, 441 },  { "tuner_reference_hz", "439", 0, reference, 439 },
        { "tuner_reference_hz", juce::var(), 0, reference, 440 },
        { "tuner_floor_db", -65, 0, floor, -70 },          { "tuner_floor_db", -200, 0, floor, -80 },
        { "tuner_floor_db", -45, 0, floor, -50 },          { "tuner_floor_db", juce::var(), 0, floor, -60 },
        { "tuner_display", 2, 0, display, 0 },             { "tuner_display", 1, 0, display, 1 },
        { "tuner_display", -1, 0, display, 0 },            { "tuner_floor_db", -55, 0, floor, -60 },
        { "tuner_floor_db", 0, 0, floor, -50 },            { "tuner_reference_hz", 446, 0, reference, 445 },
        { "tuner_reference_hz", 433, 0, reference, 432 },
        { "tuner_tuning", "bass-5", 0, tuning, 0 },        { "tuner_tuning", "bass-5", 1, tuning, 5 },
        { "tuner_tuning", "guitar-drop-d", 0, tuning, 1 }, { "tuner_tuning", "guitar-drop-d", 1, tuning, 4 },
        { "tuner_tuning", "", 1, tuning, 4 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // A new product for each row is needed because the first read fills the cache; with a
        // shared one, later rows would get the first row's value.
        TestProduct p ("QvSettingsCache" + juce::String (n++), c.kind);
        if (! c.stored.isVoid())
        {
            ASSERT_TRUE (SettingsStore::forProduct (p.product).set (c.key, c.stored));
        }
        EXPECT_EQ (c.read (p.product), c.expected) << c.key << " = " << c.stored.toString();
    }

    // Both name sets reach one cache; a write through the reference is seen at once.
    TestProduct shared ("QvSettingsShared2");
    // Equal addresses prove more than equal values: a write through one name is seen through the
    // other.
    EXPECT_EQ (&kit::tunerDisplayRef (shared.product), &kit::tunerDisplayMode (shared.product));
    EXPECT_EQ (&kit::tunerTuningRef (shared.product), &SettingsStore::tunerTuningIndex (shared.product));
    EXPECT_EQ (&kit::tunerTuningRef (shared.product), &kit::tuningIndexFor (shared.id, shared.product));
    // This access fills the cache before any file exists. The file written next says 432, so a
    // result of 442 can only come from memory.
    kit::tunerReferenceHzRef (shared.product) = kit::snapReferenceHz (442);
    // No set has run for this product, so nothing has created its folder yet and the direct write
    // below needs it.
    ASSERT_TRUE (SettingsStore::forProduct (shared.product).file().getParentDirectory().createDirectory());
    ASSERT_TRUE (SettingsStore::forProduct (shared.product).file().replaceWithText ("{\"tuner_reference_hz\": 432}"));
    EXPECT_EQ (kit::tunerReferenceHz (shared.product), 442) << "no file read after the first";
    EXPECT_EQ (kit::productPreferences (shared.product).tunerReferenceHz, 442);

    TestProduct lit ("QvSettingsLit");
    auto& kept = SettingsStore::litByGuitar (lit.product);
    EXPECT_FALSE (kept) << "the product's default";
    // Writes through the returned reference, so the next call sees the value without a set.
    kept = true;
    EXPECT_TRUE (SettingsStore::litByGuitar (lit.product)) << "served from memory, same address";
    EXPECT_EQ (&kept, &SettingsStore::litByGuitar (lit.product));
}

TEST (SettingsStore, TwoProcessesKeepEachOthersWrites)
{
    TestProduct p ("QvSettingsShared");
    auto& store = SettingsStore::forProduct (p.product);
    // Held until the test ends, so that all the parent's edits go through one update store.
    auto updates = kit::updateStoreFor (p.product);
    SecondProcess writer ("writer", "QvSettingsShared");
    ASSERT_TRUE (writer.started);
    // Start once the other process writes, so that the two runs of writes interleave.
    for (int i = 0; i < 2000 && store.get ("child_0", {}).isVoid(); ++i)
        juce::Thread::sleep (5);
    // Both loops pause 2 ms a round. The parent's 100 rounds start after the child's first write
    // and overlap with its 200.
    for (int i = 0; i < parentWrites; ++i)
    {
        ASSERT_TRUE (store.set (juce::Identifier ("parent_" + juce::String (i)), i));
        if (i < parentUpdateWrites)
            ASSERT_TRUE (kit::editSharedProperties (updates->properties(), [i] (juce::PropertiesFile& f) {
                f.setValue ("parent_" + juce::String (i), i);
            }));
        juce::Thread::sleep (2);
    }
    ASSERT_TRUE (store.set (kit::settingsKeys::tunerReferenceHz, 442));
    ASSERT_TRUE (kit::editSharedProperties (updates->properties(), [] (juce::PropertiesFile& f) {
        f.setValue ("updateLastSeenLatest", "1.2.4");
    }));
    // The file may be judged only after the child has ended; before that some of its writes could
    // still be to come.
    ASSERT_TRUE (writer.finishedCleanly());

    const auto document = readFile (store);
    ASSERT_TRUE (document.isObject());
    // 200 child keys, 100 parent keys and one tuner key from each process make 302. A lost write
    // would lower the sum.
    EXPECT_EQ (document.getDynamicObject()->getProperties().size(), childWrites + parentWrites + 2);
    EXPECT_EQ ((int) document.getProperty (kit::settingsKeys::tunerReferenceHz, 0), 442);
    EXPECT_EQ ((int) document.getProperty (kit::settingsKeys::tunerDisplay, 0), 1);

    // The update store of each process saw the other's values before it saved its own.
    juce::PropertiesFile::Options plain;
    // A separate object reads the file afresh, so these checks do not depend on what the parent's
    // update store holds in memory.
    const juce::PropertiesFile onDisk (kit::updateSettingsFile (p.product), plain);
    EXPECT_EQ (onDisk.getValue ("updateLastSeenLatest"), "1.2.4");
    EXPECT_TRUE (onDisk.containsKey ("updateAutoCheck"));
    // The fallback is true, so false can only come from the child's write.
    EXPECT_FALSE (onDisk.getBoolValue ("updateAutoCheck", true));
    for (int i = 0; i < parentUpdateWrites; ++i)
        EXPECT_EQ (onDisk.getIntValue ("parent_" + juce::String (i), -1), i);
    for (int i = 0; i < childUpdateWrites; ++i)
        EXPECT_EQ (onDisk.getIntValue ("child_" + juce::String (i), -1), i);
    for (int i = 0; i < parentWrites; ++i)
        EXPECT_EQ ((int) store.get (juce::Identifier ("parent_" + juce::String (i)), -1), i);
    for (int i = 0; i < childWrites; ++i)
        EXPECT_EQ ((int) document.getProperty (juce::Identifier ("child_" + juce::String (i)), -1), i);
}

TEST (SettingsStore, AnotherProcessHoldingTheLockBlocksWritesNotReads)
{
    TestProduct p ("QvSettingsHeld");
    auto& store = SettingsStore::forProduct (p.product);
    // Gives the later read a known value and creates the file before the lock is taken.
    ASSERT_TRUE (store.set (keyA, 5));
    const auto marker = store.file().getSiblingFile ("holding");
    SecondProcess holder ("holder", "QvSettingsHeld", marker.getFullPathName());
    ASSERT_TRUE (holder.started);
    // Without this wait the set below could run before the child has the lock, and would then
    // succeed.
    ASSERT_TRUE (waitForFile (marker));

    EXPECT_FALSE (store.set (keyA, 6)) << "gives up after two seconds";
    EXPECT_EQ ((int) store.get (keyA, 0), 5) << "reads anyway";
    // The child exits after letting go of the lock, so the same set that failed above now has to
    // work.
    ASSERT_TRUE (holder.finishedCleanly());
    EXPECT_TRUE (store.set (keyA, 6));
}

TEST (UpdateStore, OneStorePerProductWhileHeldAndOneLockPerFile)
{
    TestProduct p ("QvUpdateShared");
    // A weak pointer watches the store without keeping it alive, so expired shows whether a and b
    // were its last owners.
    std::weak_ptr<kit::UpdateStore> first;
    {
        // The inner scope makes both owners let go before the check. If the kit kept an owning
        // pointer of its own, the store would not expire.
        auto a = kit::updateStoreFor (p.product);
        auto b = kit::updateStoreFor (p.product);
        EXPECT_EQ (a, b);
        EXPECT_EQ (a->properties().getFile(), kit::applicationDataFolder (p.product).getChildFile ("update.settings"));
        a->properties().setValue ("updateLastSeenLatest", "2.0.0");
        first = a;
    }
    EXPECT_TRUE (first.expired()) << "the last holder's release ends the store";
    // The first store is gone, so this one has to load the value from the file.
    auto again = kit::updateStoreFor (p.product);
    EXPECT_EQ (again->properties().getValue ("updateLastSeenLatest"), "2.0.0") << "saved as it went";

    EXPECT_EQ (kit::updateLockName (juce::File ("/tmp/Q/Update.Settings")),
               kit::updateLockName (juce::File ("/tmp/q/update.settings")));
    EXPECT_TRUE (kit::updateLockName (juce::File ("/tmp/q/update.settings")).startsWith ("corvanel.update."));
}

TEST (UpdateStore, AReaderSeesAnotherWritersChangesAndRemovals)
{
    TestProduct p ("QvUpdateRefresh");
    auto store = kit::updateStoreFor (p.product);
    auto& mine = store->properties();
    // Fills the file and the copy in memory with both values, so that mine is out of date once the
    // other copy changes the file.
    ASSERT_TRUE (kit::editSharedProperties (mine, [] (juce::PropertiesFile& f) {
        f.setValue ("updateLastSeenLatest", "1.2.4");
        f.setValue ("updateAutoCheck", true);
    }));

    // Another process's copy of the same file.
    juce::InterProcessLock otherLock (kit::updateLockName (mine.getFile()));
    kit::UpdateStore::LockedFile other (mine.getFile(), otherLock);
    ASSERT_TRUE (kit::editSharedProperties (other, [] (juce::PropertiesFile& f) {
        f.removeValue ("updateLastSeenLatest");
        f.setValue ("updateLastCheckEpoch", "123");
    }));

    // The refresh has to take the file's state as a whole. Merging it into the old values would
    // keep the removed key, and a later save would bring it back.
    kit::refreshSharedProperties (mine);
    EXPECT_FALSE (mine.containsKey ("updateLastSeenLatest")) << "a removal elsewhere is not written back";
    EXPECT_EQ (mine.getValue ("updateLastCheckEpoch"), "123");
    // The other copy did not touch this key, so its edit must have kept what was in the file.
    EXPECT_TRUE (mine.getBoolValue ("updateAutoCheck", false));
}
