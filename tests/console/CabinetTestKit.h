/*
 * Supplies the cabinet tests with WAV files, hand-made zip archives and a fixture that stands in
 * for every dialog the console opens. `writeIr` makes the audio, `irBytes` turns it into a block,
 * and `CraftedZip` packs such blocks with whatever names, flags and sizes a test wants.
 * `CabinetTest` replaces the global dialog hooks in `SetUp`, answers them at once from its own
 * members, and puts the defaults back in `TearDown`. Because the answers come synchronously, a
 * test sets `answer` or `typed` before it calls the console and can check the outcome right after.
 */
#pragma once

#include "ConsoleTestKit.h"

#include "appkit/AboutContent.h"
#include "console/CabinetChoices.h"
#include "console/CabinetFiles.h"
#include "console/ConsoleMenus.h"
#include "processor/ChannelEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace qvtest
{
// A short decaying impulse response as a WAV file.
inline bool writeIr (const juce::File& file, int samples = 256, float first = 1.0f)
{
    // Lets a test name a file in folders that do not exist yet, such as Deep/deep.wav.
    file.getParentDirectory().createDirectory();
    // An output stream on an existing file would write at its end, so the old file goes first.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
    if (out == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here on. Releasing it only after the null check means a
    // failed creation still frees the stream.
    out.release();
    juce::AudioBuffer<float> buffer (1, samples);
    // Each sample is 0.97 times weaker than the last and every odd one is halved and negative:
    // with `first` at 1 the row begins 1, -0.485, 0.9409.
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, first * std::pow (0.97f, (float) i) * (i % 2 == 0 ? 1.0f : -0.5f));
    // The writer is destroyed on return, which completes the WAV header and closes the file, so
    // callers can read it straight away.
    return writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

// The same WAV as a block in memory, made through a temporary file that is gone when this returns.
inline juce::MemoryBlock irBytes (int samples = 256, float first = 1.0f)
{
    juce::TemporaryFile temp (".wav");
    writeIr (temp.getFile(), samples, first);
    juce::MemoryBlock bytes;
    temp.getFile().loadFileAsData (bytes);
    return bytes;
}

// An archive written entry by entry (stored, no compression), so that names, link flags and the
// sizes the directory declares are exactly what a test asks for.
struct CraftedZip
{
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock data;
        std::uint32_t attributes = 0;  // external attributes; 0xA1FF0000 marks a link
        std::int64_t declaredSize = -1; // what the directory claims; -1 for the real size
    };
    std::vector<Entry> entries;

    // CRC-32 as zip files use it, worked out bit by bit. The subtraction gives all ones when the
    // low bit is set and zero otherwise, so the polynomial is applied only in the first case.
    // Empty data gives 0.
    static std::uint32_t crc (const juce::MemoryBlock& b)
    {
        std::uint32_t c = 0xffffffffu;
        for (size_t i = 0; i < b.getSize(); ++i)
        {
            c ^= (std::uint8_t) b[i];
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    }

    // Builds the archive in two streams at once: each entry goes to `out`, its directory record to
    // `directory`, which is added behind the last entry as the format requires.
    bool write (const juce::File& file) const
    {
        juce::MemoryOutputStream out, directory;
        for (const auto& e : entries)
        {
            // Taken before the entry's header is written, because the directory must point to the
            // header's first byte.
            const auto offset = (std::uint32_t) out.getPosition();
            const auto size = (std::uint32_t) e.data.getSize();
            // Only the unpacked size can be made to lie; the stored size stays true, so the
            // entries that follow are still found.
            const auto declared = e.declaredSize >= 0 ? (std::uint32_t) e.declaredSize : size;
            const auto sum = crc (e.data);
            const auto name = e.name.toStdString();
            out.writeInt (0x04034b50);
            // Version 2.0, no flags, method 0 for stored data, then an empty time and date.
            out.writeShort (20); out.writeShort (0); out.writeShort (0); out.writeShort (0); out.writeShort (0);
            out.writeInt ((int) sum); out.writeInt ((int) size); out.writeInt ((int) declared);
            out.writeShort ((short) name.size()); out.writeShort (0);
            out.write (name.data(), name.size());
            out.write (e.data.getData(), e.data.getSize());

            directory.writeInt (0x02014b50);
            // The high byte, 3, names Unix as the host system. With it, the upper half of the
            // attributes is read as a Unix file mode, which is how an entry can be a link.
            directory.writeShort ((short) (3 << 8 | 20)); directory.writeShort (20);
            directory.writeShort (0); directory.writeShort (0); directory.writeShort (0); directory.writeShort (0);
            directory.writeInt ((int) sum); directory.writeInt ((int) size); directory.writeInt ((int) declared);
            directory.writeShort ((short) name.size()); directory.writeShort (0); directory.writeShort (0);
            directory.writeShort (0); directory.writeShort (0);
            directory.writeInt ((int) e.attributes);
            directory.writeInt ((int) offset);
            directory.write (name.data(), name.size());
        }
        // Read between the last entry and the directory, so it is the directory's own offset for
        // the closing record.
        const auto start = (std::uint32_t) out.getPosition();
        out << directory.getMemoryBlock();
        out.writeInt (0x06054b50);
        out.writeShort (0); out.writeShort (0);
        // The number of entries is stored twice, for this disk and for the whole archive.
        out.writeShort ((short) entries.size()); out.writeShort ((short) entries.size());
        out.writeInt ((int) directory.getDataSize()); out.writeInt ((int) start); out.writeShort (0);
        return file.replaceWithData (out.getData(), out.getDataSize());
    }
};

// What the console put on screen instead of real dialogs.
struct Shown
{
    // For a text prompt, `message` holds the text the prompt starts with.
    juce::String title, message;
};

// A console whose dialogs, menus and choosers are caught, over a clean user cabinet folder.
class CabinetTest : public ConsoleTest
{
protected:
    void SetUp() override
    {
        auto& dialogs = dunmere::face::consoleDialogs();
        dialogs.tell = [this] (const juce::MessageBoxOptions& o) { told.push_back ({ o.getTitle(), o.getMessage() }); };
        // The question is recorded before it is answered, so anything the answer sets off comes
        // later in `told`.
        dialogs.ask = [this] (const juce::MessageBoxOptions& o, std::function<void (int)> done) {
            told.push_back ({ o.getTitle(), o.getMessage() });
            done (answer);
        };
        // The menu is kept and its result callback dropped; a test picks an item with `choose()`,
        // which runs the item's own action.
        dialogs.open = [this] (juce::PopupMenu m, std::function<void (int)>) { menus.push_back (std::move (m)); };
        corvanel::appkit::DialogPresenter presenter;
        // The prompt always returns 1, as if confirmed; an empty `typed` is therefore blank input,
        // not a cancel.
        presenter.prompt = [this] (const juce::String& title, const juce::String& initial,
                                   std::function<void (int, const juce::String&)> done) {
            told.push_back ({ title, initial });
            done (1, typed);
        };
        presenter.messageBox = [this] (const juce::MessageBoxOptions& o) { told.push_back ({ o.getTitle(), o.getMessage() }); };
        corvanel::appkit::setDialogPresenter (presenter);
        // Emptied before each test too, in case an earlier run stopped before its `TearDown`. The
        // rescan then brings the list in line with the empty folder.
        folder().deleteRecursively();
        folder().createDirectory();
        library().rescan();
    }

    void TearDown() override
    {
        // The console goes first, while the hooks and the folder it works with are still in place.
        console.reset();
        dunmere::face::consoleDialogs() = {};
        dunmere::face::cabinetDialogs() = {};
        dunmere::face::drawnCabinetModeSource() = nullptr;
        dunmere::face::drawnCabinetTextSource() = nullptr;
        // Limits lowered by one test must not reach the next.
        dunmere::face::importLimits() = {};
        corvanel::appkit::setDialogPresenter ({});
        folder().deleteRecursively();
    }

    // The store pointer is followed without a check, so `amp` must have a cabinet store.
    dunmere::channels::Channels& store() { return *dunmere::face::cabinetStore (*amp); }
    dunmere::channels::UserIrLibrary& library() { return store().irLibrary(); }
    juce::File folder() { return library().userIrFolder(); }
    int fileCount() { return library().files().size(); }
    int firstUser() { return library().factoryCount(); }

    // User cabinet files with these names, listed by the store.
    void addUserIrs (const juce::StringArray& names)
    {
        for (const auto& n : names)
            writeIr (folder().getChildFile (n + ".wav"));
        // One rescan after all the files are written; until then the list does not know them.
        library().rescan();
    }
    // Names are compared exactly, without the extension; the first match wins and -1 means none.
    int indexOf (const juce::String& name)
    {
        const auto& files = library().files();
        for (int i = 0; i < files.size(); ++i)
            if (files[i].getFileNameWithoutExtension() == name)
                return i;
        return -1;
    }
    void play (const juce::String& name)
    {
        // A failed assertion here leaves only this helper, and the test that called it carries on.
        ASSERT_TRUE (store().chooseFile (indexOf (name)).wasOk()) << name;
    }
    // Every item's text in a caught menu, ticked ones marked with "*".
    static juce::StringArray itemsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // A header reads as "[Name]" and a ticked item as "Name*".
            texts.add (item.isSectionHeader ? "[" + item.text + "]" : item.text + (item.isTicked ? "*" : ""));
        }
        return texts;
    }
    // Looks for the plain text without the "*" that `itemsOf` adds, and passes over items that
    // have no action. Finding none fails the test.
    static void choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
            {
                it.getItem().action();
                return;
            }
        ADD_FAILURE() << "no item " << text;
    }

    std::vector<Shown> told;
    std::vector<juce::PopupMenu> menus;
    // Button number given to every question: 1 goes ahead, 0 cancels.
    int answer = 1;
    juce::String typed;
};
} // namespace qvtest
