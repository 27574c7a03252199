/*
 * Adds, removes, renames and saves the console's cabinet files. The file chooser and drag and drop
 * both end in addCabinetFiles(), which checks an item before the library copies it, then has the
 * slider rebuilt and selects the first new file. Removing, renaming and saving act on the file
 * that is current when they start. Their answers arrive later, so the callbacks first test a weak
 * token for the console, and removal and renaming look the file up again before they touch it.
 * After a change to the library, cabinetsChanged() has to run before a file is selected.
 */
#include "console/CabinetFiles.h"

#include "console/CabPanel.h"
#include "console/CabinetChoices.h"
#include "console/Console.h"
#include "console/ConsoleMenus.h"

#include "appkit/AboutContent.h"
#include "appkit/SettingsStore.h"
#include "cabir/IrFile.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"
#include "processor/FileNames.h"
#include "processor/Product.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace dunmere::face
{
namespace
{
constexpr int deepestFolder = 32;

bool isIrName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    return lower.endsWith (".wav") || lower.endsWith (".aif") || lower.endsWith (".aiff");
}

juce::String megabytes (juce::int64 bytes) { return juce::String (bytes / (1024 * 1024)); }

juce::String archiveRefusal (const juce::File& archive, const ImportLimits& limits)
{
    // Judged from the archive's entry list alone; nothing is unpacked. A file that cannot be read
    // as an archive has no entries either and takes the first refusal.
    juce::ZipFile zip (archive);
    const int entries = zip.getNumEntries();
    if (entries == 0)
        return "no cabinet file could be read from it";
    if (entries > limits.entries)
        return "it holds more than " + juce::String (limits.entries) + " entries";
    juce::int64 total = 0;
    for (int i = 0; i < entries; ++i)
    {
        const auto* entry = zip.getEntry (i);
        // With backslashes turned into slashes, "..\x.wav" meets the same tests as "../x.wav".
        const auto name = entry->filename.replaceCharacter ('\\', '/');
        if (entry->isSymbolicLink)
            return "it holds a link (" + name + ")";
        if (name.startsWithChar ('/') || (name.length() > 1 && name[1] == ':'))
            return "it holds an absolute name (" + name + ")";
        juce::StringArray parts;
        // Whole path parts are compared, so "a/../b.wav" is refused while "a..b.wav" passes.
        parts.addTokens (name, "/", {});
        if (parts.contains (".."))
            return "it holds a name that leads out of its folder (" + name + ")";
        // The name and link rules above hold for every entry; the size limits below count only
        // IRs, so a large text file does not refuse the archive.
        if (! isIrName (name))
            continue;
        if (entry->uncompressedSize > limits.entryBytes)
            return "it holds an IR over " + megabytes (limits.entryBytes) + " MB (" + name + ")";
        total += entry->uncompressedSize;
        if (total > limits.totalBytes)
            return "it unpacks to more than " + megabytes (limits.totalBytes) + " MB";
    }
    return {};
}

juce::String folderRefusal (const juce::File& folder, const ImportLimits& limits, int depth, int& count, juce::int64& total)
{
    if (depth > deepestFolder)
        return "its folders nest too deeply";
    // The search is not recursive: the function descends by itself so that depth and links are
    // checked at each level. count and total are shared by reference, which makes the limits apply
    // to the whole tree, not to one folder.
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                    false, "*", juce::File::FollowSymlinks::no))
    {
        // Tested before isDirectory(), since a link to a folder counts as a folder too and would
        // be entered.
        if (child.isSymbolicLink())
            return "it holds a link (" + child.getRelativePathFrom (folder) + ")";
        if (++count > limits.entries)
            return "it holds more than " + juce::String (limits.entries) + " entries";
        if (child.isDirectory())
        {
            if (auto why = folderRefusal (child, limits, depth + 1, count, total); why.isNotEmpty())
                return why;
        }
        else if (isIrName (child.getFileName()) && child.getSize() <= limits.entryBytes)
        {
            // Files over entryBytes never get here: one oversized IR does not refuse a folder,
            // though it does refuse an archive.
            total += child.getSize();
            if (total > limits.totalBytes)
                return "it holds more than " + megabytes (limits.totalBytes) + " MB of IRs";
        }
    }
    return {};
}

// Why a single IR file cannot be a cabinet, other than its size; empty when it can.
juce::String irFileRefusal (const juce::File& file)
{
    juce::MemoryBlock bytes;
    cabir::DecodedIr decoded;
    if (! file.loadFileAsData (bytes))
        return "it could not be read";
    if (const auto result = cabir::decodeIr (bytes.getData(), bytes.getSize(), decoded); result.failed())
        return "it is not an impulse response that can be read";
    return {};
}

