/*
 * Holds the fixed table of factory impulse responses and turns a row index into a file path or
 * that file's bytes. A second table in the same row order pairs former paths with present ones,
 * and renamedFactoryIrName uses the shared row index to bring an old name up to date. Both tables
 * are constant, so references to them stay valid while the program runs. File lookups share one
 * path builder, which answers a bad index with an invalid file.
 */
#include "processor/FactoryIrs.h"

namespace dunmere
{
// The row order must hold, because the index is the value of the cabinet choice. The 21 "Other"
// rows take 0 to 20 and the ten after them 21 to 30, which puts "RED GIANT" at 29, where
// factoryIrFallback expects it. The number in a file name is not the index: 02-dark-matter.wav is
// row 21.
const std::array<FactoryIrRow, factoryIrCount>& factoryIrTable()
{
    static constexpr const char* other = "Other";
    // A category is also the folder name on disk, so the new paths in the rename table have to
    // spell it the same way.
    static constexpr const char* twin = "Quorvela 2x12";
    static const std::array<FactoryIrRow, factoryIrCount> table { {
        { other, "ROUND 4X12", "01-round-4x12.wav", false },
        { other, "BROAD 4X12", "02-broad-4x12.wav", false },
        { other, "TIGHT 4X12", "03-tight-4x12.wav", false },
        { other, "SMOOTH 4X12", "04-smooth-4x12.wav", false },
        { other, "BRIGHT 4X12", "05-bright-4x12.wav", false },
        { other, "OPEN 1X12", "06-open-1x12.wav", false },
        { other, "SMALL 1X10", "07-small-1x10.wav", false },
        { other, "DARK 4X12", "08-dark-4x12.wav", false },
        { other, "DEEP 4X12", "09-deep-4x12.wav", false },
        { other, "CRISP 4X12", "10-crisp-4x12.wav", false },
        { other, "WIDE 4X12", "11-wide-4x12.wav", false },
        { other, "WARM 4X10", "12-warm-4x10.wav", false },
        { other, "LIGHT 1X12", "13-light-1x12.wav", false },
        { other, "HEAVY 4X12", "14-heavy-4x12.wav", false },
        { other, "THICK 4X12", "15-thick-4x12.wav", false },
        { other, "BOXY 1X12", "16-boxy-1x12.wav", false },
        { other, "BITING 4X10", "17-biting-4x10.wav", false },
        { other, "BIG 4X12", "18-big-4x12.wav", false },
        { other, "PLAIN 1X12", "19-plain-1x12.wav", false },
        { other, "FULL 1X10", "20-full-1x10.wav", false },
        { other, "AIRY 1X12", "21-airy-1x12.wav", false },
        { twin, "DARK MATTER", "02-dark-matter.wav", false },
        { twin, "ION CAVITY", "03-ion-cavity.wav", false },
        { twin, "EVENT HORIZON", "04-event-horizon.wav", false },
        { twin, "CORONAL FLARE", "06-coronal-flare.wav", false },
        { twin, "BROWN DWARF", "07-brown-dwarf.wav", false },
        { twin, "ACCRETION GAP", "08-accretion-gap.wav", false },
        { twin, "DUST CLOUD", "09-dust-cloud.wav", false },
        { twin, "BLUE SHIFT", "10-blue-shift.wav", false },
        { twin, "RED GIANT", "11-red-giant.wav", false },
        { twin, "PULSAR BEAM", "12-pulsar-beam.wav", false },
    } };
    return table;
}

// Runs parallel to factoryIrTable: a match on an old title here is answered with the title of the
// same row there, so a row moved in one table has to move in the other.
const std::array<FactoryIrRename, factoryIrCount>& factoryIrRenames()
{
    // Paths under "IRs", row by row: the name each file was shipped under, then its name now.
    static const std::array<FactoryIrRename, factoryIrCount> renames { {
        { "Other/01-cookie-monster.wav", "Other/01-round-4x12.wav" },
        { "Other/02-darth-genocider.wav", "Other/02-broad-4x12.wav" },
        { "Other/03-kitten-slayer.wav", "Other/03-tight-4x12.wav" },
        { "Other/04-kaiju-tamer.wav", "Other/04-smooth-4x12.wav" },
        { "Other/05-iceburn-suicide.wav", "Other/05-bright-4x12.wav" },
        { "Other/06-vertical-lip-stabber.wav", "Other/06-open-1x12.wav" },
        { "Other/07-manslaughter-joe.wav", "Other/07-small-1x10.wav" },
        { "Other/08-big-bubba.wav", "Other/08-dark-4x12.wav" },
        { "Other/09-devils-cunnilingus.wav", "Other/09-deep-4x12.wav" },
        { "Other/10-october-32th.wav", "Other/10-crisp-4x12.wav" },
        { "Other/11-wumbo.wav", "Other/11-wide-4x12.wav" },
        { "Other/12-world-collider.wav", "Other/12-warm-4x10.wav" },
        { "Other/13-cannibal-choir.wav", "Other/13-light-1x12.wav" },
        { "Other/14-cathode-ray-fleshburn.wav", "Other/14-heavy-4x12.wav" },
        { "Other/15-impaler-jim.wav", "Other/15-thick-4x12.wav" },
        { "Other/16-nacho-guacamole.wav", "Other/16-boxy-1x12.wav" },
        { "Other/17-pickle-punisher.wav", "Other/17-biting-4x10.wav" },
        { "Other/18-wasabi-warrior.wav", "Other/18-big-4x12.wav" },
        { "Other/19-pesto-paladin.wav", "Other/19-plain-1x12.wav" },
        { "Other/20-don-spinacio.wav", "Other/20-full-1x10.wav" },
        { "Other/21-kill-dill.wav", "Other/21-airy-1x12.wav" },
        { "Orange PPC212V/02-dark-matter.wav", "Quorvela 2x12/02-dark-matter.wav" },
        { "Orange PPC212V/03-ion-cavity.wav", "Quorvela 2x12/03-ion-cavity.wav" },
        { "Orange PPC212V/04-event-horizon.wav", "Quorvela 2x12/04-event-horizon.wav" },
        { "Orange PPC212V/06-coronal-flare.wav", "Quorvela 2x12/06-coronal-flare.wav" },
        { "Orange PPC212V/07-brown-dwarf.wav", "Quorvela 2x12/07-brown-dwarf.wav" },
        { "Orange PPC212V/08-accretion-gap.wav", "Quorvela 2x12/08-accretion-gap.wav" },
        { "Orange PPC212V/09-dust-cloud.wav", "Quorvela 2x12/09-dust-cloud.wav" },
        { "Orange PPC212V/10-blue-shift.wav", "Quorvela 2x12/10-blue-shift.wav" },
        { "Orange PPC212V/11-red-giant.wav", "Quorvela 2x12/11-red-giant.wav" },
        { "Orange PPC212V/12-pulsar-beam.wav", "Quorvela 2x12/12-pulsar-beam.wav" },
    } };
    return renames;
}

namespace
{
// Cuts at the last dot only; a name without a dot comes back whole.
juce::String stemOf (const juce::String& file) { return file.upToLastOccurrenceOf (".", false, false); }

// A row's title as the user IR library shows a file: the number and separators dropped.
juce::String titleOf (const juce::String& stem)
{
    // The digits go first, then the separators after them: "04-kaiju-tamer" becomes "kaiju-tamer",
    // and the next line makes it "KAIJU TAMER".
    const auto words = stem.substring (stem.initialSectionContainingOnly ("0123456789").length()).trimCharactersAtStart ("-_. ");
    return words.replaceCharacters ("-_", "  ").toUpperCase();
}
} // namespace

// Answers in the form it was asked in: path for path, file name for file name, base name for base
// name, title for title. "11-wumbo.wav" gives "11-wide-4x12.wav", and "WUMBO" gives "WIDE 4X12".
// Comparisons are case-sensitive. In the last ten rows only the folder changed, so their file
// names and titles come back the same.
juce::String renamedFactoryIrName (const juce::String& name)
{
    if (name.isEmpty())
        return name;
    for (size_t row = 0; row < factoryIrRenames().size(); ++row)
    {
        const juce::String from (factoryIrRenames()[row].from), to (factoryIrRenames()[row].to);
        const auto oldFile = from.fromLastOccurrenceOf ("/", false, false);
        const auto newFile = to.fromLastOccurrenceOf ("/", false, false);
        const auto oldPath = "IRs/" + from;
        // The slash in front makes "IRs" a whole folder name, so "MyIRs/Other/11-wumbo.wav" does
        // not match. Only the part after "IRs/" is replaced, which keeps any leading folders as
        // they were.
        if (name == oldPath || name.endsWith ("/" + oldPath))
            return name.dropLastCharacters (from.length()) + to;
        if (name == oldFile)
            return newFile;
        if (name == stemOf (oldFile))
            return stemOf (newFile);
        if (name == titleOf (stemOf (oldFile)))
            return factoryIrTable()[row].title;
    }
    return name;
}

bool isFactoryIrAvailable (int index, int productKind) noexcept
{
    // The cast turns a negative index into a very large number, so one comparison refuses both
    // ends. 30 is the last row and has to follow factoryIrCount.
    if ((unsigned) index > 30u)
        return false;
    // A row fits when its bass flag agrees with the kind. Every row in the table has the flag
    // false, so kind 1 is offered none of them and any other kind all 31.
    return factoryIrTable()[(size_t) index].forBass == (productKind == 1);
}

juce::File factoryIrFile (const juce::File& factoryFolder, int index)
{
    // The invalid file returned here fails existsAsFile, so callers need no index check of their
    // own.
    if (factoryFolder == juce::File() || index < 0 || index >= factoryIrCount)
        return {};
    const auto& row = factoryIrTable()[(size_t) index];
    return factoryFolder.getChildFile ("IRs").getChildFile (row.category).getChildFile (row.file);
}

bool factoryIrAvailable (const juce::File& factoryFolder, int index, int productKind)
{
    // The kind is checked first, so a row that does not fit never touches the disk.
    return isFactoryIrAvailable (index, productKind) && factoryIrFile (factoryFolder, index).existsAsFile();
}

// Never returns null: a missing, oversized or unreadable file gives an empty block, so callers
// have to test the size and not just the pointer.
std::shared_ptr<const juce::MemoryBlock> loadFactoryIr (const juce::File& factoryFolder, int index)
{
    const auto file = factoryIrFile (factoryFolder, index);
    auto bytes = std::make_shared<juce::MemoryBlock>();
    // The size is checked before reading, so a file over the limit is not brought into memory; one
    // of exactly 64 MiB still loads. The reset drops any bytes a failed read left behind.
    if (file.existsAsFile() && file.getSize() <= maxIrFileBytes && ! file.loadFileAsData (*bytes))
        bytes->reset();
    return bytes;
}
} // namespace dunmere
