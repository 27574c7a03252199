/*
 * Keeps one list of impulse response files, factory entries first and the user's after them, and
 * writes the chosen one into the live state. Adding files and completing a rename both end in a
 * rescan, which rebuilds the list and drops the cached content keys, so an index holds only until
 * the next rescan. Choosing a file reads, decodes and stores it before the state is touched. The
 * state keeps a name, a relative path and a content key, and the current entry is looked up by
 * name first, then by key.
 */
#include "processor/UserIrLibrary.h"

#include "processor/FileNames.h"

#include "cabir/IrContentCache.h"
#include "cabir/IrFile.h"
#include "cabir/UserIrs.h"

#include <algorithm>

namespace dunmere::channels
{
namespace
{
const juce::Identifier cabIrUser { "cab_ir_user" };
const juce::Identifier cabIrName { "cab_ir_name" };
const juce::Identifier cabIrFrom { "cab_ir_from" };
const juce::Identifier channelNode { "channel" };
const juce::Identifier cabinet { "cabinet" };

constexpr int writeBufferBytes = 16384;
constexpr int deepestFolder = 32;

bool isAccepted (const juce::File& f)
{
    return UserIrLibrary::isIrType (f) && f.getSize() <= UserIrLibrary::maxFileBytes;
}

// Gives stored paths and archive entry names the same separator on every platform.
juce::String slashed (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

// By parent folder relative to the base, then by file name; natural order, any case.
void sortUnder (juce::Array<juce::File>& files, const juce::File& base)
{
    std::stable_sort (files.begin(), files.end(), [&base] (const juce::File& a, const juce::File& b) {
        const auto pa = a.getParentDirectory().getRelativePathFrom (base);
        const auto pb = b.getParentDirectory().getRelativePathFrom (base);
        // Natural comparison puts `2.wav` before `10.wav`.
        if (const int c = pa.compareNatural (pb, false); c != 0)
            return c < 0;
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    });
}

// Copies at most `cap` bytes; false (and nothing left behind) when the source holds more or
// a write fails.
bool writeCapped (juce::InputStream& in, const juce::File& out, juce::int64 cap, juce::int64& written)
{
    bool ok = true;
    {
        // The inner block closes the stream before the delete below, because some platforms refuse
        // to delete an open file.
        juce::FileOutputStream os (out, writeBufferBytes);
        if (! os.openedOk())
            return false;
        juce::HeapBlock<char> buffer (writeBufferBytes);
        written = 0;
        for (;;)
        {
            const int n = in.read (buffer, writeBufferBytes);
            if (n <= 0)
                break;
            // Counts the bytes that really arrive, since an archive's stated size need not be
            // true, and does so before writing, so the output never grows past the cap.
            written += n;
            if (written > cap || ! os.write (buffer, (size_t) n))
            {
                ok = false;
                break;
            }
        }
        os.flush();
        ok = ok && os.getStatus().wasOk();
    }
    if (! ok)
        out.deleteFile();
    return ok;
}
} // namespace

// Carried through all the copies of one `addFiles` call: where they go, and the names turned away
// for size.
struct UserIrLibrary::CopyRun
{
    juce::File irFolder;
    juce::StringArray refused;
};

UserIrLibrary::UserIrLibrary (Setup s) : setup (std::move (s))
{
    rescan();
}

juce::File UserIrLibrary::userIrFolder() const
{
    return cabir::userIrFolder (setup.userFolder);
}

bool UserIrLibrary::isIrType (const juce::File& file)
{
    // Refusing a leading dot also keeps out the `._name.wav` companions that macOS writes.
    return file.existsAsFile() && ! file.getFileName().startsWithChar ('.') && file.hasFileExtension ("wav;aif;aiff");
}

void UserIrLibrary::rescan()
{
    library.clearQuick();
    // Each cache slot belongs to the library entry of the same index, so both are emptied and
    // refilled together.
    keyCache.clear();
    factoryEntries = 0;
    // With cabinet slots the library stays empty, so index lookups answer -1.
    if (setup.usesCabinetSlots)
        return;

    const auto factoryIrs = setup.factoryFolder.getChildFile ("IRs");
    juce::Array<juce::File> factory;
    for (const auto& entry : setup.factorySets)
    {
        if (! entry.startsWith ("IRs/"))
            continue;
        const auto file = setup.factoryFolder.getChildFile (entry);
        // The prefix test above only looks at text; the resolved file must lie under the folder
        // too.
        if (file.isAChildOf (factoryIrs) && isAccepted (file))
            factory.addIfNotAlreadyThere (file);
    }
    sortUnder (factory, factoryIrs);

    const auto userIrs = userIrFolder();
    juce::Array<juce::File> user;
    for (const auto& file : userIrs.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*",
                                                    juce::File::FollowSymlinks::noCycles))
        if (isAccepted (file))
            user.add (file);
    sortUnder (user, userIrs);

