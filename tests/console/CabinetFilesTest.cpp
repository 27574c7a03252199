/*
 * Runs the console's file actions on user cabinets against real files on disk: adding, dropping,
 * renaming, removing and saving. The tests steer the console through the fixture's `typed` and
 * `answer` and through chooser callbacks set on `cabinetDialogs()`, and what would have been shown
 * to the player lands in `told` in the order it was raised. Results are then read back from the
 * disk, from the cabinet list and from the selected index. `told` only grows, so a test that acts
 * more than once clears it or counts on.
 */
#include "CabinetTestKit.h"

#include "console/CabPanel.h"

#include <cstdlib>

using dunmere::face::importRefusal;
using dunmere::face::ImportLimits;
using qvtest::CabinetTest;
using qvtest::CraftedZip;

namespace
{
// Lists a folder at every depth as paths relative to it, sorted without regard to case, so two
// calls can be compared as whole arrays. A symbolic link shows up under its own name but is not
// walked into.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));
    names.sort (true);
    return names;
}

// Points HOME somewhere of the test's own for as long as it lives.
struct OwnHome
{
    // The temporary file is only a name until the folder is created here. The old values are
    // copied into strings before `setenv` runs, because the pointers from `getenv` may stop being
    // valid once the environment changes.
    OwnHome()
    {
        home.getFile().createDirectory();
        if (const auto* h = std::getenv ("HOME"))
            oldHome = h;
        if (const auto* d = std::getenv ("XDG_DATA_HOME"))
            oldData = d;
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        // A set `XDG_DATA_HOME` would take precedence over HOME when the data folder is looked up,
        // so it has to go for the trash to land under the new HOME.
        unsetenv ("XDG_DATA_HOME");
    }
    ~OwnHome()
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        if (oldData.isNotEmpty())
            setenv ("XDG_DATA_HOME", oldData.toRawUTF8(), 1);
        // The temporary file's own clean-up can remove an empty folder at most, so the contents
        // have to go first.
        home.getFile().deleteRecursively();
    }
    juce::TemporaryFile home { juce::String(), juce::TemporaryFile::useHiddenFile };
    juce::String oldHome, oldData;
};
} // namespace

