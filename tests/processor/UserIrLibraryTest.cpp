/*
 * Exercises the impulse response library against real files in a temporary folder and a small
 * state tree. The fixture hands the library its folders, limits and callbacks through a Setup, and
 * the tests then compare three views: the library's own list, the files on disk, and the
 * properties written to the state. Construction scans the folder, so tests put existing files in
 * place before they build the library. Choosing and renaming write to the live state, and the
 * lookup of the current file reads that state back.
 */
#include "processor/UserIrLibrary.h"

#include "cabir/IrContentCache.h"

#include "../cabir/IrFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <map>

using dunmere::channels::UserIrLibrary;

namespace
{
// The same seed gives identical bytes, so files made with the default share one content key. Pass
// another seed where a file has to be told apart by content.
juce::MemoryBlock wavBytes (uint32_t seed = 1)
{
    const auto bytes = irfiles::wav16 (irfiles::decay (256, 0.5f, seed));
    return { bytes.data(), bytes.size() };
}

// Zeroed bytes with no WAV header: enough for tests of size and listing, and refused when a test
// tries to choose it.
juce::MemoryBlock filler (size_t size) { return juce::MemoryBlock (size, true); }

// The folders are derived from `temp`, so it must stay declared before them: members are
// initialised in the order of declaration. `store` and `hostTold` record what the library does
// through its callbacks.
struct Library : ::testing::Test
{
    TempFolder temp;
    juce::File factory = temp.root.getChildFile ("Factory");
    juce::File user = temp.root.getChildFile ("User");
    juce::File irs = user.getChildFile ("IRs");
    juce::ValueTree live { "state" };
    // A ValueTree is a handle to shared data. Once appended in the constructor, this node and the
    // child inside `live` are the same, so changes the library makes through `live` can be read
    // here.
    juce::ValueTree channels { "kestrine" };
    std::map<juce::String, juce::MemoryBlock> store;
    int hostTold = 0;

    Library() { live.appendChild (channels, nullptr); }

    // The callbacks capture `this`, so a library built from this Setup must not outlive the
    // fixture.
    UserIrLibrary::Setup setup (bool slots = false, juce::StringArray sets = {})
    {
        UserIrLibrary::Setup s;
        s.factoryFolder = factory;
        s.factorySets = std::move (sets);
        s.userFolder = user;
        s.usesCabinetSlots = slots;
        s.defaultCabinet = "red-giant";
        s.channelTreeType = "kestrine";
        // Returns a handle by value, yet it refers to the same data, so properties the library
        // sets on it appear in `live`.
        s.liveState = [this] { return live; };
        s.addToStore = [this] (const juce::MemoryBlock& b) {
            // The key is computed from the bytes, so adding the same content twice leaves one
            // entry.
            const auto key = cabir::IrContentCache::keyOf (b);
            store[key] = b;
            return key;
        };
        s.nonParameterStateChanged = [this] { ++hostTold; };
        return s;
    }

    juce::File userIr (const juce::String& path, const juce::MemoryBlock& bytes = wavBytes()) const
    {
        return temp.file ("User/IRs/" + path, bytes.getData(), bytes.getSize());
    }
    // Makes source files beside the library's folders, so that whatever later appears under `irs`
    // was put there by an import.
    juce::File outside (const juce::String& path, const juce::MemoryBlock& bytes = wavBytes()) const
    {
        return temp.file ("Outside/" + path, bytes.getData(), bytes.getSize());
    }

    // Entries are stored uncompressed and in the order given, which the limit tests depend on. Use
    // each archive name once in a test, because the output stream would append to an existing
    // file.
    juce::File zip (const juce::String& name, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries) const
    {
        juce::ZipFile::Builder builder;
        for (const auto& [path, bytes] : entries)
            // The entries outlive the builder; no copy (an empty block would hand a null pointer on).
            builder.addEntry (new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), false), 0, path,
                              juce::Time::getCurrentTime());
        const auto file = temp.root.getChildFile ("Outside").getChildFile (name);
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    // files() holds factory files first and user files after them; factoryCount() is the border,
    // and also the index of the first user file.
    juce::StringArray factoryPaths (const UserIrLibrary& lib) const
    {
        juce::StringArray out;
        for (int i = 0; i < lib.factoryCount(); ++i)
            out.add (lib.files()[i].getRelativePathFrom (factory.getChildFile ("IRs")));
        return out;
    }
    juce::StringArray userPaths (const UserIrLibrary& lib) const
    {
        juce::StringArray out;
        for (int i = lib.factoryCount(); i < lib.files().size(); ++i)
            out.add (lib.files()[i].getRelativePathFrom (irs));
        return out;
    }
    // Reads the disk, not the library's list, so it also shows hidden or unwanted files that the
    // library would leave out. Sorting gives the comparisons a fixed order.
    juce::StringArray filesUnder (const juce::File& folder) const
    {
        juce::StringArray out;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            out.add (f.getRelativePathFrom (folder));
        out.sortNatural();
        return out;
    }
};
} // namespace