    library.addArray (factory);
    // The user's files must follow the factory ones, because `factoryEntries` is the only border
    // between the two groups.
    library.addArray (user);
    factoryEntries = factory.size();
    keyCache.assign ((size_t) library.size(), std::nullopt);
}

void UserIrLibrary::copyFile (const juce::File& file, CopyRun& run)
{
    if (file.getSize() > maxFileBytes)
    {
        run.refused.add (file.getFileName());
        return;
    }
    const auto target = freeChild (run.irFolder, file.getFileName());
    // A failed copy is not listed anywhere; `addFiles` counts what the rescan finds, not what was
    // attempted.
    if (target != juce::File())
        (void) file.copyFileTo (target);
}

void UserIrLibrary::copyFolder (const juce::File& from, const juce::File& to, CopyRun& run, int depth)
{
    // The dropped folder is depth 0, so files up to 32 levels below it are still copied.
    if (depth > deepestFolder)
        return;
    for (const auto& child : from.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                  juce::File::FollowSymlinks::no))
    {
        if (child.getFileName().startsWithChar ('.'))
            continue;
        if (child.isDirectory())
        {
            // A linked folder may lead back up, and the IR folder itself is where the copy goes.
            if (! child.isSymbolicLink() && child != run.irFolder)
                copyFolder (child, to.getChildFile (child.getFileName()), run, depth + 1);
        }
        else if (isIrType (child))
        {
            // The target folder is made only once a file needs it, so folders without IRs leave no
            // empty copies.
            if (child.getSize() > maxFileBytes)
                run.refused.add (child.getFileName());
            else if (to.createDirectory())
                (void) child.copyFileTo (to.getChildFile (child.getFileName()));
        }
    }
}

// Works in two passes: it first picks entries by type, stated size and name, then unpacks them
// into one new folder. Returns the number of files written; with 0, no folder is left behind.
int UserIrLibrary::importZip (const juce::File& archive)
{
    juce::ZipFile zip (archive);
    const auto& limits = setup.zipLimits;

    struct Taken
    {
        int index;
        juce::StringArray parts;
    };
    std::vector<Taken> taken;
    // Only accepted entries count towards the limit, and those beyond it are passed over without
    // an error.
    for (int i = 0; i < zip.getNumEntries() && (int) taken.size() < limits.entries; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto name = slashed (entry->filename);
        const auto lower = name.toLowerCase();
        if (entry->isSymbolicLink || name.endsWithChar ('/')
            || ! (lower.endsWith (".wav") || lower.endsWith (".aif") || lower.endsWith (".aiff")))
            continue;
        if (entry->uncompressedSize < 0 || entry->uncompressedSize > limits.entryBytes)
            continue;

        juce::StringArray parts;
        parts.addTokens (name, "/", {});
        bool usable = true;
        for (auto& part : parts)
        {
            // The trimmed part is what gets used, so ` Cab /a.wav` unpacks as `Cab/a.wav`. An
            // empty part, as in `a//b.wav`, drops the whole entry.
            part = part.trim();
            // Each part must be one plain name, so the path cannot climb out or name a drive.
            usable = usable && part.isNotEmpty() && ! part.startsWithChar ('.') && safeFileName (part) == part;
        }
        if (usable)
            taken.push_back ({ i, parts });
    }
    if (taken.empty())
        return 0;

    const auto& top = taken.front().parts[0];
    // `Pack/a.wav` and `Pack/Dark/b.wav` become a folder `Pack` with `a.wav` and `Dark/b.wav` in
    // it. One more `c.wav` at the top level would keep all paths whole and name the folder after
    // the archive.
    const bool oneTopFolder = std::all_of (taken.begin(), taken.end(), [&top] (const Taken& t) {
        return t.parts.size() >= 2 && t.parts[0] == top;
    });
    juce::String folderName;
    if (oneTopFolder)
    {
        // The name is copied before the parts are removed, because `top` refers into the first
        // entry's parts.
        folderName = top;
        for (auto& t : taken)
            t.parts.remove (0);
    }
    else
    {
        folderName = safeFileName (archive.getFileName().dropLastCharacters (4));
        if (folderName.isEmpty())
            folderName = "Imported IRs";
    }

    const auto target = freeChild (userIrFolder(), folderName);
    if (target == juce::File())
        return 0;

    int written = 0;
    juce::int64 total = 0;
    for (const auto& t : taken)
    {
        const auto out = target.getChildFile (t.parts.joinIntoString ("/"));
        // The smaller of the limit per file and what is left of the total: with limits of 10 and
        // 25 MB and 20 MB written, the next file may hold 5 MB.
        const auto room = juce::jmin (limits.entryBytes, limits.totalBytes - total);
        if (room <= 0)
            break;
        // An entry too large for the remaining room is skipped, as a smaller one later may still
        // fit. When two entries share a path, the first one written stays.
        if (! out.isAChildOf (target) || out.exists() || zip.getEntry (t.index)->uncompressedSize > room)
            continue;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (t.index));
        if (in == nullptr || ! out.getParentDirectory().createDirectory())
            continue;
        juce::int64 bytes = 0;
        if (writeCapped (*in, out, room, bytes))
        {
            ++written;
            total += bytes;
        }
    }
    // Also removes folders made for entries that then failed to unpack.
    if (written == 0)
        target.deleteRecursively();
    return written;
}

