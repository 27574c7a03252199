/*
 * Reads, tests and lists art files through two resolver callbacks, and turns a relative name into
 * a file below a given root. A default juce::File is the shared signal for "no such file":
 * confinedChild gives it for a refused name, and the closures made by juceFiles check for it
 * before they touch the disk. The closures own their resolvers, so the set stays usable after
 * juceFiles returns.
 */
#include "face/ArtFiles.h"

#include <algorithm>

namespace dunmere::worlds
{
namespace
{
bool isUsable (const juce::File& f)
{
    return f != juce::File();
}
} // namespace

bool isConfinedName (const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find ('\\') != std::string::npos || name.find (':') != std::string::npos)
        return false;
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    size_t start = 0;
    for (;;)
    {
        const auto slash = name.find ('/', start);
        const bool last = slash == std::string::npos;
        const auto part = name.substr (start, last ? std::string::npos : slash - start);
        // Only a trailing slash (the folder itself) may leave a part empty.
        const bool trailing = ! last && slash + 1 == name.size();
        // "a//b" fails on the empty middle part, while "art/" passes and ends the loop on its last
        // slash.
        if ((part.empty() && ! trailing) || part == "." || part == "..")
            return false;
        if (last || trailing)
            return true;
        start = slash + 1;
    }
}

juce::File confinedChild (const juce::File& root, const std::string& name)
{
    if (! isUsable (root) || ! isConfinedName (name))
        return {};
    auto file = root;
    juce::StringArray parts;
    parts.addTokens (juce::String::fromUTF8 (name.c_str()), "/", {});
    parts.removeEmptyStrings();
    for (const auto& part : parts)
    {
        file = file.getChildFile (part);
        // Checked after each part, so a link used as a middle folder is refused as well as one at
        // the end. Whether the file exists is left to the caller.
        if (file.isSymbolicLink())
            return {};
    }
    return file;
}

Files juceFiles (Resolver fileOf, Resolver folderOf)
{
    Files files;
    files.read = [fileOf] (const std::string& name, std::vector<std::uint8_t>& bytes)
    {
        // Cleared before the first check, so an unresolved name leaves no bytes from an earlier
        // read.
        bytes.clear();
        const auto path = fileOf (name);
        if (! isUsable (path) || ! path.existsAsFile())
            return false;
        juce::FileInputStream in (path);
        const auto length = in.openedOk() ? std::max<juce::int64> (0, in.getTotalLength()) : 0;
        bytes.resize ((size_t) length);
        if (! in.openedOk())
            return false;
        // An empty file is a successful read of no bytes.
        if (length == 0)
            return true;
        return in.read (bytes.data(), (size_t) length) == (int) length;
    };
    files.exists = [fileOf] (const std::string& name)
    {
        const auto path = fileOf (name);
        return isUsable (path) && path.existsAsFile();
    };
    files.list = [folderOf = std::move (folderOf)] (const std::string& name)
    {
        std::vector<Files::Entry> entries;
        const auto folder = folderOf (name);
        if (! isUsable (folder) || ! folder.isDirectory())
            return entries;
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            // A link could lead anywhere; the set shows only what lies in its own folder.
            if (child.isSymbolicLink())
                continue;
            entries.push_back ({ child.getFileName().toStdString(), child.isDirectory() });
        }
        // Directory order is not fixed, so sorting makes the listing repeatable. Names compare by
        // byte, which puts "B" before "a".
        std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
        return entries;
    };
    return files;
}
} // namespace dunmere::worlds
