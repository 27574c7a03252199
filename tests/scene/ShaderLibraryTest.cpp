/*
 * Checks how shader sources are looked up and how their include lines are expanded. Most tests
 * fill a TestLibrary with a few short texts, take a ShaderLibrary from it and compare the expanded
 * text as a whole. The last test reads the renderer's built-in sources through the overloads that
 * take no library.
 */
#include "scene/ShaderLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace scene;

// A small library of its own: a chain of quoted includes and a few lines of each shape.
struct TestLibrary
{
    std::vector<std::string> paths, names, texts;
    std::vector<ShaderEntry> entries;

    // The file name defaults to what follows the last slash. In a path with no slash rfind gives
    // npos, which wraps to 0 when 1 is added, so the whole path is the name. Passing a name makes
    // an entry whose name and path disagree.
    void add (std::string path, std::string text, std::string name = {})
    {
        if (name.empty())
            name = path.substr (path.rfind ('/') + 1);
        paths.push_back (std::move (path));
        names.push_back (std::move (name));
        texts.push_back (std::move (text));
    }

    // The result is made from a pointer into entries, so this object must outlive it, and neither
    // add nor library may be called while it is in use. Rebuilding the entries on each call picks
    // up the texts added since.
    ShaderLibrary library()
    {
        entries.clear();
        for (std::size_t i = 0; i < paths.size(); ++i)
            entries.push_back ({ paths[i], paths[i], names[i], texts[i] });
        return { entries.data(), entries.size() };
    }
};

// Stands for an empty text, so an include line naming it disappears together with its line end.
const std::vector<VirtualInclude> precision { { "precision", "" } };

TEST (ShaderLibrary, ExpandsIncludeLinesByTheirForm)
{
    struct Case
    {
        const char* source;
        const char* expanded; // nullptr: the expansion fails
    };
    // A line counts as an include only if it starts in the first column with the word and a space;
    // the last three rows miss that and pass through unchanged. Once it counts, a malformed or
    // unknown name fails the whole expansion.
    const Case cases[] = {
        { "void main() {}\nint x;", "void main() {}\nint x;" }, // no LF at the end stays so
        { "a\n#include <precision>\nb\n", "a\nb\n" },
        { "#include <precision>", "" },
        { "a\n#include <other>\nb\n", nullptr },
        { "#include \"lib/part.glsl\"\nc\n", "part\nc\n" },
        { "#include \"lib/absent.glsl\"\n", nullptr },
        { "#include \n", nullptr },
        { "#include x\n", nullptr },
        { "#include \"\"\n", nullptr },
        { "#include 'lib/part.glsl'\n", nullptr },
        { "#include \"lib/part.glsl\n", nullptr },
        { "#includes \"lib/part.glsl\"\n", "#includes \"lib/part.glsl\"\n" },
        { "#include<precision>\n", "#include<precision>\n" },
        { "  #include <other>\n", "  #include <other>\n" },
    };
    for (const auto& c : cases)
    {
        TestLibrary t;
        t.add ("lib/part.glsl", "part\n");
        t.add ("lib/main.frag", c.source);
        const auto expanded = expandShaderSource (t.library(), "lib/main.frag", precision);
        // A failed expansion comes back as an empty string, the same as a source that expands to
        // nothing.
        EXPECT_EQ (expanded, c.expanded != nullptr ? c.expanded : "") << c.source;
    }
}

TEST (ShaderLibrary, QuotedIncludesNestEightFilesDeep)
{
    // The files f1 to f8 below the main file are the deepest chain allowed. With a ninth the whole
    // expansion fails, and nothing of the first eight is returned.
    for (const int depth : { 8, 9 })
    {
        TestLibrary t;
        std::string expected = "top\n";
        t.add ("deep/main.frag", "top\n#include \"deep/f1.glsl\"\n");
        for (int i = 1; i <= depth; ++i)
        {
            std::string text = "f" + std::to_string (i) + "\n";
            expected += text;
            if (i < depth)
                text += "#include \"deep/f" + std::to_string (i + 1) + ".glsl\"\n";
            else
                text += "#include <precision>\n"; // virtual includes work at any depth
            t.add ("deep/f" + std::to_string (i) + ".glsl", text);
        }
        const auto expanded = expandShaderSource (t.library(), "deep/main.frag", precision);
        EXPECT_EQ (expanded, depth == 8 ? expected : "") << depth << " deep";
    }
}

TEST (ShaderLibrary, LookupNeedsTheExactPathAndAConsistentFileName)
{
    TestLibrary t;
    t.add ("kestrine/a.frag", "a\n");
    t.add ("kestrine/b.frag", "b\n", "other.frag");
    const auto lib = t.library();
    EXPECT_EQ (findShaderSource (lib, "kestrine/a.frag"), "a\n");
    // The null data pointer tells a missing source from one that is found but empty. This entry's
    // path matches, but its file name does not.
    EXPECT_EQ (findShaderSource (lib, "kestrine/b.frag").data(), nullptr);
    EXPECT_EQ (findShaderSource (lib, "kestrine/a.fra").data(), nullptr);
    EXPECT_EQ (findShaderSource (lib, "a.frag").data(), nullptr);
    EXPECT_EQ (expandShaderSource (lib, "kestrine/missing.frag", precision), "");
}

TEST (ShaderLibrary, HoldsTheRendererSourcesAsPlainText)
{
    const char* paths[] = { "kestrine/full.vert",  "kestrine/scene.frag", "kestrine/resolve.frag", "kestrine/glass.frag",
                            "kestrine/craft.vert", "kestrine/craft.frag", "kestrine/cabin.vert",   "kestrine/cabin.frag" };
    for (const char* path : paths)
    {
        const auto text = findShaderSource (path);
        ASSERT_NE (text.data(), nullptr) << path;
        EXPECT_EQ (text.find ('\r'), std::string_view::npos) << path;
        EXPECT_NE (text.substr (0, 8), "#version") << path;
        // An include line is replaced together with its line end, so a text must bring its own, or
        // the next line would be joined to its last one.
        EXPECT_EQ (text.back(), '\n') << path;
        const bool precisionLine = text.find ("#include <precision>\n") != std::string_view::npos;
        EXPECT_EQ (precisionLine, std::string_view (path) == "kestrine/scene.frag") << path;
        EXPECT_FALSE (expandShaderSource (path, precision).empty()) << path;
    }
}
} // namespace