TEST_F (Library, ListsListedFactoryFilesThenUserFilesInNaturalOrder)
{
    for (const char* path : { "IRs/Open/11-red-giant.wav", "IRs/Open/2-b.wav", "IRs/Open/10-a.wav",
                              "IRs/Other/01-round.wav", "IRs/Other/.hidden.wav", "IRs/Other/unlisted.wav",
                              "outside.wav" })
    {
        const auto bytes = wavBytes();
        temp.file (juce::String ("Factory/") + path, bytes.getData(), bytes.getSize());
    }
    // Four of these nine entries are listed. The others climb out of IRs, are hidden, do not
    // exist, lie outside IRs, or spell the folder in the wrong case. The order here is mixed on
    // purpose: the result must be sorted with 2 before 10 before 11.
    const juce::StringArray sets { "IRs/Open/11-red-giant.wav", "IRs/Other/01-round.wav", "IRs/Open/10-a.wav",
                                   "IRs/Open/2-b.wav", "IRs/../outside.wav", "IRs/Other/.hidden.wav",
                                   "IRs/Open/missing.wav", "Rigs/clean.json", "irs/Open/2-b.wav" };
    for (const char* path : { "b.wav", "A Pack/x.WAV", "sub/deeper/z.aiff", "sub/deeper/y10.aif", "sub/deeper/y2.aif",
                              ".h.wav", ".git/y.wav", "notes.txt" })
        userIr (path);
    // One byte above the limit is enough to keep a file off the list.
    userIr ("too big.wav", filler (UserIrLibrary::maxFileBytes + 1));

    UserIrLibrary lib (setup (false, sets));
    ASSERT_EQ(lib.factoryCount(), 4);
    EXPECT_EQ(factoryPaths (lib).joinIntoString ("|"),
              "Open/2-b.wav|Open/10-a.wav|Open/11-red-giant.wav|Other/01-round.wav");
    // Files directly in the folder come before those in subfolders, so b.wav precedes "A Pack".
    // The extension matches in either case, and y2 sorts before y10.
    EXPECT_EQ(userPaths (lib).joinIntoString ("|"),
              "b.wav|A Pack/x.WAV|sub/deeper/y2.aif|sub/deeper/y10.aif|sub/deeper/z.aiff");
    // The default "red-giant" matches 11-red-giant.wav once its leading number is dropped.
    EXPECT_EQ(lib.defaultIndex(), 2);
    EXPECT_EQ(lib.relativePath (2), "Open/11-red-giant.wav");
    // Index 4 is b.wav, the first user file; relativePath gives a path for the factory files only.
    EXPECT_EQ(lib.relativePath (4), "");

    // With cabinet slots in use the same folders and sets yield an empty list, and the default
    // index becomes -1.
    UserIrLibrary slots (setup (true, sets));
    EXPECT_TRUE(slots.files().isEmpty());
    EXPECT_EQ(slots.factoryCount(), 0);
    EXPECT_EQ(slots.defaultIndex(), -1);
}

