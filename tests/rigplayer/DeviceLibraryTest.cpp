/*
 * Builds throwaway factory and user folders on disk, runs the library builder over them and checks
 * what gets listed, in what order and under which names. Each test fills a Shelf with rig folders,
 * zip packages or bare captures, then hands the Shelf's folders to the code under test. The
 * library it gets back is a snapshot, so a test that changes the disk has to build again. Rig and
 * capture contents come from rigText and captureBytes, and labelsOf and packLabelled read the
 * result. Later tests also read pack bytes, pick the default device and blend two captures.
 */
#include "rigplayer/CaptureMorph.h"
#include "rigplayer/DeviceLibrary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

using namespace dunmere::device;
using corvanel::rigplayer::StageKind;
using json = nlohmann::json;

namespace
{
// Filled by position, so the field order matters to the callers. Leaving out a trailing value
// keeps its default, while passing "" replaces it: { "Tweed", "b", "", "", "edge" } has no slot at
// all rather than "amp".
struct RigFields
{
    std::string name;
    std::string rigId;
    std::string familyId;
    std::string slot = "amp";
    std::string toneType = "clean";
};

// Describes a rig with one neural stage and one capture. Most tests never write g1.neural, because
// listing a rig needs only its description.
std::string rigText (const RigFields& s)
{
    json rig = { { "format", "dunrig" }, { "name", s.name }, { "rig_id", s.rigId }, { "family_id", s.familyId } };
    // The brace depth decides the JSON shape: a list made up of string-keyed pairs becomes an
    // object, and one more pair of braces wraps that object in an array. Dropping a level would
    // turn chain or files into an object.
    rig["chain"] = { { { "kind", "neural" }, { "slot", s.slot }, { "tone_type", s.toneType },
                       { "files", { { { "file", "g1.neural" } } } } } };
    return rig.dump();
}

// A container header: version 2 with a tag block, or version 1 without one, then filler.
std::string captureBytes (const json& tags)
{
    // Layout: four magic bytes, a four-byte version and, for version 2, a two-byte text length
    // followed by the JSON text.
    std::string bytes = "DODI";
    if (tags.is_null())
        bytes += std::string ("\x01\x00\x00\x00", 4);
    else
    {
        const auto text = tags.dump();
        // The explicit length of 4 keeps the zero bytes, which would otherwise end the string
        // literal early.
        bytes += std::string ("\x02\x00\x00\x00", 4);
        // Low byte first: a text of 300 bytes (0x012c) is written as 0x2c, 0x01. Two bytes limit
        // the tags to 65535 bytes.
        bytes += static_cast<char> (text.size() & 0xff);
        bytes += static_cast<char> (text.size() >> 8);
        bytes += text;
    }
    return bytes + std::string (64, '\0');
}

// A factory folder and a user Devices folder in a temporary folder.
struct Shelf
{
    // This only picks an unused path. It is declared before the two folders because their
    // initialisers use it, and members are initialised in declaration order.
    juce::File root = juce::File::createTempFile ("rigpacks");
    juce::File factory = root.getChildFile ("Factory");
    juce::File devices = root.getChildFile ("Devices");

    // Creating the factory folder creates the root as well. The devices folder stays absent until
    // a test writes into it.
    Shelf() { factory.createDirectory(); }
    ~Shelf() { root.deleteRecursively(); }

    // With the default empty list, no factory device is expected in the library, whatever the
    // factory folder holds.
    DeviceFolders folders (juce::StringArray sets = {}) const { return { factory, sets, devices }; }

    // Creates the parent folders as needed, so a nested path can be written in one call.
    static juce::File put (const juce::File& at, const std::string& bytes)
    {
        at.getParentDirectory().createDirectory();
        at.replaceWithData (bytes.data(), bytes.size());
        return at;
    }

    // A slash in the path nests the rig in subfolders, and the keys of files are paths relative to
    // the rig's folder. The folder is returned so that a caller can change its time after the
    // writes.
    juce::File rigFolder (const juce::File& parent, const juce::String& path, const std::string& rigJson,
                          const std::map<std::string, std::string>& files = {}) const
    {
        const auto folder = parent.getChildFile (path);
        put (folder.getChildFile ("rig.json"), rigJson);
        for (const auto& [name, bytes] : files)
            put (folder.getChildFile (name), bytes);
        return folder;
    }

    // Writes a zip whose entry names are exactly the map's keys, including odd ones such as
    // "../secret.neural". The output stream is closed on return, so the package is complete before
    // a library is built from it.
    juce::File package (const juce::File& parent, const juce::String& path, const std::map<std::string, std::string>& entries) const
    {
        const auto file = parent.getChildFile (path);
        file.getParentDirectory().createDirectory();
        juce::ZipFile::Builder builder;
        // The builder takes ownership of each stream, and the final true makes the stream keep its
        // own copy of the bytes.
        for (const auto& [name, bytes] : entries)
            builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, name, juce::Time::getCurrentTime());
        juce::FileOutputStream out (file);
        // A FileOutputStream opens an existing file at its end, so rewinding and truncating make
        // this a replacement instead of an append.
        out.setPosition (0);
        out.truncate();
        builder.writeToStream (out, nullptr);
        return file;
    }
};