TEST_F (CabinetTest, CraftedArchivesAreRefusedWithTheirReasonAndWriteNothing)
{
    open();
    // A reference to the shared limits, so the lowered values also apply inside the console. The
    // fixture's `TearDown` puts the defaults back.
    auto& limits = dunmere::face::importLimits();
    limits.entries = 8;
    limits.totalBytes = 3 * 1024 * 1024;
    const auto ir = qvtest::irBytes();
    // Left unfilled: the archive that holds it is refused for its size, so the contents play no
    // part.
    juce::MemoryBlock big (2 * 1024 * 1024);
    const juce::TemporaryFile work { juce::String(), juce::TemporaryFile::useHiddenFile };
    const auto dir = work.getFile().getChildFile ("drop");
    dir.createDirectory();
    // One step above the drop folder, where an entry climbing out of it by one level would land.
    const auto outside = work.getFile().getChildFile ("evil.wav");
    // A link entry carries its target path as its data, and only the attributes tell it from an
    // ordinary file. The -1 lets the directory declare the real size.
    const auto linkEntry = [] (const char* target) {
        CraftedZip::Entry e { "link.wav", {}, 0xA1FF0000u, -1 };
        e.data.append (target, std::strlen (target));
        return e;
    };

    struct Case
    {
        const char* archive;
        std::vector<CraftedZip::Entry> entries;
        const char* reason;
    };
    // Two archives put a good entry before the bad one, so a check made while unpacking would
    // already have left good.wav behind. `pack/a/../../../evil.wav` goes down two folders and up
    // three, ending one above the start. The huge entry holds a small file and only declares 9 MB;
    // that is over the 3 MB total as well, so the expected reason also fixes which limit is
    // reported. In bulky.zip each file is under 8 MB, but 2 + 2 = 4 MB passes the total of 3.
    std::vector<Case> cases {
        { "climbs.zip", { { "good.wav", ir }, { "../../evil.wav", ir } }, "leads out of its folder" },
        { "climbs-inside.zip", { { "pack/a/../../../evil.wav", ir } }, "leads out of its folder" },
        { "absolute.zip", { { "/tmp/evil.wav", ir } }, "absolute name" },
        { "drive.zip", { { "C:/evil.wav", ir } }, "absolute name" },
        { "backslash.zip", { { "..\\evil.wav", ir } }, "leads out of its folder" },
        { "link.zip", { { "good.wav", ir }, linkEntry ("../../../../etc/passwd") }, "holds a link" },
        { "huge-entry.zip", { { "big.wav", ir, 0, 9 * 1024 * 1024 } }, "IR over 8 MB" },
        { "many.zip", {}, "more than 8 entries" },
        { "bulky.zip", { { "a.wav", big }, { "b.wav", big } }, "more than 3 MB" },
    };
    // Index 7 is many.zip, counted from 0, so a case inserted above it means changing this number.
    // The loop adds cab0.wav to cab8.wav, nine entries against a limit of eight.
    for (int i = 0; i < 9; ++i)
        cases[7].entries.push_back ({ "cab" + juce::String (i) + ".wav", ir });

    // Taken once, since no refused archive may change the folder; each pass compares with this
    // same list.
    const auto before = namesIn (folder());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.archive);
        const auto file = dir.getChildFile (c.archive);
        ASSERT_TRUE (CraftedZip { c.entries }.write (file));
        // The check is asked directly first and then through the console, which tells a wrong
        // reason apart from a wrong report.
        EXPECT_TRUE (importRefusal (file, limits).contains (c.reason)) << importRefusal (file, limits);
        told.clear();
        console->addCabinetFiles ({ file });
        // One report per archive, however many entries it holds; the assertion stops the test
        // before `told[0]` is read from an empty list.
        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told[0].title, "Not added");
        EXPECT_TRUE (told[0].message.startsWith (juce::String (c.archive) + ": ")) << told[0].message;
        EXPECT_TRUE (told[0].message.contains (c.reason));
        EXPECT_TRUE (told[0].message.endsWith (dunmere::face::notAddedSentence()));
        EXPECT_EQ (namesIn (folder()), before);
        EXPECT_FALSE (outside.exists());
        EXPECT_FALSE (juce::File ("/tmp/evil.wav").exists());
    }

    // A plain archive in a folder of its own is unpacked, and its first cabinet plays.
    const auto good = dir.getChildFile ("Pack.zip");
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    ASSERT_TRUE ((CraftedZip { { { "Pack/one.wav", ir }, { "Pack/two.wav", ir }, { "Pack/readme.txt", {} } } }.write (good)));
    told.clear();
    console->addCabinetFiles ({ good });
    EXPECT_TRUE (told.empty());
    // The archive and its top folder share a name, yet the result is Pack/one.wav and not
    // Pack/Pack/one.wav. The text file is left out without a report.
    EXPECT_EQ (namesIn (folder()), juce::StringArray ({ "Pack", "Pack/one.wav", "Pack/two.wav" }));
    EXPECT_EQ (library().currentIndex(), indexOf ("one"));
}

