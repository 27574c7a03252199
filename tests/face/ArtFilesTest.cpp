/*
 * Looks art files up by name in a shipped folder and an override folder, and checks which of the
 * two answers and which names are refused. The ArtFolders fixture builds a fresh temporary tree
 * for each test and installs a global factory folder source, which must be cleared again before
 * the next test. Most tests write short texts that tell where a file came from, then read them
 * back through a file set. The last test writes real pictures and decodes them through the same
 * lookup.
 */
#include "face/ArtFiles.h"
#include "face/Picture.h"
#include "face/WebPExport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace dunmere;
using namespace dunmere::face;

// A factory folder with shipped art, an override folder and a place outside both.
struct ArtFolders : ::testing::Test
{
    // The random part of the name keeps test runs going on at the same time from sharing a tree
    // and deleting each other's files.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("qv-art-" + juce::Uuid().toString(), {}, false);
    // These members are initialised in the order they are declared, each from one above it, so
    // root has to stay first and factory before shipped.
    juce::File factory = root.getChildFile ("Factory");
    juce::File shipped = factory.getChildFile ("Faces").getChildFile ("QuorvelaAmp");
    juce::File over = root.getChildFile ("override");
    juce::File outside = root.getChildFile ("outside");

    void SetUp() override
    {
        // Creating craft also creates its missing parents, Factory, Faces and QuorvelaAmp. The
        // override folder exists from the start but is empty, so a test decides which files it
        // overrides.
        for (const auto& f : { shipped.getChildFile ("craft"), over, outside })
            ASSERT_TRUE (f.createDirectory());
        // The lambda holds its own copy of the path, so the installed source never points back
        // into a fixture object that is destroyed after its test.
        const auto folder = factory;
        // Another product name gets an empty File, so the lookups below succeed only when they ask
        // for this product.
        setFactoryFolderSource ([folder] (const juce::String& product) { return product == "QuorvelaAmp" ? folder : juce::File(); });
    }
    void TearDown() override
    {
        // The source goes first, so no lookup can lead into the tree while it is being deleted.
        setFactoryFolderSource ({});
        root.deleteRecursively();
    }
    static void write (const juce::File& f, const juce::String& text)
    {
        // A failed ASSERT in a helper returns from the helper only. The test itself goes on, with
        // the failure recorded.
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    }
    static std::string text (const worlds::Files& files, const std::string& name)
    {
        std::vector<uint8_t> bytes;
        if (! files.read (name, bytes))
            return "<none>";
        return std::string (bytes.begin(), bytes.end());
    }
};

TEST_F (ArtFolders, TheOverrideFolderWinsFileByFile)
{
    write (shipped.getChildFile ("dashboard.webp"), "shipped");
    EXPECT_EQ (artFileIn ({}, artProduct, "dashboard.webp"), shipped.getChildFile ("dashboard.webp"));
    // The override folder exists but does not hold this file yet, so the choice is made for each
    // file and not for the folder as a whole.
    EXPECT_EQ (artFileIn (over.getFullPathName(), artProduct, "dashboard.webp"), shipped.getChildFile ("dashboard.webp"));
    write (over.getChildFile ("dashboard.webp"), "override");
    EXPECT_EQ (artFileIn (over.getFullPathName(), artProduct, "dashboard.webp"), over.getChildFile ("dashboard.webp"));
    // A missing file still names its shipped place, for the caller to test.
    EXPECT_EQ (artFileIn ({}, artProduct, "missing.webp"), shipped.getChildFile ("missing.webp"));

    // The shipped file is still on disk here. Without a source there is no folder to look in, and
    // the answer is an empty File, not a guessed path.
    setFactoryFolderSource ({});
    EXPECT_EQ (artFileIn ({}, artProduct, "dashboard.webp"), juce::File());
}