// Keeps the library's own order, which lets tests compare menu order directly.
std::vector<juce::String> labelsOf (const DeviceLibrary& library)
{
    std::vector<juce::String> labels;
    for (const auto& p : library.packs)
        labels.push_back (p.label());
    return labels;
}

// Returns the first match, or null if there is none. The pointer goes into library.packs, so it is
// valid only while that library lives unchanged.
const DeviceLibrary::Pack* packLabelled (const DeviceLibrary& library, const juce::String& label)
{
    for (const auto& p : library.packs)
        if (p.label() == label)
            return &p;
    return nullptr;
}

// Passing the size keeps zero bytes inside the data. A failed read arrives as an empty vector and
// so compares equal to "".
std::string textOf (const std::vector<std::byte>& bytes) { return { reinterpret_cast<const char*> (bytes.data()), bytes.size() }; }
} // namespace

TEST (DeviceLibrary, NamesAliasesSlotsAndToneTypesOfEachKindOfEntry)
{
    Shelf shelf;
    const auto& d = shelf.devices;
    // The label is the folder name up to the dot, "Plexi", while the alias is the rig's name with
    // the outer spaces trimmed.
    shelf.rigFolder (d, "Plexi.v2", rigText ({ " Plexi Lead ", "p", "", "amp", "crunch" }));
    // Nothing stands before the dot here, so the trimmed rig name serves as both label and alias.
    shelf.rigFolder (d, ".hidden", rigText ({ " Hidden Rig ", "h", "" }));
    // The description is found whatever its case, and " Pedal " still counts as a pedal after
    // trimming and ignoring case.
    Shelf::put (d.getChildFile ("Upper/RIG.JSON"), rigText ({ "Upper Case", "u", "", " Pedal " }));
    // Both suffixes go, leaving "Bassman". The empty slot gives SlotKind::Any, not the amp default
    // of RigFields.
    shelf.package (d, "Bassman.dunrig.zip", { { "rig.json", rigText ({ "Tweed", "b", "", "", "edge" }) } });
    // Upper case in the package suffix and in the entry name must not hide the rig.
    shelf.package (d, "Vox.DUNRIG.ZIP", { { "RIG.json", rigText ({ "Top Boost", "v", "" }) } });
    // A bare .neural file is named after the file and gets no alias, slot Any and a clean tone.
    Shelf::put (d.getChildFile ("Tiny Amp.neural"), R"({"version":"0.5.4","architecture":"Linear"})");
    // Here gear_model supplies the label in place of the file name, and device ends up as the
    // circuit of the stage checked below.
    Shelf::put (d.getChildFile ("jcm.DODI"), captureBytes ({ { "gear_model", "JCM" }, { "alias", " Lead " }, { "slot", "amp" },
                                                            { "tone_type", "hi-gain" }, { "device", "800" } }));
    // Without a slot tag, gear_type decides the slot. Without gear_model, the label falls back to
    // the file name.
    Shelf::put (d.getChildFile ("fuzz.dodi"), captureBytes ({ { "gear_type", "pedal" } }));
    // Passing null selects the version 1 header, so there are no tags to read and the defaults
    // apply.
    Shelf::put (d.getChildFile ("old.dodi"), captureBytes (nullptr));
    // Left out: other slots, unreadable or empty descriptions, a package without one.
    Shelf::put (d.getChildFile ("cab.dodi"), captureBytes ({ { "gear_type", "amp_cab" } }));
    // A cab is left out even though the library is built for SlotKind::Any: that filter accepts
    // the device slots, not every slot a rig can name.
    shelf.rigFolder (d, "Cab", rigText ({ "Cab", "c", "", "cab" }));
    shelf.rigFolder (d, "Broken", "{ not json");
    shelf.rigFolder (d, "Empty", "");
    shelf.rigFolder (d, "Stageless", R"({"format":"dunrig","chain":[]})");
    shelf.rigFolder (d, "Rejected", R"({"format":"dunrig","schema":9,"chain":[{"kind":"neural"}]})");
    // A package holding a capture is still not listed unless it also has a description.
    shelf.package (d, "NoRig.dunrig.zip", { { "g1.neural", "{}" } });
    Shelf::put (d.getChildFile ("notes.txt"), "hello");

    const auto library = buildDeviceLibrary (shelf.folders(), SlotKind::Any);
    // The loop below looks up only expected labels, so this count is what catches an entry that
    // should have been left out.
    EXPECT_EQ (library.packs.size(), 9u);

    const struct
    {
        const char* label;
        const char* alias;
        SlotKind slot;
        ToneType tone;
        // Both flags are false for a plain rig folder; a package or a bare capture sets one of
        // them.
        bool package, capture;
    } cases[] = {
        { "Plexi", "Plexi Lead", SlotKind::Amp, ToneType::Crunch, false, false },
        { "Hidden Rig", "Hidden Rig", SlotKind::Amp, ToneType::Clean, false, false },
        { "Upper", "Upper Case", SlotKind::Pedal, ToneType::Clean, false, false },
        { "Bassman", "Tweed", SlotKind::Any, ToneType::Edge, true, false },
        { "Vox", "Top Boost", SlotKind::Amp, ToneType::Clean, true, false },
        { "Tiny Amp", "", SlotKind::Any, ToneType::Clean, false, true },
        { "JCM", "Lead", SlotKind::Amp, ToneType::HighGain, false, true },
        { "fuzz", "", SlotKind::Pedal, ToneType::Clean, false, true },
        { "old", "", SlotKind::Any, ToneType::Clean, false, true },
    };
    for (const auto& c : cases)
    {
        const auto* pack = packLabelled (library, c.label);
        // Fatal, because the checks after it dereference the pack.
        ASSERT_NE (pack, nullptr) << c.label;
        EXPECT_EQ (pack->alias, c.alias) << c.label;
        EXPECT_EQ (pack->slotKind, c.slot) << c.label;
        EXPECT_EQ (pack->toneType, c.tone) << c.label;
        EXPECT_EQ (pack->isPackage, c.package) << c.label;
        EXPECT_EQ (pack->isCaptureFile, c.capture) << c.label;
        EXPECT_FALSE (pack->isFactory);
        // The path lists the folders around a device, not the rig's own folder, so even
        // Upper/RIG.JSON has an empty one.
        EXPECT_TRUE (pack->path.isEmpty());
        EXPECT_GT (pack->modified, 0);
    }

    // A bare capture plays as a one-capture rig named by its label.
    const auto& jcm = *packLabelled (library, "JCM");
    ASSERT_EQ (jcm.rig.stages.size(), 1u);
    EXPECT_EQ (jcm.rig.name, "JCM");
    EXPECT_EQ (jcm.rig.stages[0].kind, StageKind::Neural);
    EXPECT_EQ (jcm.rig.stages[0].circuit, "800");
    EXPECT_EQ (jcm.rig.stages[0].toneType, "hi-gain");
    EXPECT_EQ (jcm.rig.stages[0].captures.name, "JCM");
    ASSERT_EQ (jcm.rig.stages[0].captures.captures.size(), 1u);
    // The capture keeps the file name as spelled on disk, since this name is used for reading,
    // whereas the rig and the capture set take the label.
    EXPECT_EQ (jcm.rig.stages[0].captures.captures[0].file, "jcm.DODI");
    EXPECT_TRUE (jcm.rig.stages[0].captures.captures[0].settings.empty());
    // A bare capture has no rig id. Packs with empty ids are not treated as duplicates of each
    // other, as OnePackPerRigId shows.
    EXPECT_EQ (jcm.rigId, "");
}