TEST_F (Library, AddsFilesAndFoldersUnderFreeNames)
{
    // The size limit is inclusive: exactly maxFileBytes is accepted and one more byte is refused.
    const auto exact = outside ("exact.wav", filler (UserIrLibrary::maxFileBytes));
    const auto over = outside ("over.wav", filler (UserIrLibrary::maxFileBytes + 1));
    const auto cab = outside ("cab.wav");
    outside ("Pack/a.wav");
    outside ("Pack/.hidden.wav");
    outside ("Pack/readme.txt");
    outside ("Pack/Sub/b.aif");
    outside ("Pack/Empty/readme.txt");
    outside ("Pack/Big/huge.wav", filler (UserIrLibrary::maxFileBytes + 1));
    const auto pack = temp.root.getChildFile ("Outside/Pack");
    const auto already = userIr ("mine.wav");

    UserIrLibrary lib (setup());
    ASSERT_EQ(lib.files().size(), 1);
    // `cab` and `pack` are passed twice to force a name clash; the second copy of each gets " 2"
    // and nothing is overwritten. `already` lies inside the library folder, so it is neither
    // copied nor counted.
    const auto report = lib.addFiles ({ exact, over, cab, cab, pack, pack, already, outside ("notes.txt") });

    EXPECT_EQ(filesUnder (irs).joinIntoString ("|"),
              "cab 2.wav|cab.wav|exact.wav|mine.wav|Pack 2/a.wav|Pack 2/Sub/b.aif|Pack/a.wav|Pack/Sub/b.aif");
    EXPECT_FALSE(irs.getChildFile ("Pack/Empty").exists());
    // huge.wav appears twice because its folder was added twice.
    EXPECT_EQ(report.refusedForSize.joinIntoString ("|"), "over.wav|huge.wav|huge.wav");
    // One exact.wav, two cabs, and two files from each of the two packs: 1 + 2 + 4 = 7.
    EXPECT_EQ(report.added, 7);
    EXPECT_EQ(report.firstNew, 0); // "cab 2.wav" sorts before "mine.wav"
    EXPECT_EQ(userPaths (lib).indexOf ("mine.wav"), 3);
}

TEST_F (Library, ZipArchivesUnpackInsideTheirOwnFolder)
{
    UserIrLibrary lib (setup());
    const auto ir = wavBytes();

    // All entries share one top folder, so that folder's name is used in place of "Cabs". The
    // second import of the same archive gets the next free name, ending in " 2".
    const auto cabs = zip ("Cabs.zip", { { "Marshall/", {} },
                                         { "Marshall/a.wav", ir },
                                         { "Marshall/sub/b.AIFF", ir },
                                         { "Marshall/readme.txt", ir } });
    EXPECT_EQ(lib.addFiles ({ cabs }).added, 2);
    EXPECT_EQ(lib.addFiles ({ cabs }).added, 2);
    // With a file at the top level there is no shared folder, so the archive's name is used. The
    // backslash counts as a separator, and the second file lands in dir/c.wav.
    const auto mixed = zip ("Mixed Pack.zip", { { "top.wav", ir }, { "dir\\c.wav", ir } });
    EXPECT_EQ(lib.addFiles ({ mixed }).added, 2);

    // Paths that climb, name a root or drive, or hide themselves are skipped.
    const auto hostile = zip ("evil.zip", { { "../escape.wav", ir },
                                            { "/abs.wav", ir },
                                            { "C:/drive.wav", ir },
                                            { "dir\\..\\..\\back.wav", ir },
                                            { "ok/../../up.wav", ir },
                                            { " /blank.wav", ir },
                                            { "a/.hidden/x.wav", ir },
                                            { "a/b|c.wav", ir },
                                            { "good.wav", ir } });
    EXPECT_EQ(lib.addFiles ({ hostile }).added, 1);

    EXPECT_EQ(filesUnder (irs).joinIntoString ("|"), "evil/good.wav|Marshall 2/a.wav|Marshall 2/sub/b.AIFF|"
                                                     "Marshall/a.wav|Marshall/sub/b.AIFF|Mixed Pack/dir/c.wav|"
                                                     "Mixed Pack/top.wav");
    // The three archives made so far are Cabs, Mixed Pack and evil. The count must be taken before
    // none.zip is written below.
    EXPECT_EQ(filesUnder (temp.root.getChildFile ("Outside")).size(), 3); // the archives only
    EXPECT_FALSE(temp.root.getChildFile ("escape.wav").exists());
    EXPECT_FALSE(user.getChildFile ("escape.wav").exists());

    // Nothing usable leaves no folder behind.
    EXPECT_EQ(lib.addFiles ({ zip ("none.zip", { { "../x.wav", ir }, { "y.txt", ir } }) }).added, 0);
    EXPECT_FALSE(irs.getChildFile ("none").exists());
}