TEST_F (ArtFolders, ReleaseBuildsIgnoreTheOverrideVariable)
{
    write (shipped.getChildFile ("dashboard.webp"), "shipped");
    write (over.getChildFile ("dashboard.webp"), "override");
    ::setenv (artOverrideVariable, over.getFullPathName().toRawUTF8(), 1);
    // The file set is made while the variable is set but read after it is cleared, so a developer
    // build has to remember the folder the set was made with.
    const auto chosen = artFile (artProduct, "dashboard.webp", artOverrideVariable);
    const auto files = shippedFiles ({ "craft" });
    ::unsetenv (artOverrideVariable);
#if QV_DEVELOPER_HOOKS
    EXPECT_EQ (chosen, over.getChildFile ("dashboard.webp"));
    EXPECT_EQ (text (files, "dashboard.webp"), "override");
#else
    EXPECT_EQ (chosen, shipped.getChildFile ("dashboard.webp"));
    EXPECT_EQ (text (files, "dashboard.webp"), "shipped");
#endif
}

TEST_F (ArtFolders, ASetComesWholeFromWhereItsFolderIs)
{
    write (shipped.getChildFile ("craft").getChildFile ("x.webp"), "shipped x");
    write (shipped.getChildFile ("craft").getChildFile ("y.webp"), "shipped y");
    write (shipped.getChildFile ("logo.png"), "shipped logo");
    // The override folder has no craft folder at this point, so the whole set comes from the
    // shipped one.
    auto files = shippedFilesIn (over.getFullPathName(), { "craft" });
    EXPECT_EQ (text (files, "craft/x.webp"), "shipped x");

    // The override's craft folder appears only after the set was made, yet the reads below must
    // follow it. Where a set lives is therefore decided at the time of a read, not once at
    // creation.
    write (over.getChildFile ("craft").getChildFile ("y.webp"), "override y");
    write (over.getChildFile ("logo.png"), "override logo");
    EXPECT_EQ (text (files, "craft/y.webp"), "override y");
    EXPECT_EQ (text (files, "craft/x.webp"), "<none>");  // the set is the override's, x or not
    EXPECT_FALSE (files.exists ("craft/x.webp"));
    EXPECT_EQ (text (files, "logo.png"), "override logo");
    // Only y.webp is listed: the two craft folders are not merged, so the shipped x.webp does not
    // show up beside it.
    ASSERT_EQ (files.list ("craft").size(), 1u);
    EXPECT_EQ (files.list ("craft/")[0].name, "y.webp");

    // No override folder is named in this call, and the shipped x.webp is expected again although
    // the override has a craft folder of its own.
    const auto limited = artFiles ({ "craft" });
    EXPECT_EQ (text (limited, "craft/x.webp"), "shipped x");
    EXPECT_EQ (text (limited, "logo.png"), "<none>");  // outside its sub-folders
}

TEST_F (ArtFolders, NamesCannotLeaveTheArtFolder)
{
    write (outside.getChildFile ("secret.txt"), "secret");
    write (shipped.getChildFile ("craft").getChildFile ("ok.webp"), "ok");
    // Two links lead out of the art folder, a folder link inside craft and a file link at the top.
    // Their names look ordinary as text, so a check of the spelling alone would let them through.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), shipped.getChildFile ("craft").getChildFile ("away").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (outside.getChildFile ("secret.txt").getFullPathName().toRawUTF8(), shipped.getChildFile ("link.txt").getFullPathName().toRawUTF8()), 0);
    const auto files = shippedFilesIn ({}, { "craft" });
    // The climbing names lead to a file that exists: from Factory/Faces/QuorvelaAmp three steps up
    // reach the root, and from craft four. Their refusal is thus not just a missing file. The last
    // two names would reach ok.webp, but only its plain spelling is accepted.
    for (const auto& name : std::vector<std::string> { "../../../outside/secret.txt", "craft/../../../../outside/secret.txt", "craft/away/secret.txt",
                                    "link.txt", outside.getChildFile ("secret.txt").getFullPathName().toStdString(), "craft\\..\\x", "./craft/ok.webp", "craft//ok.webp" })
    {
        EXPECT_EQ (text (files, name), "<none>") << name;
        EXPECT_FALSE (files.exists (name)) << name;
    }
    EXPECT_TRUE (files.list ("craft/away").empty());
    EXPECT_TRUE (files.list ("..").empty());
    const auto entries = files.list ("craft");
    ASSERT_EQ (entries.size(), 1u);  // the link is not shown
    EXPECT_EQ (entries[0].name, "ok.webp");
    EXPECT_EQ (text (files, "craft/ok.webp"), "ok");
    // A trailing slash is allowed, so a folder can be named either way, while an empty name is
    // refused.
    EXPECT_TRUE (worlds::isConfinedName ("craft/"));
    EXPECT_FALSE (worlds::isConfinedName (""));
}