TEST (DeviceLibrary, FactoryDevicesAreThoseTheSetsListNames)
{
    Shelf shelf;
    shelf.rigFolder (shelf.factory, "Alpha", rigText ({ "Alpha", "fa", "" }));
    shelf.package (shelf.factory, "Beta.dunrig.zip", { { "rig.json", rigText ({ "Beta", "fb", "" }) } });
    Shelf::put (shelf.factory.getChildFile ("Gamma.neural"), "{}");
    shelf.rigFolder (shelf.factory, "sets/Deep", rigText ({ "Deep", "fd", "" })); // the factory folder is not descended
    shelf.rigFolder (shelf.devices, "Mine", rigText ({ "Mine", "m", "" }));

    // In the second case GAMMA.neural matches Gamma.neural despite its case, while "sets", a
    // folder without a description, and a file that does not exist are skipped without disturbing
    // the rest. With no names, nothing from the factory folder appears.
    const struct
    {
        juce::StringArray sets;
        std::vector<juce::String> factoryLabels;
    } cases[] = {
        { {}, {} },
        { { "Alpha", "GAMMA.neural", "sets", "missing.neural" }, { "Alpha", "Gamma" } },
        { { "Beta.dunrig.zip" }, { "Beta" } },
    };
    for (const auto& c : cases)
    {
        const auto library = buildDeviceLibrary (shelf.folders (c.sets), SlotKind::Any);
        // Collected in library order, so the comparison checks the order of the factory entries as
        // well as their presence.
        std::vector<juce::String> factory;
        for (const auto& p : library.packs)
            if (p.isFactory)
                factory.push_back (p.label());
        EXPECT_EQ (factory, c.factoryLabels) << c.sets.joinIntoString (",");
        ASSERT_NE (packLabelled (library, "Mine"), nullptr);
        EXPECT_EQ (library.packs.back().label(), "Mine"); // user entries follow the factory ones
    }

    // The result of the next build is discarded; it runs for its side effect of creating the
    // missing devices folder again.
    shelf.devices.deleteRecursively();
    buildDeviceLibrary (shelf.folders(), SlotKind::Any);
    EXPECT_TRUE (shelf.devices.isDirectory());
}

