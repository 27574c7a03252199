#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>
#include <vector>

namespace dunmere::channels
{
// The cabinet list the player chooses from: the product's factory IRs, then the user's own IR
// files, with the adding of files, folders and zip archives, renaming, and the three state
// properties that remember which user IR plays. Message thread only.
class UserIrLibrary
{
public:
    static constexpr juce::int64 maxFileBytes = 8388608;

    // What an archive may unpack; entries beyond a cap are skipped.
    struct ZipLimits
    {
        juce::int64 entryBytes = maxFileBytes;
        juce::int64 totalBytes = 256 * 1024 * 1024;
        int entries = 4096;
    };

    // What the library needs of its processor.
    struct Setup
    {
        juce::File factoryFolder;          // the product's factory data folder
        juce::StringArray factorySets;     // the product's set list
        juce::File userFolder;             // the product's user folder; "IRs" inside it holds the user IRs
        bool usesCabinetSlots = false;     // such products have no library
        juce::String defaultCabinet;       // base name of the default factory IR
        juce::Identifier channelTreeType;  // the channel tree, a child of the live state
        std::function<juce::ValueTree()> liveState;
        // The IR store keeps the bytes and names them; empty on failure.
        std::function<juce::String (const juce::MemoryBlock&)> addToStore;
        std::function<void()> nonParameterStateChanged;
        ZipLimits zipLimits;
    };

    struct AddReport
    {
        int added = 0;
        int firstNew = -1;
        juce::StringArray refusedForSize;
    };

    explicit UserIrLibrary (Setup);

    void rescan();
    AddReport addFiles (const juce::Array<juce::File>& files);
    bool rename (int index, const juce::String& newName);
    // Makes the entry the playing IR; false when it cannot be read or does not decode.
    bool choose (int index);
    void remember (const juce::File& file);

    int currentIndex();
    bool isCurrentKnown();
    juce::String userName() const;
    int defaultIndex() const;
    juce::String relativePath (int index) const;

    const juce::Array<juce::File>& files() const noexcept { return library; }
    int factoryCount() const noexcept { return factoryEntries; }
    bool isUserEntry (int index) const noexcept { return index >= factoryEntries && index < library.size(); }
    juce::File userIrFolder() const;

    // The content key of an entry's bytes, computed once; empty when unreadable or too large.
    juce::String contentKey (int index);
    // For the channel model when it finds the playing IR by content only.
    void setContentKey (int index, const juce::String& key);

    static juce::String baseName (const juce::File& file);
    static juce::String displayName (const juce::File& file);
    // An existing file named like an IR (wav, aif, aiff), not hidden; its size is not checked.
    static bool isIrType (const juce::File& file);

private:
    struct CopyRun;

    juce::ValueTree live() const { return setup.liveState ? setup.liveState() : juce::ValueTree(); }
    void copyFile (const juce::File& file, CopyRun& run);
    void copyFolder (const juce::File& from, const juce::File& to, CopyRun& run, int depth);
    int importZip (const juce::File& zip);

    Setup setup;
    juce::Array<juce::File> library;
    int factoryEntries = 0;
    std::vector<std::optional<juce::String>> keyCache;
};

// "cab_ir_name", "cab_ir_from" (the file's path relative to `folder`, "/" separators) and
// "cab_ir_user" written on `state`, in that order.
void setCabIrSource (juce::ValueTree state, const juce::File& file, const juce::File& folder, const juce::String& key);

// The text the processor reports an IR by: "missing:" + the missing name when one is set, else
// "user:" + the content key for a user IR, else "factory:" + the factory index.
juce::String irSourceText (const juce::String& missing, const juce::String& userKey, int factoryIndex);
} // namespace dunmere::channels