TEST_F (Library, ZipEntryAndTotalSizesAreCapped)
{
    auto s = setup();
    // At most 1000 bytes for one entry and 2500 in total. big.wav (1001) is too large; a and b
    // bring the total to 2000; c would make it 3000 and is skipped; d makes it 2400 and fits. A
    // skipped entry neither ends the import nor counts towards the total.
    s.zipLimits = { 1000, 2500, 8 };
    UserIrLibrary lib (std::move (s));
    const auto caps = zip ("caps.zip", { { "big.wav", filler (1001) },
                                         { "a.wav", filler (1000) },
                                         { "b.wav", filler (1000) },
                                         { "c.wav", filler (1000) },
                                         { "d.wav", filler (400) } });
    lib.addFiles ({ caps });
    EXPECT_EQ(filesUnder (irs.getChildFile ("caps")).joinIntoString ("|"), "a.wav|b.wav|d.wav");

    auto few = setup();
    // With room for two entries, the first two in archive order are kept.
    few.zipLimits.entries = 2;
    UserIrLibrary counted (std::move (few));
    const auto many = zip ("many.zip", { { "1.wav", filler (10) }, { "2.wav", filler (10) }, { "3.wav", filler (10) } });
    counted.addFiles ({ many });
    EXPECT_EQ(filesUnder (irs.getChildFile ("many")).joinIntoString ("|"), "1.wav|2.wav");
}

TEST_F (Library, RenamesOnlyInsideTheFolderAndFollowsTheName)
{
    userIr ("a.wav");
    userIr ("b.wav");
    userIr ("Sub/c.aif");
    // Channels 0 and 2 use cabinet "a" and channel 1 uses "b", so the test can show that a rename
    // updates each matching reference and leaves the other alone.
    for (const auto& [i, cabinet] : std::vector<std::pair<int, const char*>> { { 0, "a" }, { 1, "b" }, { 2, "a" } })
        channels.appendChild (juce::ValueTree ("channel").setProperty ("i", i, nullptr).setProperty ("cabinet", cabinet, nullptr),
                              nullptr);
    live.setProperty ("cab_ir_user", "key", nullptr).setProperty ("cab_ir_name", "a", nullptr);

    UserIrLibrary lib (setup());
    ASSERT_EQ(userPaths (lib).joinIntoString ("|"), "a.wav|b.wav|Sub/c.aif");
    const auto before = filesUnder (irs);
    // "b" is already taken; the others are blank, hidden, contain a separator or colon, or, like
    // "con", are reserved device names on Windows. After each refusal the disk must be unchanged.
    for (const char* refused : { "b", "", "   ", ".x", "../x", "sub/x", "x\\y", "con", "x:y" })
    {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(lib.rename (0, refused));
        EXPECT_EQ(filesUnder (irs), before);
    }
    EXPECT_FALSE(lib.rename (-1, "x"));
    EXPECT_FALSE(lib.rename (3, "x"));
    // Giving a file its present name succeeds and changes nothing, although that name is taken by
    // the file itself.
    EXPECT_TRUE(lib.rename (0, "a"));
    EXPECT_TRUE(lib.rename (2, "Sub C"));
    EXPECT_EQ(filesUnder (irs).joinIntoString ("|"), "a.wav|b.wav|Sub/Sub C.aif");

    // Surrounding spaces are trimmed and ".name" is dropped like an extension; the file keeps its
    // own .wav, giving New.wav.
    EXPECT_TRUE(lib.rename (0, " New.name "));
    EXPECT_EQ(filesUnder (irs).joinIntoString ("|"), "b.wav|New.wav|Sub/Sub C.aif");
    EXPECT_EQ(channels.getChild (0)["cabinet"].toString(), "New");
    EXPECT_EQ(channels.getChild (1)["cabinet"].toString(), "b");
    EXPECT_EQ(channels.getChild (2)["cabinet"].toString(), "New");
    EXPECT_EQ(live["cab_ir_name"].toString(), "New");
    EXPECT_EQ(live["cab_ir_from"].toString(), "New.wav");
    // The list is sorted again after a rename: the file moved from index 0 to 1, so an index taken
    // earlier may now mean another file.
    EXPECT_EQ(userPaths (lib).joinIntoString ("|"), "b.wav|New.wav|Sub/Sub C.aif");
}