// When two packs share a rig id, a factory pack wins over a user pack whatever their times.
// Between user packs the newer one wins, and on equal times the one listed first stays.
TEST (DeviceLibrary, OnePackPerRigId)
{
    // juce::Time counts months from zero. Only the order matters here: t0 is earlier than t1.
    const auto t0 = juce::Time (2025, 0, 1, 12, 0);
    const auto t1 = juce::Time (2025, 5, 1, 12, 0);
    const struct
    {
        const char* what;
        const char* firstName;
        bool firstFactory;
        juce::Time firstTime;
        const char* secondName;
        bool secondFactory;
        juce::Time secondTime;
        const char* kept;
    } cases[] = {
        { "the factory pack beats the user pack", "Fact", true, t0, "User", false, t1, "Fact" },
        { "a newer user pack listed later replaces", "Aaa", false, t0, "Bbb", false, t1, "Bbb" },
        { "an older user pack listed later is dropped", "Aaa", false, t1, "Bbb", false, t0, "Aaa" },
        { "equal times: the earlier name sorts first", "Alpha", false, t0, "Beta", false, t0, "Alpha" },
        { "equal times: names compare byte-wise", "alpha", false, t0, "Beta", false, t0, "Beta" },
    };
    for (const auto& c : cases)
    {
        Shelf shelf;
        juce::StringArray sets;
        // Walks the addresses of the two name fields, so the comparisons below tell first from
        // second by field, not by text.
        for (const auto* name : { &c.firstName, &c.secondName })
        {
            const bool factory = name == &c.firstName ? c.firstFactory : c.secondFactory;
            const auto& time = name == &c.firstName ? c.firstTime : c.secondTime;
            // The name serves as folder name and alias, so the surviving label tells which of the
            // two packs was kept.
            const auto folder = shelf.rigFolder (factory ? shelf.factory : shelf.devices, *name, rigText ({ *name, "same-id", "" }));
            // Set only after rig.json is written, because creating a file inside a folder updates
            // the folder's own time.
            folder.setLastModificationTime (time);
            if (factory)
                sets.add (*name);
        }
        // Bystanders that must survive in every case: one with a different id and two whose ids
        // are both empty.
        shelf.rigFolder (shelf.devices, "Other", rigText ({ "Other", "other-id", "" }));
        shelf.rigFolder (shelf.devices, "NoId1", rigText ({ "NoId1", "", "" }));
        shelf.rigFolder (shelf.devices, "NoId2", rigText ({ "NoId2", "", "" }));

        const auto library = buildDeviceLibrary (shelf.folders (sets), SlotKind::Any);
        std::vector<juce::String> labels = labelsOf (library);
        const std::vector<juce::String> expected { c.kept, "NoId1", "NoId2", "Other" };
        // This test is about which packs survive, not where they stand. Sorting both sides removes
        // the position, which shifts when the kept pack is a factory one.
        std::sort (labels.begin(), labels.end());
        auto sortedExpected = expected;
        std::sort (sortedExpected.begin(), sortedExpected.end());
        EXPECT_EQ (labels, sortedExpected) << c.what;
    }
}