TEST_F (CabinetTest, FilesAndFoldersReportWhatWasNotAddedAndTheFirstAddedPlays)
{
    open();
    const juce::TemporaryFile work { juce::String(), juce::TemporaryFile::useHiddenFile };
    const auto dir = work.getFile();
    dir.createDirectory();
    const auto big = dir.getChildFile ("big.wav");
    // 3,245,728 samples of 3 bytes make 9,737,184 bytes, above the 8 MB (8,388,608 bytes) allowed
    // for one IR.
    ASSERT_TRUE (qvtest::writeIr (big, 3 * 1024 * 1024 + 100000)); // 24-bit mono: a little over 9 MB
    ASSERT_GT (big.getSize(), 9 * 1000 * 1000);
    const auto broken = dir.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio at all");
    const auto text = dir.getChildFile ("notes.txt");
    text.replaceWithText ("hello");
    const auto fine = dir.getChildFile ("fine.wav");
    ASSERT_TRUE (qvtest::writeIr (fine));

    // A 9 MB file alone: its name and the sentence, nothing added.
    console->addCabinetFiles ({ big });
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].message, "big.wav" + dunmere::face::notAddedSentence());
    // The two counts are equal only while the list holds no user file.
    EXPECT_EQ (fileCount(), firstUser());

    told.clear();
    console->addCabinetFiles ({ broken, text, fine });
    ASSERT_EQ (told.size(), 1u);
    // Everything before the first blank line is the list of refusals, one per line in the order
    // the files were given; the closing sentence comes after it.
    const auto lines = juce::StringArray::fromLines (told[0].message.upToFirstOccurrenceOf ("\n\n", false, false));
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("broken.wav: "));
    EXPECT_TRUE (lines[1].startsWith ("notes.txt: "));
    // The two files ahead of it were refused, so the selection goes to the first file that was
    // really added, not the first in the request.
    EXPECT_EQ (library().currentIndex(), indexOf ("fine"));

    // Folders: one that holds a link is refused whole; a plain one is copied with its sub-folders.
    const auto linked = dir.getChildFile ("Linked");
    ASSERT_TRUE (qvtest::writeIr (linked.getChildFile ("ok.wav")));
    // The link points to a good IR, so the refusal can only come from its being a link and not
    // from what it leads to.
    ASSERT_TRUE (fine.createSymbolicLink (linked.getChildFile ("sneaky.wav"), true));
    const auto plain = dir.getChildFile ("Plain");
    ASSERT_TRUE (qvtest::writeIr (plain.getChildFile ("Deep/deep.wav")));
    ASSERT_TRUE (qvtest::writeIr (plain.getChildFile ("top.wav")));
    told.clear();
    console->addCabinetFiles ({ linked, plain });
    ASSERT_EQ (told.size(), 1u);
    EXPECT_TRUE (told[0].message.startsWith ("Linked: it holds a link")) << told[0].message;
    // ok.wav lies in the same folder and is fine by itself, but nothing of a refused folder is
    // copied.
    EXPECT_FALSE (folder().getChildFile ("Linked").exists());
    EXPECT_TRUE (folder().getChildFile ("Plain/Deep/deep.wav").existsAsFile());
    EXPECT_EQ (library().currentIndex(), indexOf ("top")); // first in list order
}

TEST_F (CabinetTest, DropsAreTakenOnlyForCabinetFilesAndFoldersAndShowATag)
{
    open();
    const juce::TemporaryFile work { juce::String(), juce::TemporaryFile::useHiddenFile };
    const auto dir = work.getFile();
    // Writing this file also creates the folder that the next lines write into.
    ASSERT_TRUE (qvtest::writeIr (dir.getChildFile ("a.WAV")));
    dir.getChildFile ("b.txt").replaceWithText ("x");
    dir.getChildFile ("c.zip").replaceWithText ("x");
    dir.getChildFile ("d.aiff").replaceWithText ("x");
    struct Case
    {
        juce::StringArray paths;
        bool wanted;
    };
    const auto at = [&dir] (const char* n) { return dir.getChildFile (n).getFullPathName(); };
    // One fitting path is enough, as the pair of b.txt and c.zip shows. The extension counts in
    // either case, and the contents are not looked at, since c.zip and d.aiff hold a single
    // letter. A path that does not exist or is not absolute is turned down.
    for (const auto& c : std::vector<Case> { { { at ("a.WAV") }, true },
                                             { { at ("b.txt") }, false },
                                             { { at ("b.txt"), at ("c.zip") }, true },
                                             { { at ("d.aiff") }, true },
                                             { { dir.getFullPathName() }, true },
                                             { { at ("missing.wav") }, false },
                                             { { "relative.wav" }, false } })
        EXPECT_EQ (console->isInterestedInFileDrag (c.paths), c.wanted) << c.paths.joinIntoString (", ");

    console->fileDragEnter ({ at ("a.WAV") }, 10, 10);
    EXPECT_EQ (console->getNameTag().getText(), "DROP TO ADD A CABINET");
    console->fileDragExit ({ at ("a.WAV") });
    EXPECT_TRUE (console->getNameTag().getText().isEmpty());
    // No exit is sent between this enter and the drop, so the drop has to clear the tag itself.
    console->fileDragEnter ({ at ("a.WAV") }, 10, 10);
    console->filesDropped ({ at ("a.WAV") }, 10, 10);
    EXPECT_TRUE (console->getNameTag().getText().isEmpty());
    EXPECT_EQ (library().currentIndex(), indexOf ("a"));
    EXPECT_TRUE (told.empty());
}