TEST_F (ArtFolders, FileSetsReadListAndSortByBytes)
{
    const auto base = shipped;
    // This set is built straight from two name lookups, both confined to the shipped folder, so
    // neither the override nor the factory source plays a part.
    auto files = worlds::juceFiles ([base] (const std::string& n) { return worlds::confinedChild (base, n); },
                                    [base] (const std::string& n) { return worlds::confinedChild (base, n); });
    write (shipped.getChildFile ("b.webp"), "b");
    write (shipped.getChildFile ("A.webp"), "A");
    ASSERT_TRUE (shipped.getChildFile ("a").createDirectory());
    ASSERT_TRUE (shipped.getChildFile ("empty.bin").create());
    write (shipped.getChildFile (".hidden"), "h");

    // The buffer starts with old content, so reading an empty file has to succeed and also clear
    // what was there.
    std::vector<uint8_t> bytes { 1, 2, 3 };
    EXPECT_TRUE (files.read ("empty.bin", bytes));
    EXPECT_TRUE (bytes.empty());
    EXPECT_FALSE (files.read ("a", bytes));  // a folder
    EXPECT_FALSE (files.exists ("a"));
    EXPECT_FALSE (files.read ("nothing", bytes));

    std::vector<std::pair<std::string, bool>> seen;
    // Folder a exists, so if this path were resolved it would lead back to the shipped folder and
    // list its six entries.
    for (const auto& e : files.list ("a/../"))
        seen.push_back ({ e.name, e.isDirectory });
    EXPECT_TRUE (seen.empty());  // ".." refused
    // These lookups ignore the name they are given, which makes the list show the base folder
    // itself.
    for (const auto& e : worlds::juceFiles ([base] (const std::string&) { return base; }, [base] (const std::string&) { return base; }).list ("any"))
        seen.push_back ({ e.name, e.isDirectory });
    // Byte order puts the dot before capitals and capitals before small letters, so A.webp
    // precedes a. Folders are mixed in with files, and hidden files are listed too.
    const std::vector<std::pair<std::string, bool>> expected {
        { ".hidden", false }, { "A.webp", false }, { "a", true }, { "b.webp", false }, { "craft", true }, { "empty.bin", false } };
    EXPECT_EQ (seen, expected);
    EXPECT_TRUE (files.list ("missing").empty());
}

TEST_F (ArtFolders, LoadsArtImagesBySuffix)
{
    // Width and height differ, so a picture with its sides swapped would fail.
    juce::Image picture (juce::Image::ARGB, 5, 4, true);
    picture.clear (picture.getBounds(), juce::Colours::teal);
    // The suffix is in capitals here, so the choice of decoder must not depend on letter case.
    ASSERT_TRUE (writeWebP (shipped.getChildFile ("knob-drive.WEBP"), picture, 90.0f));
    {
        // The inner block closes the stream, so the whole file is on disk before it is loaded
        // below.
        juce::FileOutputStream png (shipped.getChildFile ("lamp-0.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    }
    // The suffix promises a picture but the content is text. Such a file must give an invalid
    // image, just as a missing one does.
    write (shipped.getChildFile ("broken.webp"), "not a picture");
    EXPECT_EQ (loadArtImage (artProduct, "knob-drive.WEBP").getWidth(), 5);
    EXPECT_EQ (loadArtImage (artProduct, "lamp-0.png").getHeight(), 4);
    EXPECT_FALSE (loadArtImage (artProduct, "broken.webp").isValid());
    EXPECT_FALSE (loadArtImage (artProduct, "missing.png").isValid());
}
} // namespace