UserIrLibrary::AddReport UserIrLibrary::addFiles (const juce::Array<juce::File>& files)
{
    // Sorting can place new files anywhere among the user's entries, so they are told apart by
    // comparison with this earlier list.
    const juce::Array<juce::File> before (library);
    CopyRun run { userIrFolder(), {} };
    for (const auto& file : files)
    {
        // Files already in the IR folder are in the library, and copying them would only duplicate
        // them.
        if (file == run.irFolder || file.isAChildOf (run.irFolder))
            continue;
        if (isIrType (file))
            copyFile (file, run);
        else if (file.isDirectory())
        {
            if (const auto target = freeChild (run.irFolder, file.getFileName()); target != juce::File())
                copyFolder (file, target, run, 0);
        }
        else if (file.existsAsFile() && file.hasFileExtension ("zip"))
            importZip (file);
    }
    rescan();

    AddReport report;
    // Holds loose files and files from folders; archive entries passed over for size are not named
    // here.
    report.refusedForSize = run.refused;
    for (int i = factoryEntries; i < library.size(); ++i)
    {
        if (before.contains (library[i]))
            continue;
        ++report.added;
        if (report.firstNew < 0)
            report.firstNew = i;
    }
    return report;
}

bool UserIrLibrary::rename (int index, const juce::String& newName)
{
    if (! isUserEntry (index))
        return false;
    // Cuts at the first dot, so `Room.v2` becomes `Room` and a typed extension cannot change the
    // file type. A name like `.wav` leaves nothing and is refused.
    const auto name = newName.trim().upToFirstOccurrenceOf (".", false, false);
    if (name.isEmpty())
        return false;
    const auto file = library[index];
    if (! file.exists() || ! file.isAChildOf (userIrFolder()))
        return false;

    const auto target = childInside (file.getParentDirectory(),
                                     file.isDirectory() ? name : name + file.getFileExtension());
    if (target == juce::File())
        return false;
    // An unchanged name succeeds here; the existence test below would refuse it.
    if (target == file)
        return true;
    if (target.exists() || ! file.moveFileTo (target))
        return false;

    // The state refers to files by name without extension, so channel nodes and the current IR
    // that use the old name must follow the move.
    const auto oldName = file.getFileNameWithoutExtension();
    const auto newBase = target.getFileNameWithoutExtension();
    const auto state = live();
    auto channels = state.getChildWithName (setup.channelTreeType);
    for (auto node : channels)
        if (node.hasType (channelNode) && node[cabinet].toString() == oldName)
            node.setProperty (cabinet, newBase, nullptr);
    if (userName() == oldName)
        remember (target);
    rescan();
    return true;
}

bool UserIrLibrary::choose (int index)
{
    if (index < 0 || index >= library.size())
        return false;
    if (index == currentIndex())
        return true;
    const auto file = library[index];
    const auto size = file.getSize();
    juce::MemoryBlock bytes;
    // The size is checked before loading, so an oversized file is never read into memory, and
    // again afterwards to catch a short read or a file that changed meanwhile.
    if (! file.existsAsFile() || size <= 0 || size > maxFileBytes || ! file.loadFileAsData (bytes)
        || (juce::int64) bytes.getSize() != size)
        return false;
    // Decoding only proves that the bytes are usable; the store receives the original bytes.
    cabir::DecodedIr decoded;
    if (cabir::decodeIr (bytes.getData(), bytes.getSize(), decoded).failed())
        return false;
    const auto key = setup.addToStore ? setup.addToStore (bytes) : juce::String();
    // Without a store the key is empty and choosing fails. Up to here the state is unchanged, so
    // every failure keeps the current IR.
    if (key.isEmpty())
        return false;

    setCabIrSource (live(), file, userIrFolder(), key);
    keyCache[(size_t) index] = key;
    if (setup.nonParameterStateChanged)
        setup.nonParameterStateChanged();
    return true;
}

