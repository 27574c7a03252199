/*
 * Checks how the folder for a user's impulse response files is made, which files count, and how
 * they are listed as a tree and as a flat list. The tests work on real files in a temporary folder
 * that is removed when the test ends, and compare paths relative to it.
 */
#include "cabir/UserIrs.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cabir;

namespace
{

struct TempFolder
{
    // createTempFile only picks an unused path, so the constructor still has to make the folder.
    juce::File root = juce::File::createTempFile("irs");
    TempFolder() { root.createDirectory(); }
    // Links are not followed by default when deleting, so the looping links made below are removed
    // as links.
    ~TempFolder() { root.deleteRecursively(); }

    // Missing parent folders are made first, so a path may contain subfolders. The default content
    // is just four characters and no playable audio, so files that pass here do so without being
    // decoded.
    juce::File file(const char* path, const char* content = "RIFF")
    {
        const juce::File f = root.getChildFile(path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText(content);
        return f;
    }
};

std::vector<juce::String> namesOf(const std::vector<juce::File>& files, const juce::File& root)
{
    std::vector<juce::String> names;
    for (const auto& f : files)
        names.push_back(f.getRelativePathFrom(root));
    return names;
}

} // namespace

TEST(UserIrs, FolderIsCreatedWithItsParents)
{
    TempFolder t;
    // None of these levels exists yet, so the call has to create them all as well as IRs.
    const juce::File user = t.root.getChildFile("Brannoch/Amps/Quorvela Amp");
    const juce::File irs = userIrFolder(user);
    EXPECT_EQ(irs, user.getChildFile("IRs"));
    EXPECT_TRUE(irs.isDirectory());
    EXPECT_EQ(userIrFolder(user), irs); // already there
}

TEST(UserIrs, IrFileTest)
{
    TempFolder t;
    EXPECT_TRUE(isIrFile(t.file("a.wav")));
    EXPECT_TRUE(isIrFile(t.file("b.WAV")));
    EXPECT_TRUE(isIrFile(t.file("c.aif")));
    EXPECT_TRUE(isIrFile(t.file("d.AIFF")));
    EXPECT_FALSE(isIrFile(t.file(".hidden.wav")));
    EXPECT_FALSE(isIrFile(t.file("notes.txt")));
    // The whole name is wav without a dot, so there is no extension to match.
    EXPECT_FALSE(isIrFile(t.file("wav")));
    EXPECT_FALSE(isIrFile(t.root.getChildFile("missing.wav")));
    // A matching name is not enough: a folder is refused too.
    t.root.getChildFile("folder.wav").createDirectory();
    EXPECT_FALSE(isIrFile(t.root.getChildFile("folder.wav")));
}

TEST(UserIrs, TreeAndListInNaturalOrder)
{
    TempFolder t;
    // Numbers inside names compare by value, so z 3 comes before z 20, and letter case is ignored.
    // Files in a hidden folder are left out even when their own names are not hidden.
    for (const char* p : { "cab 10.wav", "Cab 2.wav", "cab 1.aiff", ".secret.wav", "readme.txt", "b/x.wav",
                           "b/sub/y.WAV", "A/z 3.aif", "A/z 20.aif", "A/.git/h.wav", "empty/notes.txt",
                           ".hidden/in.wav" })
        t.file(p);
    t.root.getChildFile("nothing").createDirectory();

    const auto tree = irTree(t.root);
    std::vector<juce::String> top;
    for (const auto& n : tree)
        top.push_back(n.file.getFileName() + (n.isFolder ? "/" : ""));
    EXPECT_EQ(top, (std::vector<juce::String> { "A/", "b/", "empty/", "nothing/", "cab 1.aiff", "Cab 2.wav",
                                                "cab 10.wav" }));
    EXPECT_TRUE(tree[2].children.empty()); // a folder without IR files stays a node

    // The flat list follows the tree: in each folder the subfolders come before the files, so
    // b/sub/y.WAV precedes b/x.wav.
    EXPECT_EQ(namesOf(irFiles(t.root), t.root),
              (std::vector<juce::String> { "A/z 3.aif", "A/z 20.aif", "b/sub/y.WAV", "b/x.wav", "cab 1.aiff",
                                           "Cab 2.wav", "cab 10.wav" }));
    EXPECT_TRUE(irFiles(t.root.getChildFile("missing")).empty());
}

TEST(UserIrs, LinksAreFollowedWithoutLooping)
{
    TempFolder t;
    t.file("real/one.wav");
    ASSERT_EQ(symlink(t.root.getChildFile("real").getFullPathName().toRawUTF8(),
                      t.root.getChildFile("link").getFullPathName().toRawUTF8()),
              0);
    // This link leads from inside real back to the root, so following it blindly would never end.
    ASSERT_EQ(symlink(t.root.getFullPathName().toRawUTF8(),
                      t.root.getChildFile("real/up").getFullPathName().toRawUTF8()),
              0);
    const auto files = namesOf(irFiles(t.root), t.root);
    // one.wav is listed under both of its paths, so a folder reached by a second route is kept;
    // only the way back up to the root adds nothing.
    EXPECT_EQ(files, (std::vector<juce::String> { "link/one.wav", "real/one.wav" }));
}