TEST_F (CabinetTest, RenamesStayPlainNamesInTheirFolderAndNeverOverwrite)
{
    addUserIrs ({ "mine", "other" });
    open();
    // Kept to prove that the refused name "other" leaves the existing file's contents alone, which
    // the list of names could not show.
    const auto otherBytes = folder().getChildFile ("other.wav").loadFileAsString();
    struct Case
    {
        const char* typed;
        const char* becomes; // nullptr: refused
    };
    // The accepted name has to stay last: after it there is no "mine" left for the next pass to
    // play.
    for (const auto& c : std::vector<Case> { { "../escaped", nullptr },
                                             { "sub/inner", nullptr },
                                             { "..", nullptr },
                                             { ".hidden", nullptr },
                                             { "other", nullptr },
                                             { "  ", nullptr },
                                             { "Fresh Name", "Fresh Name" } })
    {
        SCOPED_TRACE (c.typed);
        play ("mine");
        told.clear();
        // The caught prompt hands this text back at once, so the whole rename is over when
        // `renameCab()` returns.
        typed = c.typed;
        console->renameCab();
        ASSERT_FALSE (told.empty());
        // The first record is the prompt itself, with the current name as its starting text; a
        // refusal follows as the second.
        EXPECT_EQ (told[0].title, "Rename the cabinet");
        EXPECT_EQ (told[0].message, "mine");
        if (c.becomes == nullptr)
        {
            // Blank input is held only to the unchanged folder below; whether a message follows it
            // is not checked.
            if (juce::String (c.typed).trim().isNotEmpty())
            {
                ASSERT_EQ (told.size(), 2u);
                EXPECT_EQ (told[1].title, "Not renamed");
                EXPECT_TRUE (told[1].message.endsWith ("\n\nThere is a cabinet of that name already, or the file would not move."));
            }
            EXPECT_EQ (namesIn (folder()), juce::StringArray ({ "mine.wav", "other.wav" }));
        }
        else
        {
            EXPECT_EQ (told.size(), 1u);
            EXPECT_EQ (namesIn (folder()), juce::StringArray (juce::String (c.becomes) + ".wav", "other.wav"));
            EXPECT_EQ (library().currentIndex(), indexOf (c.becomes));
        }
        EXPECT_EQ (folder().getChildFile ("other.wav").loadFileAsString(), otherBytes);
        // Where "../escaped" would have ended up, one level above the cabinet folder.
        EXPECT_FALSE (folder().getParentDirectory().getChildFile ("escaped.wav").exists());
    }
}

TEST_F (CabinetTest, RemovingMovesTheFileToANewTrashAndSelectsTheNewLast)
{
    // Has to come before anything asks for the trash, so that the player's real one is never
    // touched.
    OwnHome home;
    addUserIrs ({ "first", "last" });
    open();
    play ("last");
    const auto file = folder().getChildFile ("last.wav");
    const auto trash = home.home.getFile().getChildFile (".local/share/Trash");
    // Nothing has made the trash yet, so the removal below must create its folders as well.
    ASSERT_FALSE (trash.exists());
    EXPECT_EQ (dunmere::face::desktopTrash(), trash);

    answer = 0; // "Cancel"
    console->removeCab();
    // Cancelling shows the question and nothing more. `told` is not cleared after this, as the
    // later steps look only at files.
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].title, "Remove the cabinet?");
    EXPECT_EQ (told[0].message, "last\n\nIts file goes to the Trash.");
    EXPECT_TRUE (file.existsAsFile());

    answer = 1;
    console->removeCab();
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (trash.getChildFile ("files/last.wav").existsAsFile());
    const auto info = trash.getChildFile ("info/last.wav.trashinfo").loadFileAsString();
    // Spaces in the path are written as %20. The text is compared only up to the date, which
    // changes with each run.
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=" + file.getFullPathName().replace (" ", "%20") + "\nDeletionDate="))
        << info;
    // The removed cabinet was the last in the list, so its index no longer exists and the
    // selection steps back to the new end.
    EXPECT_EQ (library().currentIndex(), indexOf ("first"));
    EXPECT_EQ (fileCount(), firstUser() + 1);

    // A second file of that name takes a free name beside the first.
    addUserIrs ({ "last" });
    play ("last");
    console->removeCab();
    // last.wav is taken in the trash, so both the file and its info entry become "last 2", keeping
    // the pair matched by name.
    EXPECT_TRUE (trash.getChildFile ("files/last 2.wav").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/last 2.wav.trashinfo").existsAsFile());
}