// Unlike `setCabIrSource`, leaves the content key alone, since a renamed file keeps its bytes.
void UserIrLibrary::remember (const juce::File& file)
{
    auto state = live();
    state.setProperty (cabIrName, file.getFileNameWithoutExtension(), nullptr);
    state.setProperty (cabIrFrom, slashed (file.getRelativePathFrom (userIrFolder())), nullptr);
}

juce::String UserIrLibrary::userName() const
{
    const auto state = live();
    // A name counts only while a content key is set; a leftover name without one reads as no user
    // IR.
    return state[cabIrUser].toString().isNotEmpty() ? state[cabIrName].toString() : juce::String();
}

juce::String UserIrLibrary::contentKey (int index)
{
    if (index < 0 || index >= library.size())
        return {};
    // A slot without a value has not been read yet, while an empty key means the file was too
    // large or unreadable. Both outcomes are cached, so a bad file is not read again on each call.
    auto& cached = keyCache[(size_t) index];
    if (! cached.has_value())
    {
        const auto& file = library[index];
        juce::MemoryBlock bytes;
        cached = file.getSize() <= maxFileBytes && file.loadFileAsData (bytes) ? cabir::IrContentCache::keyOf (bytes)
                                                                              : juce::String();
    }
    return *cached;
}

void UserIrLibrary::setContentKey (int index, const juce::String& key)
{
    if (index >= 0 && index < library.size())
        keyCache[(size_t) index] = key;
}

// The name pass needs no file contents; the key pass may read files, but finds an IR that was
// renamed outside the program. A non-empty name implies a non-empty key here, so unreadable files,
// whose key is empty, cannot match. Where two folders hold the same name, the first in library
// order wins.
int UserIrLibrary::currentIndex()
{
    const auto name = userName();
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < library.size(); ++i)
        if (library[i].getFileNameWithoutExtension() == name)
            return i;
    const auto key = live()[cabIrUser].toString();
    for (int i = 0; i < library.size(); ++i)
        if (contentKey (i) == key)
            return i;
    return -1;
}

bool UserIrLibrary::isCurrentKnown()
{
    const int index = currentIndex();
    if (index < 0)
        return false;
    return library[index].getFileNameWithoutExtension() == userName() || contentKey (index) == live()[cabIrUser].toString();
}

int UserIrLibrary::defaultIndex() const
{
    // The ordering number is ignored, so `01-Open Back.wav` matches a default of `open back`.
    // Without a match the first entry serves, even if it is a user file.
    for (int i = 0; i < factoryEntries; ++i)
        if (baseName (library[i]).equalsIgnoreCase (setup.defaultCabinet))
            return i;
    return library.isEmpty() ? -1 : 0;
}

juce::String UserIrLibrary::relativePath (int index) const
{
    // User entries give an empty path, just like an index out of range.
    if (index < 0 || index >= factoryEntries)
        return {};
    const auto factoryIrs = setup.factoryFolder.getChildFile ("IRs");
    return library[index].isAChildOf (factoryIrs) ? slashed (library[index].getRelativePathFrom (factoryIrs))
                                                  : juce::String();
}

juce::String UserIrLibrary::baseName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    const int digits = name.indexOfAnyOf ("0123456789") == 0 ? name.initialSectionContainingOnly ("0123456789").length()
                                                              : 0;
    // A name made only of digits is kept, as stripping it would leave nothing; `03-Vintage.wav`
    // gives `Vintage`.
    if (digits == 0 || digits == name.length())
        return name;
    return name.substring (digits).trimCharactersAtStart ("-_. ");
}

juce::String UserIrLibrary::displayName (const juce::File& file)
{
    // For example, `03-Vintage_30.wav` is shown as `VINTAGE 30`.
    return baseName (file).replaceCharacters ("-_", "  ").toUpperCase();
}

// The tree is passed by value, yet the caller's state changes, because copies of a `ValueTree`
// share the same node.
void setCabIrSource (juce::ValueTree state, const juce::File& file, const juce::File& folder, const juce::String& key)
{
    state.setProperty (cabIrName, file.getFileNameWithoutExtension(), nullptr);
    state.setProperty (cabIrFrom, slashed (file.getRelativePathFrom (folder)), nullptr);
    state.setProperty (cabIrUser, key, nullptr);
}

juce::String irSourceText (const juce::String& missing, const juce::String& userKey, int factoryIndex)
{
    // A missing IR takes precedence over a user key, and that over the factory index, which is
    // used only when both texts are empty: index 3 then gives `factory:3`.
    if (missing.isNotEmpty())
        return "missing:" + missing;
    if (userKey.isNotEmpty())
        return "user:" + userKey;
    return "factory:" + juce::String (factoryIndex);
}
} // namespace dunmere::channels