juce::String trashPathText (const juce::String& path)
{
    // The trash info keeps the path as a URL path: bytes outside the plain set escaped.
    juce::String out;
    const char* const hex = "0123456789ABCDEF";
    // Works on UTF-8 bytes, not characters: a space becomes %20 and "é" becomes %C3%A9.
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
            out << (char) c;
        else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

int currentFileOf (channels::Channels& store)
{
    return store.userIrName().isEmpty() ? -1 : store.irLibrary().currentIndex();
}

corvanel::appkit::SettingsStore& settingsOf (Console& c) { return c.getAmp().getSettingsStore(); }

juce::File keptFolder (Console& c)
{
    const juce::File kept (settingsOf (c).get (corvanel::appkit::settingsKeys::cabFolder, {}).toString());
    // A folder that was never stored or has since gone falls back to the documents folder.
    if (juce::File::isAbsolutePath (kept.getFullPathName()) && kept.isDirectory())
        return kept;
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace

CabinetDialogs& cabinetDialogs()
{
    static CabinetDialogs dialogs;
    return dialogs;
}

ImportLimits& importLimits()
{
    static ImportLimits limits;
    return limits;
}

juce::String importRefusal (const juce::File& item, const ImportLimits& limits)
{
    if (item.isDirectory())
    {
        int count = 0;
        juce::int64 total = 0;
        return folderRefusal (item, limits, 0, count, total);
    }
    if (item.existsAsFile() && item.hasFileExtension ("zip"))
        return archiveRefusal (item, limits);
    // Other files are not judged here; addCabinetFiles() checks them by type, size and decoding.
    return {};
}

bool isCabinetDrop (const juce::File& file)
{
    // Goes by kind and extension alone, which keeps it light enough to run during a drag; contents
    // are judged after the drop.
    return file.isDirectory() || (file.existsAsFile() && file.hasFileExtension ("wav;aif;aiff;zip"));
}

juce::File desktopTrash()
{
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory standard requires.
    if (const auto* data = std::getenv ("XDG_DATA_HOME"); data != nullptr && juce::File::isAbsolutePath (data))
        return juce::File (data).getChildFile ("Trash");
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

bool moveToDesktopTrash (const juce::File& file)
{
    if (! file.exists())
        return false;
#if JUCE_LINUX
    const auto trash = desktopTrash();
    const auto files = trash.getChildFile ("files"), info = trash.getChildFile ("info");
    for (const auto& folder : { trash, files, info })
    {
        // Existing folders keep their mode; only those made here are closed to other users.
        if (folder.isDirectory())
            continue;
        if (! folder.createDirectory())
            return false;
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    // The info file is made first and exclusively, so that two removals never take one name.
    const auto stem = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
    juce::File target, record;
    // Names tried for cab.wav are "cab.wav", "cab 2.wav", "cab 3.wav" and so on. Both folders are
    // checked, and O_EXCL makes open() fail on a record that exists, which moves on to the next
    // number. If none works, nothing has been moved and the result is false.
    for (int n = 1; n < 10000 && target == juce::File(); ++n)
    {
        const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
        const auto candidate = files.getChildFile (name);
        const auto candidateRecord = info.getChildFile (name + ".trashinfo");
        if (candidate.exists())
            continue;
        const int fd = ::open (candidateRecord.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            continue;
        const auto text = "[Trash Info]\nPath=" + trashPathText (file.getFullPathName()) + "\nDeletionDate="
                          + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
        const auto* utf8 = text.toRawUTF8();
        const auto length = std::strlen (utf8);
        const bool written = ::write (fd, utf8, length) == (ssize_t) length;
        ::close (fd);
        // A record cut short is withdrawn, so that the trash does not list a file that was never
        // moved.
        if (! written)
        {
            candidateRecord.deleteFile();
            return false;
        }
        target = candidate;
        record = candidateRecord;
    }
    if (target == juce::File())
        return false;
    if (! file.moveFileTo (target))
    {
        // If the move fails, the record has to go too, for the same reason.
        record.deleteFile();
        return false;
    }
    return true;
#else
    return file.moveToTrash() && ! file.exists();
#endif
}

juce::String cabinetSaveName (const juce::String& productName, const juce::String& cabinetName)
{
    const auto raw = productName + "-IR-" + cabinetName;
    juce::String kept;
    // Other characters are dropped, not replaced: product "Amp" and cabinet "4x12/Left" give
    // "Amp-IR-4x12Left".
    for (auto c : raw)
        if (juce::CharacterFunctions::isLetterOrDigit (c) || juce::String ("-_. ").containsChar (c))
            kept << c;
    return kept;
}

juce::String cabinetRenameTarget (const juce::String& typed)
{
    const auto name = typed.trim();
    // A name that safeFileName() would alter gives an empty result, so the user is told instead of
    // getting a name they did not type.
    return safeFileName (name) == name ? name : juce::String();
}

juce::String notAddedSentence()
{
    return "\n\nA cabinet is kept inside the session it plays in, and an IR over " + juce::String (8) + " MB does not fit.";
}

// ---- the console's cabinet file members ----

void Console::chooseCabsToAdd()
{
    endTapTempo();
    const auto token = std::weak_ptr<bool> (alive);
    auto done = [token, this] (const juce::Array<juce::File>& items) {
        // A cancelled chooser hands back no files, and the remembered folder stays as it was.
        if (token.lock() == nullptr || items.isEmpty())
            return;
        settingsOf (*this).set (corvanel::appkit::settingsKeys::cabFolder, items.getFirst().getParentDirectory().getFullPathName());
        addCabinetFiles (items);
    };
    const auto start = keptFolder (*this);
    if (auto& dialogs = cabinetDialogs(); dialogs.chooseToAdd)
    {
        dialogs.chooseToAdd (start, std::move (done));
        return;
    }
    // The callback holds the chooser: launchAsync() returns at once, and the dialog needs the
    // object alive until the answer comes.
    auto chooser = std::make_shared<juce::FileChooser> ("Add cabinets", start, "*.wav;*.aif;*.aiff;*.zip");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [chooser, done] (const juce::FileChooser& fc) { done (fc.getResults()); });
}

void Console::addCabinetFiles (const juce::Array<juce::File>& items)
{
    auto* store = cabinetStore (amp);
    if (store == nullptr)
        return;
    endTapTempo();
    auto& library = store->irLibrary();
    const auto& limits = importLimits();
    juce::StringArray notAdded;
    juce::File firstAdded;
    for (const auto& item : items)
    {
        const auto name = item.getFileName();
        juce::String why;
        // The order counts: size is tested before irFileRefusal(), which loads the whole file into
        // memory. Each item is judged alone, so one refusal does not stop the rest.
        if (item.isDirectory() || (item.existsAsFile() && item.hasFileExtension ("zip")))
            why = importRefusal (item, limits);
        else if (! channels::UserIrLibrary::isIrType (item))
            why = "it is not a cabinet file";
        else if (item.getSize() > channels::UserIrLibrary::maxFileBytes)
        {
            // Listed without a reason because notAddedSentence() explains the size limit for the
            // whole box.
            notAdded.add (name);
            continue;
        }
        else
            why = irFileRefusal (item);
        if (why.isNotEmpty())
        {
            notAdded.add (name + ": " + why);
            continue;
        }

        const auto report = library.addFiles ({ item });
        notAdded.addArray (report.refusedForSize);
        // Kept as a file, not an index, since adding further items can shift the positions in the
        // library.
        if (report.firstNew >= 0 && firstAdded == juce::File())
            firstAdded = library.files()[report.firstNew];
        if (report.added == 0 && report.refusedForSize.isEmpty())
            notAdded.add (name + ": " + (item.isDirectory() || item.hasFileExtension ("zip")
                                             ? juce::String ("it holds no cabinet file")
                                             : juce::String ("it could not be copied")));
    }

    // Must come before the selection, so that the slider has a step for the new file.
    cabinetsChanged();
    if (const int index = library.files().indexOf (firstAdded); firstAdded != juce::File() && index >= 0)
    {
        selectCabinetFile (index);
        refreshSlots();
    }
    if (! notAdded.isEmpty())
        tellBox ("Not added", notAdded.joinIntoString ("\n") + notAddedSentence());
}

void Console::removeCab()
{
    auto* store = cabinetStore (amp);
    if (store == nullptr)
        return;
    endTapTempo();
    auto& library = store->irLibrary();
    const int index = currentFileOf (*store);
    if (! library.isUserEntry (index))
        return;
    const auto file = library.files()[index];
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Remove the cabinet?")
                             .withMessage (file.getFileNameWithoutExtension().replaceCharacters ("-_", "  ")
                                           + "\n\nIts file goes to the Trash.")
                             .withButton ("Remove")
                             .withButton ("Cancel");
    const auto token = std::weak_ptr<bool> (alive);
    askBox (options, [token, this, file] (int result) {
        // amp is a member of the console, so it is read only once the token shows the console
        // alive.
        auto* s = token.lock() != nullptr ? cabinetStore (amp) : nullptr;
        if (s == nullptr || result != 1)
            return;
        auto& lib = s->irLibrary();
        // The library may have changed while the box stood open, so the earlier index is not
        // reused. The file must still be a user entry, exist and lie inside the user folder before
        // it is moved.
        const int at = lib.files().indexOf (file);
        if (! lib.isUserEntry (at) || ! file.existsAsFile() || ! file.isAChildOf (lib.userIrFolder()))
            return;
        if (! moveToDesktopTrash (file))
        {
            tellBox ("Not removed", file.getFileName() + "\n\nThe file could not be moved to the Trash.");
            return;
        }
        // cabinetsChanged() counts the library's files, so the rescan goes first.
        lib.rescan();
        cabinetsChanged();
        // The file now at the removed one's index is chosen, or else the last one: removing index
        // 7 of 8 leaves 7 files and selects min (7, 6) = 6. An empty library selects nothing.
        if (const int count = lib.files().size(); count > 0)
            selectCabinetFile (std::min (at, count - 1));
        refreshSlots();
    });
}

void Console::renameCab()
{
    auto* store = cabinetStore (amp);
    if (store == nullptr)
        return;
    endTapTempo();
    auto& library = store->irLibrary();
    const int index = currentFileOf (*store);
    if (! library.isUserEntry (index))
        return;
    const auto file = library.files()[index];
    const auto token = std::weak_ptr<bool> (alive);
    corvanel::appkit::textPrompt ("Rename the cabinet", file.getFileNameWithoutExtension(), [token, this, file] (const juce::String& typed) {
        auto* s = token.lock() != nullptr ? cabinetStore (amp) : nullptr;
        if (s == nullptr)
            return;
        auto& lib = s->irLibrary();
        const auto name = cabinetRenameTarget (typed);
        bool renamed = false;
        {
            // The change covers the lookup and the rename and ends with this block, before any box
            // is shown. An empty name stops at the first test and never reaches the library.
            auto change = amp.getWorkspace().beginChange();
            const int at = lib.files().indexOf (file);
            renamed = name.isNotEmpty() && lib.isUserEntry (at) && lib.rename (at, name);
        }
        if (! renamed)
        {
            tellBox ("Not renamed", typed.trim() + "\n\nThere is a cabinet of that name already, or the file would not move.");
            return;
        }
        cabinetsChanged();
    });
}

void Console::saveCab()
{
    auto* store = cabinetStore (amp);
    if (store == nullptr)
        return;
    endTapTempo();
    auto& library = store->irLibrary();
    const int index = currentFileOf (*store);
    if (index < 0 || index >= library.files().size())
        return;
    const auto file = library.files()[index];
    juce::MemoryBlock bytes;
    // The bytes are taken now, not when the dialog closes, so a cabinet chosen in the meantime
    // does not change what is saved. The entry from cabSource() wins over the file on disk, which
    // is read only if it is within the size limit.
    if (const auto source = amp.cabSource(); source.entry != nullptr)
        bytes = *source.entry;
    else if (file.getSize() <= channels::UserIrLibrary::maxFileBytes)
        (void) file.loadFileAsData (bytes);

    // The condition groups as (wav or no bytes), then ".wav", else the file's own extension, so an
    // .aif keeps .aif.
    const auto extension = file.hasFileExtension ("wav") || bytes.isEmpty() ? juce::String (".wav") : file.getFileExtension();
    const auto suggested = keptFolder (*this).getChildFile (
        cabinetSaveName (displayNameOf (amp.getProduct().id), file.getFileNameWithoutExtension()) + extension);
    const auto token = std::weak_ptr<bool> (alive);
    auto write = [token, this, bytes] (const juce::File& chosen) {
        if (token.lock() == nullptr || chosen == juce::File())
            return;
        // Empty bytes are stopped before replaceWithData(), which deletes the chosen file when it
        // is given none.
        if (bytes.isEmpty() || ! chosen.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            corvanel::appkit::showNotSaved ("The cabinet could not be written to\n" + chosen.getFullPathName());
            return;
        }
        settingsOf (*this).set (corvanel::appkit::settingsKeys::cabFolder, chosen.getParentDirectory().getFullPathName());
    };
    if (auto& dialogs = cabinetDialogs(); dialogs.chooseSaveFile)
    {
        dialogs.chooseSaveFile (suggested, std::move (write));
        return;
    }
    auto chooser = std::make_shared<juce::FileChooser> ("Save the cabinet", suggested, "*" + extension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [chooser, write] (const juce::FileChooser& fc) { write (fc.getResult()); });
}

bool Console::isInterestedInFileDrag (const juce::StringArray& paths)
{
    // One usable path is enough to accept the drag; the others are judged one by one after the
    // drop.
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && isCabinetDrop (juce::File (path)))
            return true;
    return false;
}

void Console::fileDragEnter (const juce::StringArray&, int, int)
{
    nameTag.show ({ (float) canvasWidth / 2.0f, (float) canvasHeight / 2.0f }, "DROP TO ADD A CABINET");
    nameTag.toFront (false);
}

void Console::fileDragExit (const juce::StringArray&)
{
    nameTag.show ({}, {});
}

void Console::filesDropped (const juce::StringArray& paths, int, int)
{
    // A drop ends the drag as well, so the tag is cleared here too.
    nameTag.show ({}, {});
    juce::Array<juce::File> items;
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            items.add (juce::File (path));
    addCabinetFiles (items);
}
} // namespace dunmere::face
