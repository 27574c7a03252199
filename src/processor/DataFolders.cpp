/*
 * Works out the paths where a product's factory content and the user's own files belong. The
 * candidate list is rebuilt on each call from two roots, the program's folder and a configured
 * share folder, and the first candidate that is a directory wins. Both roots can be replaced at
 * run time; that pair is the state shared here, guarded by a mutex.
 */
#include "processor/DataFolders.h"

#include "processor/Product.h"

#include "appkit/DataFolder.h"

#include <cstdlib>
#include <mutex>

#ifndef QV_INSTALL_DATA_DIR
 #define QV_INSTALL_DATA_DIR "/usr/local/share"
#endif
// The data folder seen from the installed program's folder and from the CLAP folder.
#ifndef QV_INSTALL_BIN_TO_DATA
 #define QV_INSTALL_BIN_TO_DATA "../share"
#endif
#ifndef QV_INSTALL_CLAP_TO_DATA
 #define QV_INSTALL_CLAP_TO_DATA "../../share"
#endif

namespace dunmere
{
namespace
{
std::mutex rootsMutex;
juce::File programRootOverride, shareRootOverride;

juce::File productSubfolder (const juce::File& base, const juce::String& productId)
{
    // The folder takes the display name while the sets file takes the product id, so a changed
    // display name moves the factory and user folders but leaves the sets file name alone.
    return base.getChildFile ("Brannoch").getChildFile ("Amps").getChildFile (displayNameOf (productId));
}
} // namespace

juce::File userApplicationDataFolder() { return corvanel::appkit::userApplicationDataFolder(); }

juce::Array<juce::File> factoryFolderCandidates (const juce::String& productId)
{
    juce::File programRoot, shareRoot;
    {
        // One lock covers both copies, so a concurrent override cannot yield one old root and one
        // new.
        std::lock_guard<std::mutex> guard (rootsMutex);
        programRoot = programRootOverride;
        shareRoot = shareRootOverride;
    }
    if (programRoot == juce::File())
        programRoot = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    if (shareRoot == juce::File())
        shareRoot = juce::File (QV_INSTALL_DATA_DIR);

    juce::Array<juce::File> candidates { programRoot.getChildFile ("Factory") };
    // A VST3 bundle keeps its resources in Contents/Resources, beside the architecture folder.
    if (programRoot.getParentDirectory().getFileName() == "Contents")
        candidates.add (programRoot.getSiblingFile ("Resources").getChildFile ("Factory"));
    // With the default paths, /opt/x/bin and /opt/x/lib/clap both lead to /opt/x/share.
    for (const char* relative : { QV_INSTALL_BIN_TO_DATA, QV_INSTALL_CLAP_TO_DATA })
        candidates.addIfNotAlreadyThere (
            productSubfolder (programRoot.getChildFile (relative), productId).getChildFile ("Factory"));
    candidates.addIfNotAlreadyThere (productSubfolder (shareRoot, productId).getChildFile ("Factory"));
    return candidates;
}

juce::File factoryFolder (const juce::String& productId)
{
    const auto candidates = factoryFolderCandidates (productId);
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;
    return candidates.isEmpty() ? juce::File() : candidates.getFirst();
}

juce::StringArray factorySets (const juce::File& folder, const juce::String& productId)
{
    juce::StringArray lines;
    // A missing file loads as empty text and so gives no entries.
    lines.addLines (folder.getChildFile ("sets").getChildFile (productId + ".txt").loadFileAsString());
    juce::StringArray entries;
    for (const auto& line : lines)
    {
        // Trimming comes first so that an indented "#" line is skipped too; a "#" further along
        // stays part of the entry.
        const auto entry = line.trim();
        if (entry.isNotEmpty() && ! entry.startsWithChar ('#'))
            entries.add (entry);
    }
    return entries;
}

juce::File userFolder (const juce::String& productId)
{
    return productSubfolder (userApplicationDataFolder(), productId);
}

void overrideFactoryRoots (const juce::File& programFolder, const juce::File& shareFolder)
{
    std::lock_guard<std::mutex> guard (rootsMutex);
    programRootOverride = programFolder;
    shareRootOverride = shareFolder;
}
} // namespace dunmere