TEST_F (Library, ChoosesDecodableFilesAndFindsThePlayingOne)
{
    const auto goodBytes = wavBytes (7);
    userIr ("Sub/good.wav", goodBytes);
    userIr ("bad.wav", filler (300));
    ASSERT_TRUE(irs.getChildFile ("empty.wav").create());
    UserIrLibrary lib (setup());
    ASSERT_EQ(userPaths (lib).joinIntoString ("|"), "bad.wav|empty.wav|Sub/good.wav");

    // 0 and 1 are listed but cannot be decoded; -1 and 3 lie just outside the three files. A
    // refusal must leave the state without a single property.
    for (int refused : { 0, 1, -1, 3 })
    {
        EXPECT_FALSE(lib.choose (refused)) << refused;
        EXPECT_EQ(live.getNumProperties(), 0);
    }
    EXPECT_EQ(lib.currentIndex(), -1);
    EXPECT_FALSE(lib.isCurrentKnown());

    ASSERT_TRUE(lib.choose (2));
    const auto key = cabir::IrContentCache::keyOf (goodBytes);
    EXPECT_EQ(live["cab_ir_user"].toString(), key);
    EXPECT_EQ(live["cab_ir_name"].toString(), "good");
    EXPECT_EQ(live["cab_ir_from"].toString(), "Sub/good.wav");
    EXPECT_EQ(store.count (key), 1u);
    EXPECT_EQ(hostTold, 1);
    EXPECT_EQ(lib.currentIndex(), 2);
    EXPECT_TRUE(lib.choose (2)); // already playing: nothing more happens
    EXPECT_EQ(hostTold, 1);

    // Found by content when the name no longer matches, and not at all when neither does.
    live.setProperty ("cab_ir_name", "renamed elsewhere", nullptr);
    // The name in the state no longer matches a file, so the index can only come from comparing
    // content keys.
    lib.rescan();
    EXPECT_EQ(lib.currentIndex(), 2);
    EXPECT_TRUE(lib.isCurrentKnown());
    // No rescan is needed here: currentIndex reads the live state on each call.
    live.setProperty ("cab_ir_user", "0000000000000000-1", nullptr);
    EXPECT_EQ(lib.currentIndex(), -1);
    EXPECT_FALSE(lib.isCurrentKnown());
    live.setProperty ("cab_ir_name", "bad", nullptr);
    EXPECT_EQ(lib.currentIndex(), 0); // a name match counts as known
    EXPECT_TRUE(lib.isCurrentKnown());
    live.setProperty ("cab_ir_user", "", nullptr);
    EXPECT_EQ(lib.userName(), "");
    EXPECT_EQ(lib.currentIndex(), -1);
}

TEST(UserIrNames, BaseAndDisplayNamesAndSourceTexts)
{
    // A leading number goes only when a separator and more text follow, so "2024" stays whole, and
    // "v2-cab" does not start with a digit. The display name is the base name in capitals with
    // dashes and underscores turned into spaces.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "11-red-giant.wav", "red-giant", "RED GIANT" },
        { "01_warm room.wav", "warm room", "WARM ROOM" },
        { "07. Brown_Dwarf.aiff", "Brown_Dwarf", "BROWN DWARF" },
        { "2024.wav", "2024", "2024" },
        { "v2-cab.wav", "v2-cab", "V2 CAB" },
        { "plain.aif", "plain", "PLAIN" },
    };
    for (const auto& [file, base, display] : cases)
    {
        SCOPED_TRACE(file);
        const auto f = juce::File ("/irs").getChildFile (file);
        EXPECT_EQ(UserIrLibrary::baseName (f), base);
        EXPECT_EQ(UserIrLibrary::displayName (f), display);
    }
    using dunmere::channels::irSourceText;
    // A missing file's name takes precedence over the key, and the key over the factory index,
    // which is used only when both texts are empty.
    EXPECT_EQ(irSourceText ("gone.wav", "abc-1", 3), "missing:gone.wav");
    EXPECT_EQ(irSourceText ("", "abc-1", 3), "user:abc-1");
    EXPECT_EQ(irSourceText ("", "", 29), "factory:29");
}