// Factory entries come first, then user entries outside any folder, then each folder's own entries
// ahead of those in its subfolders. Packs sharing a family id in the same folder collapse into one
// entry, which is placed by the entry's label.
TEST (DeviceLibrary, MenuOrderFamiliesAndSubLabels)
{
    Shelf shelf;
    const auto& d = shelf.devices;
    // An empty rig name leaves the alias empty, so the label comes from the folder name alone.
    shelf.rigFolder (shelf.factory, "Factory Two", rigText ({ "", "f2", "" }));
    shelf.rigFolder (shelf.factory, "Factory One", rigText ({ "", "f1", "" }));
    // The crunch member is written first, yet the clean one leads the family below, so creation
    // order plays no part.
    shelf.rigFolder (d, "Deluxe Reverb Crunch", rigText ({ "", "dc", "deluxe", "amp", "crunch" }));
    shelf.rigFolder (d, "Deluxe Reverb Clean", rigText ({ "", "dl", "deluxe", "amp", "clean" }));
    // Numbers compare by value and case is ignored: "Beta 9" comes before "beta 10", although '1'
    // sorts before '9' as a character.
    shelf.rigFolder (d, "beta 10", rigText ({ "", "b10", "" }));
    shelf.rigFolder (d, "Beta 9", rigText ({ "", "b9", "" }));
    // The labels "Zed Hot" and "Ace Cool" share no words. Their entry is therefore called "zoo"
    // and sorts after Deluxe Reverb, even though "Ace Cool" alone would come first.
    shelf.rigFolder (d, "Zed Hot", rigText ({ "Fire", "z1", "zoo", "amp", "hi-gain" }));
    shelf.rigFolder (d, "Ace Cool", rigText ({ "Ice", "z2", "zoo", "amp", "clean" }));
    shelf.rigFolder (d, "Zeta/X", rigText ({ "", "x", "" }));
    shelf.rigFolder (d, "Alpha/Sub/Y", rigText ({ "", "y", "" }));
    shelf.rigFolder (d, "Alpha/Z", rigText ({ "", "z", "deluxe" })); // a family in a folder stays in its folder

    const auto library = buildDeviceLibrary (shelf.folders ({ "Factory One", "Factory Two" }), SlotKind::Any);
    EXPECT_EQ (labelsOf (library), (std::vector<juce::String> { "Factory One", "Factory Two", "Beta 9", "beta 10", "Deluxe Reverb Clean",
                                                                 "Deluxe Reverb Crunch", "Ace Cool", "Zed Hot", "Z", "Y", "X" }));

    // A device without family mates forms an entry of its own, whose single sub-label repeats the
    // label.
    const struct
    {
        const char* label;
        std::vector<juce::String> subLabels;
        juce::StringArray folder;
    } entries[] = {
        { "Factory One", { "Factory One" }, {} },
        { "Factory Two", { "Factory Two" }, {} },
        { "Beta 9", { "Beta 9" }, {} },
        { "beta 10", { "beta 10" }, {} },
        { "Deluxe Reverb", { "Clean", "Crunch" }, {} },
        { "zoo", { "Ice", "Fire" }, {} }, // no shared words: the family id; distinct aliases name the members
        { "Z", { "Z" }, { "Alpha" } },
        { "Y", { "Y" }, { "Alpha", "Sub" } },
        { "X", { "X" }, { "Zeta" } },
    };
    // Fatal, because the loop indexes library.entries by the size of the table.
    ASSERT_EQ (library.entries.size(), std::size (entries));
    for (size_t i = 0; i < std::size (entries); ++i)
    {
        const auto& e = library.entries[i];
        EXPECT_EQ (e.label, entries[i].label) << i;
        EXPECT_EQ (std::vector<juce::String> (e.subLabels.begin(), e.subLabels.end()), entries[i].subLabels) << i;
        EXPECT_EQ (e.folder, entries[i].folder) << i;
    }
    // Members are indices into library.packs. Two factory packs and two Beta packs take 0 to 3, so
    // the Deluxe Reverb pair is 4 and 5.
    EXPECT_EQ (library.entries[4].members, (std::vector<int> { 4, 5 }));
    EXPECT_EQ (packLabelled (library, "Y")->path, (juce::StringArray { "Alpha", "Sub" }));
}

// Three packs of one family give one entry labelled with the words they share. The modern member
// comes last, though "Deluxe Reverb" would sort first by name.
TEST (DeviceLibrary, FamilyWithDistinctAliasesUsesThemAsSubLabels)
{
    Shelf shelf;
    shelf.rigFolder (shelf.devices, "Deluxe Reverb Clean", rigText ({ "Blackface", "a", "deluxe" }));
    shelf.rigFolder (shelf.devices, "Deluxe Reverb Crunch", rigText ({ "Pushed", "b", "deluxe", "amp", "crunch" }));
    shelf.rigFolder (shelf.devices, "Deluxe Reverb", rigText ({ "Pushed", "c", "deluxe", "amp", "modern" }));

    auto library = buildDeviceLibrary (shelf.folders(), SlotKind::Any);
    ASSERT_EQ (library.entries.size(), 1u);
    EXPECT_EQ (library.entries[0].label, "Deluxe Reverb");
    // The aliases repeat, so the rest of each label names it; nothing left: the whole label.
    EXPECT_EQ (library.entries[0].subLabels, (juce::StringArray { "Clean", "Crunch", "Deluxe Reverb" }));

    // Removing one of the two packs called "Pushed" makes the remaining aliases distinct, so the
    // rebuilt library uses them as sub-labels.
    shelf.devices.getChildFile ("Deluxe Reverb").deleteRecursively();
    library = buildDeviceLibrary (shelf.folders(), SlotKind::Any);
    EXPECT_EQ (library.entries[0].subLabels, (juce::StringArray { "Blackface", "Pushed" }));
}

TEST (DeviceLibrary, SubFoldersAreSearchedEightLevelsDeep)
{
    Shelf shelf;
    // Becomes "L1/L2/L3/L4/L5/L6/L7/L8/", the deepest folder that is still searched.
    juce::String eight;
    for (int i = 1; i <= 8; ++i)
        eight += "L" + juce::String (i) + "/";
    // A rig folder inside L8 is still found, since it is recognised while L8 is being searched.
    // Anything inside L9 is one level too deep.
    shelf.rigFolder (shelf.devices, eight + "Found", rigText ({ "", "found", "" }));
    shelf.package (shelf.devices, eight + "Zipped.dunrig.zip", { { "rig.json", rigText ({ "", "zipped", "" }) } });
    Shelf::put (shelf.devices.getChildFile (eight + "Bare.neural"), "{}");
    shelf.rigFolder (shelf.devices, eight + "L9/Lost", rigText ({ "", "lost", "" }));
    Shelf::put (shelf.devices.getChildFile (eight + "L9/LostToo.neural"), "{}");

    const auto library = buildDeviceLibrary (shelf.folders(), SlotKind::Any);
    EXPECT_EQ (labelsOf (library), (std::vector<juce::String> { "Bare", "Found", "Zipped" }));
    EXPECT_EQ (library.packs[0].path.size(), 8);
    EXPECT_EQ (library.packs[0].path[7], "L8");
}