TEST_F (CabinetTest, SavingWritesThePlayingIrAndAFailedWriteSaysNotSaved)
{
    addUserIrs ({ "red_giant" });
    open();
    play ("red_giant");
    const juce::TemporaryFile work { juce::String(), juce::TemporaryFile::useHiddenFile };
    work.getFile().createDirectory();
    juce::File suggested, target = work.getFile().getChildFile ("saved.wav");
    // The callback holds the locals by reference, so changing `target` later redirects the second
    // save. It must not be called once this test body has ended.
    dunmere::face::cabinetDialogs().chooseSaveFile = [&] (const juce::File& s, std::function<void (const juce::File&)> done) {
        suggested = s;
        done (target);
    };
    console->saveCab();
    EXPECT_TRUE (suggested.getFileName().endsWith ("-IR-red_giant.wav")) << suggested.getFileName();
    juce::MemoryBlock saved, original;
    ASSERT_TRUE (target.loadFileAsData (saved));
    ASSERT_TRUE (folder().getChildFile ("red_giant.wav").loadFileAsData (original));
    // The saved file matches the source byte for byte, so bit depth and header stay as they were.
    EXPECT_EQ (saved, original);
    EXPECT_TRUE (told.empty());

    // A folder that is a file: nothing written, and the player is told.
    const auto blocker = work.getFile().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    // A path below an ordinary file cannot be created, which makes the write fail whatever the
    // user's rights are.
    target = blocker.getChildFile ("saved.wav");
    console->saveCab();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].title, "Not saved");
    EXPECT_FALSE (target.exists());

    // Characters that file names cannot hold on common systems are dropped, not replaced: the
    // slash, colon, star, question mark, angle brackets, bar and quote go, and abcdefg remains.
    EXPECT_EQ (dunmere::face::cabinetSaveName ("Quorvela Amp", "a/b:c*d?<e>|f\"g"), "Quorvela Amp-IR-abcdefg");
}

TEST_F (CabinetTest, ShippedOrNoCabinetOffersNoFileActions)
{
    open();
    dunmere::face::CabPanel panel (store(), 900, 500);
    // -1 stands for no user cabinet selected, and with it the three file keys are off.
    EXPECT_EQ (panel.getCurrent(), -1);
    for (auto* key : { "Save", "Rename", "Remove" })
        EXPECT_FALSE (panel.getKey (key).isEnabled()) << key;
    // Text is ready for the prompt, so an empty `told` means the prompt was never opened, not that
    // it was left blank.
    typed = "anything";
    console->renameCab();
    console->removeCab();
    EXPECT_TRUE (told.empty());

    // The chooser gets the kept folder and "Add" sends its picks to the report.
    const juce::TemporaryFile work { juce::String(), juce::TemporaryFile::useHiddenFile };
    ASSERT_TRUE (qvtest::writeIr (work.getFile().getChildFile ("picked.wav")));
    juce::File start;
    dunmere::face::cabinetDialogs().chooseToAdd = [&] (const juce::File& s, std::function<void (const juce::Array<juce::File>&)> done) {
        start = s;
        done ({ work.getFile().getChildFile ("picked.wav") });
    };
    console->chooseCabsToAdd();
    EXPECT_EQ (library().currentIndex(), indexOf ("picked"));
    // The first call added a file from the work folder, and that folder was kept. This second call
    // is there to see it offered as the start, since `start` is overwritten each time.
    console->chooseCabsToAdd();
    EXPECT_EQ (start, work.getFile());
}
