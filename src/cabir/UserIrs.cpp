/*
 * Walks a folder recursively into a tree of nodes, and flattens that same tree when a plain list
 * is wanted, so both views share one filter and one order. irTree seeds a set with the root's real
 * path, and treeOf carries that set down through the recursion. Nothing is cached: a call lists
 * the disk afresh.
 */
#include "cabir/UserIrs.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace cabir
{
namespace
{

std::string realPathOf(const juce::File& folder)
{
    // The error code overload keeps canonical from throwing on a path it cannot resolve; the
    // unresolved path then serves as the key.
    std::error_code ec;
    const auto p = std::filesystem::canonical(folder.getFullPathName().toStdString(), ec);
    return ec ? folder.getFullPathName().toStdString() : p.string();
}

bool isHiddenName(const juce::File& f)
{
    return f.getFileName().startsWithChar('.');
}

// `ancestors` holds the real paths of the folders being listed, so a link back up is skipped.
std::vector<IrNode> treeOf(const juce::File& folder, std::set<std::string>& ancestors)
{
    std::vector<IrNode> folders, files;
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                                   juce::File::FollowSymlinks::yes))
    {
        if (isHiddenName(child) || child.isHidden())
            continue;
        if (child.isDirectory())
        {
            const std::string real = realPathOf(child);
            if (ancestors.count(real) != 0)
                continue;
            // Held only while the child is being listed. Without the erase, a second link to the
            // same folder from a sibling would be dropped, although it forms no loop.
            ancestors.insert(real);
            folders.push_back({ child, true, treeOf(child, ancestors) });
            ancestors.erase(real);
        }
        else if (isIrFile(child))
            files.push_back({ child, false, {} });
    }
    // Natural order ignoring case: "Cab 2" comes before "cab 10". Names that compare equal keep
    // their listing order through the stable sort.
    auto byName = [](const IrNode& a, const IrNode& b) {
        return a.file.getFileName().compareNatural(b.file.getFileName(), false) < 0;
    };
    std::stable_sort(folders.begin(), folders.end(), byName);
    std::stable_sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return folders;
}

void collect(const std::vector<IrNode>& nodes, std::vector<juce::File>& out)
{
    for (const auto& n : nodes)
    {
        if (n.isFolder)
            collect(n.children, out);
        else
            out.push_back(n.file);
    }
}

} // namespace

juce::File userIrFolder(const juce::File& userFolder)
{
    const juce::File folder = userFolder.getChildFile("IRs");
    if (!folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

bool isIrFile(const juce::File& file)
{
    return file.existsAsFile() && !isHiddenName(file) && file.hasFileExtension("wav;aif;aiff");
}

std::vector<IrNode> irTree(const juce::File& folder)
{
    std::set<std::string> ancestors { realPathOf(folder) };
    return treeOf(folder, ancestors);
}

std::vector<juce::File> irFiles(const juce::File& folder)
{
    std::vector<juce::File> out;
    collect(irTree(folder), out);
    return out;
}

} // namespace cabir