// A preamp counts as an amp, so "Pre" passes the amp filter. A rig with an empty slot is of kind
// Any and passes each of the three filters.
TEST (DeviceLibrary, SlotFilterKeepsThatKindAndAny)
{
    Shelf shelf;
    shelf.rigFolder (shelf.devices, "Amp", rigText ({ "", "a", "", "amp" }));
    shelf.rigFolder (shelf.devices, "Pre", rigText ({ "", "p", "", "preamp" }));
    shelf.rigFolder (shelf.devices, "Drive", rigText ({ "", "d", "", "pedal" }));
    shelf.rigFolder (shelf.devices, "Free", rigText ({ "", "f", "", "" }));
    const struct { SlotKind kind; std::vector<juce::String> labels; } cases[] = {
        { SlotKind::Any, { "Amp", "Drive", "Free", "Pre" } },
        { SlotKind::Amp, { "Amp", "Free", "Pre" } },
        { SlotKind::Pedal, { "Drive", "Free" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (labelsOf (buildDeviceLibrary (shelf.folders(), c.kind)), c.labels) << int (c.kind);
}

TEST (DeviceLibrary, PackFilesAreReadOnlyFromInsideThePack)
{
    Shelf shelf;
    Shelf::put (shelf.root.getChildFile ("secret.neural"), "secret");
    // This copy lies where "../secret.neural" leads from the rig folder. A read that left the pack
    // would return "secret", not the empty text expected below.
    Shelf::put (shelf.devices.getChildFile ("secret.neural"), "secret");
    shelf.rigFolder (shelf.devices, "Folder", rigText ({ "Folder", "f", "" }), { { "g1.neural", "one" }, { "caps/Lead.neural", "lead" } });
    // The link's name lies inside the pack but its target does not, so the check has to follow the
    // link instead of judging the name alone.
    std::filesystem::create_symlink (shelf.root.getChildFile ("secret.neural").getFullPathName().toStdString(),
                                     shelf.devices.getChildFile ("Folder/link.neural").getFullPathName().toStdString());
    // The package really contains an entry named "../secret.neural". It must still be refused, so
    // both kinds of pack follow the same naming rule.
    shelf.package (shelf.devices, "Zip.dunrig.zip",
                   { { "rig.json", rigText ({ "Zip", "z", "" }) }, { "g1.neural", "one" }, { "caps/Lead.neural", "lead" },
                     { "../secret.neural", "inside the zip" } });
    const auto library = buildDeviceLibrary (shelf.folders(), SlotKind::Any);

    // Names match without regard to case, also inside a subfolder. Names that climb out, absolute
    // paths, empty names and missing files yield no bytes.
    const struct { const char* name; const char* expected; } cases[] = {
        { "g1.neural", "one" },
        { "G1.NEURAL", "one" },
        { "caps/lead.neural", "lead" },
        { "../secret.neural", "" },
        { "caps/../../secret.neural", "" },
        { "/etc/hostname", "" },
        { "", "" },
        { "missing.neural", "" },
        { "link.neural", "" },
    };
    for (const char* label : { "Folder", "Zip" })
    {
        const auto* pack = packLabelled (library, label);
        ASSERT_NE (pack, nullptr) << label;
        for (const auto& c : cases)
        {
            // Declared anew for each case, so a reason left by an earlier failure cannot leak into
            // the next check.
            juce::String why;
            EXPECT_EQ (textOf (readPackFile (*pack, c.name, kMaxPackFileBytes, &why)), c.expected) << label << " " << c.name;
            // A reason is given exactly when the read fails.
            EXPECT_EQ (why.isEmpty(), std::string (c.expected).size() > 0) << label << " " << c.name;
        }
        juce::String why;
        // The limit is inclusive: "lead" has 4 bytes, so a limit of 3 refuses it and a limit of 4
        // returns it whole.
        EXPECT_TRUE (readPackFile (*pack, "caps/Lead.neural", 3, &why).empty()) << label;
        EXPECT_TRUE (why.contains ("larger")) << label;
        EXPECT_EQ (textOf (readPackFile (*pack, "caps/Lead.neural", 4)), "lead") << label;
    }
}

TEST (DeviceLibrary, OversizedDescriptionsAreLeftOutAndCapturesListedFromTheirHeaders)
{
    Shelf shelf;
    // A description padded past the cap compresses to a few kilobytes.
    auto padded = rigText ({ "Padded", "pad", "" });
    // The spaces go in just after the opening brace, where JSON allows them. The text stays valid,
    // so only its size can keep it out.
    padded.insert (1, std::string ((size_t) kMaxRigJsonBytes, ' '));
    shelf.package (shelf.devices, "Padded.dunrig.zip", { { "rig.json", padded } });
    // The same text as a plain file: the cap applies to rig folders as well as to unpacked zip
    // entries.
    shelf.rigFolder (shelf.devices, "PaddedFolder", padded);
    shelf.rigFolder (shelf.devices, "Fine", rigText ({ "Fine", "fine", "" }));

    // Far larger than any capture may be; only its header is read to list it.
    const auto huge = Shelf::put (shelf.devices.getChildFile ("huge.dodi"), captureBytes ({ { "gear_model", "Huge" } }));
    // Extends the file with zero bytes after the header, to four times the limit for reading a
    // pack file.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), 4 * (std::uintmax_t) kMaxPackFileBytes);

    const auto library = buildDeviceLibrary (shelf.folders(), SlotKind::Any);
    // The label "Huge" comes from the tag block and differs in case from the file name, which
    // proves that the header was read.
    EXPECT_EQ (labelsOf (library), (std::vector<juce::String> { "Fine", "Huge" }));
    juce::String why;
    // For a bare capture, the empty name stands for the capture file itself, so the refusal here
    // is about its size.
    EXPECT_TRUE (readPackFile (*packLabelled (library, "Huge"), "", kMaxPackFileBytes, &why).empty());
    EXPECT_TRUE (why.contains ("larger"));
}

TEST (DeviceLibrary, DefaultDeviceAndControlDefaults)
{
    Shelf shelf;
    // Exercises the rules for defaults: the first stage is not neural, one control has a single
    // value, and there are more switch candidates than the two switch places. The tones cover a
    // named position, a reference without a default, a default beyond the sweep and one that is
    // not a number.
    auto tonal = json::parse (R"({ "format": "dunrig", "name": "Tonal", "rig_id": "tonal", "chain": [
      { "kind": "eq" },
      { "kind": "neural", "slot": "amp",
        "controls": [
          { "name": "gain", "role": "gain", "values": ["1", "5"] },
          { "name": "channel", "values": ["Clean", "Lead"] },
          { "name": "solo", "values": ["x"] },
          { "name": "boost", "role": "boost", "values": ["on", "off"] },
          { "name": "voice", "values": ["a", "b", "c"] }
        ],
        "files": [{ "file": "g1.neural" }],
        "tone": [
          { "name": "voicing", "reference": "mid", "default": "hi", "positions": [
              { "value": "lo", "sections": [] }, { "value": "mid", "sections": [] }, { "value": "hi", "sections": [] } ] },
          { "name": "treble", "sweep": 10, "reference": "7",
            "sections": [{ "type": "high_shelf", "hz": 3000, "q": 0.7, "range_db": [-9, 9] }] },
          { "name": "bass", "sweep": 8, "reference": "2", "default": "20",
            "sections": [{ "type": "low_shelf", "hz": 100, "q": 0.7, "range_db": [-9, 9] }] },
          { "name": "mid", "sweep": 8, "reference": "2", "default": "lots",
            "sections": [{ "type": "bell", "hz": 700, "q": 0.7, "range_db": [-9, 9] }] }
        ] }
    ] })");
    // The three labels fix the order: A First is index 0, Tonal 1 and Zed 2.
    shelf.rigFolder (shelf.devices, "A First", rigText ({ "", "first", "" }));
    shelf.rigFolder (shelf.devices, "Tonal", tonal.dump());
    shelf.rigFolder (shelf.devices, "Zed", rigText ({ "", "zed", "" }));

    // A known rig id decides the index, otherwise the label does, and index 0 is the last resort.
    // The defaults follow the label unless recompute is set, in which case they follow the final
    // index. Label "Tonal" with rig id "zed" thus gives index 2 with either Tonal's or Zed's
    // defaults.
    const struct
    {
        const char* what;
        const char* label;
        std::optional<juce::String> rigId;
        bool recompute;
        int index;
        bool tonalDefaults;
    } cases[] = {
        { "by label", "Tonal", std::nullopt, false, 1, true },
        { "rig id wins the index, defaults stay with the label", "Tonal", juce::String ("zed"), false, 2, true },
        { "recompute takes the defaults from the final index", "Tonal", juce::String ("zed"), true, 2, false },
        { "unknown rig id falls back to the label", "Tonal", juce::String ("nope"), false, 1, true },
        { "nothing found", "Nope", std::nullopt, false, 0, false },
        { "nothing found, recomputed from the first", "Nope", std::nullopt, true, 0, false },
        { "rig id alone, recomputed", "Nope", juce::String ("tonal"), true, 1, true },
    };
    for (const auto& c : cases)
    {
        const auto d = chooseDefaultDevice (shelf.folders(), c.label, c.rigId, c.recompute);
        EXPECT_EQ (d.deviceIndex, c.index) << c.what;
        // Worked through for Tonal: "hi" is the last of three positions, 2 / 2 = 1.0; treble uses
        // its reference, 7 / 10 = 0.7; bass asks for 20 of 8 and is clamped to 1.0; "lots" is no
        // number and gives the middle, 0.5. Unused places are 0.5 too.
        const std::array<float, 6> tones = c.tonalDefaults ? std::array<float, 6> { 1.0f, 0.7f, 1.0f, 0.5f, 0.5f, 0.5f }
                                                           : std::array<float, 6> { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
        // The channel starts at its first value, 0, and boost at "off", which is index 1. The gain
        // control and the one-value solo take no switch place, and voice comes too late for one.
        const std::array<int, 2> switches = c.tonalDefaults ? std::array<int, 2> { 0, 1 } : std::array<int, 2> { 0, 0 };
        for (size_t i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ (d.toneDefaults[i], tones[i]) << c.what << " tone " << i;
        EXPECT_EQ (d.switchDefaults, switches) << c.what;
    }
}

TEST (DeviceLibrary, CapturesOfAPackageAreChosenAndRead)
{
    Shelf shelf;
    json files = json::array();
    std::map<std::string, std::string> entries;
    for (const char* channel : { "clean", "lead" })
        for (const int gain : { 0, 4, 8 })
        {
            const auto file = std::string ("caps/") + channel + std::to_string (gain) + ".neural";
            files.push_back ({ { "file", file }, { "settings", { { "channel", channel }, { "gain", std::to_string (gain) } } } });
            // Each entry's content is the file name as the rig spells it, so the bytes read back
            // tell which capture was found.
            entries["Caps/" + std::string (channel) + std::to_string (gain) + ".NEURAL"] = file; // the zip's own spelling
        }
    // A seventh capture that reuses the file of lead 8 but is the only one with gain 9 and the
    // only one with boost.
    files.push_back ({ { "file", "caps/lead8.neural" }, { "settings", { { "channel", "lead" }, { "gain", "9" }, { "boost", "on" } } } });
    json rig = { { "format", "dunrig" }, { "name", "Duo" }, { "rig_id", "duo" } };
    // The gain values are numbers here and strings in the captures' settings; choosing a capture
    // has to match the two.
    rig["chain"] = { { { "kind", "neural" }, { "slot", "amp" }, { "files", files },
                       { "controls", { { { "name", "channel" }, { "role", "channel" }, { "values", { "clean", "lead" } } },
                                       { { "name", "gain" }, { "role", "gain" }, { "values", { 0, 4, 8, 9 } } },
                                       { { "name", "boost" }, { "role", "boost" }, { "values", { "on", "off" } } } } } } };
    entries["rig.json"] = rig.dump();
    shelf.package (shelf.devices, "Duo.dunrig.zip", entries);

    const auto library = buildDeviceLibrary (shelf.folders(), SlotKind::Amp);
    ASSERT_EQ (library.packs.size(), 1u);
    const auto& pack = library.packs[0];
    // Refers into the library, which must therefore outlive every use of set and pack.
    const auto& set = corvanel::rigplayer::firstActiveStage (pack.rig)->captures;

    // The moves build on each other, as each starts from the settings the previous one left. The
    // refused move to gain 5 leaves gain at 9, which is why the last move finds no clean capture
    // at that gain.
    const struct { const char* control; const char* value; const char* file; } moves[] = {
        { "gain", "8", "caps/clean8.neural" },   // from the defaults: clean, 4
        { "channel", "lead", "caps/lead8.neural" },
        { "gain", "9", "caps/lead8.neural" },    // only the boosted capture has 9
        { "gain", "5", nullptr },                // nothing at 5: nothing moves
        { "channel", "clean", "caps/clean4.neural" }, // no clean capture at 9: the default gain scores
    };
    auto settings = set.defaultSettings();
    settings.erase ("boost");
    for (const auto& m : moves)
    {
        // Copied first, because chooseCapture updates the settings it is given and a refused move
        // must leave them untouched.
        const auto before = settings;
        const auto* capture = set.chooseCapture (settings, m.control, m.value);
        if (m.file == nullptr)
        {
            EXPECT_EQ (capture, nullptr) << m.control << "=" << m.value;
            EXPECT_EQ (settings, before);
            continue;
        }
        ASSERT_NE (capture, nullptr) << m.control << "=" << m.value;
        EXPECT_EQ (capture->file, m.file);
        EXPECT_EQ (textOf (readPackFile (pack, capture->file)), m.file);
    }

    // Along the gain steps of the clean channel, both captures of an interval read from the zip.
    const auto table = corvanel::rigplayer::buildMorphTable (set, { { "channel", "clean" } }, "gain", 6.0, {}, 1.0);
    // Gain 6 lies halfway between the captures at 4 and 8, (6 - 4) / (8 - 4) = 0.5. The table has
    // three entries, for gains 0, 4 and 8, because the capture at 9 belongs to the lead channel.
    const auto pair = corvanel::rigplayer::toLanePair (table, set);
    ASSERT_EQ (table.entries.size(), 3u);
    EXPECT_EQ (textOf (readPackFile (pack, set.captures[(size_t) pair.captureA].file)), "caps/clean8.neural");
    EXPECT_EQ (textOf (readPackFile (pack, set.captures[(size_t) pair.captureB].file)), "caps/clean4.neural");
    EXPECT_DOUBLE_EQ (pair.blend, 0.5);
}
