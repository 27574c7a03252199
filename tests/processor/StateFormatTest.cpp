/*
 * Checks how saved states are packed into a container, recognised, checked against limits and
 * migrated, and how factory IR files are found by row and by name. Small helpers build a state
 * node whose PARAM children hold id and value, and the tests wrap that node in Workspace, Live or
 * Snaps trees. A juce::ValueTree is a handle to shared data, so a test can keep the inner node,
 * migrate the outer tree and read the result through the handle it kept. Damaged or edited
 * variants therefore start from a real copy.
 */
#include "processor/FactoryIrs.h"
#include "processor/StateFormat.h"

#include <gtest/gtest.h>

using namespace dunmere;
using namespace dunmere::state;

namespace
{
const juce::Identifier stateType { "state" };

// Turns each pair into one PARAM child. An empty list gives a bare state node, which is enough
// where only the node's type or its own properties matter.
juce::ValueTree stateTree (std::initializer_list<std::pair<const char*, double>> params)
{
    juce::ValueTree s (stateType);
    for (const auto& [id, value] : params)
        s.appendChild (juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", value, nullptr),
                       nullptr);
    return s;
}

// An id without a PARAM yields an invalid tree, whose void property converts to 0.0, so a missing
// parameter reads as zero instead of failing.
double paramOf (const juce::ValueTree& s, const char* id)
{
    return s.getChildWithProperty ("id", id).getProperty ("value");
}

// strlen leaves out the terminating zero, so "ir-a" becomes exactly four bytes; the size limits
// tested below count on that.
juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, strlen (text)); }
} // namespace

TEST(StateFormat, ContainerRefusesWhatIsNotADocument)
{
    juce::ValueTree doc ("Workspace");
    doc.setProperty ("schema", 1, nullptr);
    const auto good = writeContainer (doc);
    juce::String error;
    EXPECT_TRUE(readContainer (good.getData(), good.getSize(), error).isEquivalentTo (doc));

    // Overwrites bytes 4 to 7, the length field, lowest byte first: 0x80000010 is stored as 10 00
    // 00 80. The lambda edits its own copy, so good stays intact for the cases that follow.
    auto withLength = [&] (juce::uint32 length) {
        auto b = good;
        auto* p = static_cast<char*> (b.getData());
        for (int i = 0; i < 4; ++i)
            p[4 + i] = (char) ((length >> (8 * i)) & 0xff);
        return b;
    };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    auto badXml = good;
    // Byte 8 is the first one after the magic and the length. The header stays valid, so the
    // refusal has to come from the text itself.
    static_cast<char*> (badXml.getData())[8] = '#';

    // Texts the framework's XML reader would spin on or read past.
    auto rawText = [] (const char* text, size_t n) {
        // Builds a container by hand: magic, length, text, closing zero. writeInt stores the low
        // byte first, the same order withLength uses, and the length counts the text without the
        // zero.
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) n);
        out.write (text, n);
        out.writeByte (0);
        return b;
    };
    // 0xc3 opens a two-byte UTF-8 sequence, but a quote follows where the second byte belongs. An
    // array rather than a pointer lets sizeof give the length, less one for the terminator.
    const char brokenUtf8[] = "<state a=\"\xc3\"/>";

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "processing instruction inside an element", rawText ("<state><?x?>t</state>", 21) },
        { "broken UTF-8", rawText (brokenUtf8, sizeof (brokenUtf8) - 1) },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "top bit set", withLength (0x80000010u) },
        { "truncated", truncated },
        { "not XML", badXml },
    };
    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE(name);
        // Cleared for each case, so a message left by the one before cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(readContainer (block.getData(), block.getSize(), error).isValid());
        EXPECT_TRUE(error.isNotEmpty());
    }
    // These are the same bytes that were accepted at the top, so the refusal depends on the limit
    // of 16 alone.
    EXPECT_FALSE(readContainer (good.getData(), good.getSize(), error, Limits { 16 }).isValid());
}

TEST(StateFormat, AcceptanceChainAndInputMode)
{
    juce::ValueTree emptyLive ("Workspace");
    emptyLive.appendChild (juce::ValueTree ("Live"), nullptr);
    // createCopy is deep, so the state node added to full does not appear in emptyLive. The pair
    // shows that a Workspace is accepted only once its Live node holds a state.
    juce::ValueTree full = emptyLive.createCopy();
    full.getChild (0).appendChild (stateTree ({}), nullptr);
    EXPECT_EQ(acceptedAs (emptyLive, stateType), Accepted::none);
    EXPECT_EQ(acceptedAs (full, stateType), Accepted::workspace);
    EXPECT_EQ(acceptedAs (stateTree ({}), stateType), Accepted::plain);
    EXPECT_EQ(acceptedAs (juce::ValueTree ("Other"), stateType), Accepted::none);

    // Before stamping, the document matches false but not true; stamping with true is what makes
    // the second check pass.
    EXPECT_TRUE(chainMatches (full, false));
    EXPECT_FALSE(chainMatches (full, true));
    stampProductAndChain (full, "Quorvela Amp", true);
    EXPECT_TRUE(chainMatches (full, true));
    // An unrelated property shows that stripping removes product and chain and leaves the rest
    // alone.
    full.setProperty ("keep", 1, nullptr);
    stripProductAndChain (full);
    EXPECT_FALSE(full.hasProperty ("product") || full.hasProperty ("chain"));
    EXPECT_TRUE(full.hasProperty ("keep"));

    // The match is case-sensitive: "both" gives 2, while "Both" gives -1 like any text that is not
    // one of the three modes.
    for (const auto& [text, mode] : { std::pair { "left", 0 }, { "right", 1 }, { "both", 2 }, { "Both", -1 }, { "", -1 } })
        EXPECT_EQ(inputModeOf (juce::ValueTree ("Workspace").setProperty ("input", text, nullptr)), mode) << text;
}

TEST(StateFormat, EmbeddedIrsAreWrittenOnceImportedAndCapped)
{
    juce::ValueTree doc ("Workspace");
    auto live = juce::ValueTree ("Live");
    live.appendChild (stateTree ({}).setProperty ("cab_ir_user", "ir-a", nullptr), nullptr);
    doc.appendChild (live, nullptr);
    auto snaps = juce::ValueTree ("Snaps");
    auto snap = juce::ValueTree ("Snap");
    snap.appendChild (stateTree ({}).setProperty ("cab_ir_user", "ir-a", nullptr), nullptr);
    snaps.appendChild (snap, nullptr);
    doc.appendChild (snaps, nullptr);
    // Live and the snap both name ir-a, yet the list holds it once.
    const auto names = userIrNames (doc, stateType);
    EXPECT_EQ(names, juce::StringArray ("ir-a"));
    // When the callback finds no bytes for any name, the result is an invalid tree rather than an
    // empty EmbeddedIRs node.
    EXPECT_FALSE(buildEmbeddedIrs (names, [] (const juce::String&) { return juce::MemoryBlock(); }).isValid());

    // Three names with one repeated give two children. Using the name as the IR's content lets the
    // import be checked by its text further down.
    auto embedded = buildEmbeddedIrs ({ "ir-a", "ir-a", "ir-b" }, [] (const juce::String& n) { return bytes (n.toRawUTF8()); });
    ASSERT_EQ(embedded.getNumChildren(), 2);
    doc.appendChild (embedded, nullptr);
    // The other framework version's text form is read too.
    doc.getChildWithName ("EmbeddedIRs")
        .appendChild (juce::ValueTree ("IR").setProperty ("data", "base64:" + bytes ("ir-c").toBase64Encoding(), nullptr),
                      nullptr);
    doc.getChildWithName ("EmbeddedIRs").appendChild (juce::ValueTree ("IR"), nullptr); // no data: skipped

    // Through the container, as a host hands it back.
    const auto block = writeContainer (doc);
    juce::String error;
    auto restored = readContainer (block.getData(), block.getSize(), error);
    EXPECT_TRUE(embeddedIrsWithinLimits (restored, error));
    // The document now carries three IRs with data, four bytes each and 12 in all. Two IRs, three
    // bytes for one IR and ten bytes in total are each too few, and resetting the limits in
    // between means one limit at a time causes the refusal.
    Limits tight;
    tight.maxEmbeddedIrs = 2;
    EXPECT_FALSE(embeddedIrsWithinLimits (restored, error, tight));
    tight = {};
    tight.maxIrBytes = 3;
    EXPECT_FALSE(embeddedIrsWithinLimits (restored, error, tight));
    tight = {};
    tight.maxEmbeddedBytes = 10;
    EXPECT_FALSE(embeddedIrsWithinLimits (restored, error, tight));

    juce::StringArray imported;
    // The callback runs in document order and is not called for the node without data. Importing
    // also takes the EmbeddedIRs node out of the tree.
    importEmbeddedIrs (restored, [&] (const juce::MemoryBlock& b) { imported.add (b.toString()); });
    EXPECT_EQ(imported, juce::StringArray ({ "ir-a", "ir-b", "ir-c" }));
    EXPECT_FALSE(restored.getChildWithName ("EmbeddedIRs").isValid());
}

TEST(StateFormat, InputOffsetMigration)
{
    auto doc = juce::ValueTree ("Workspace");
    // Taking away the offset of -6 raises the gate from -75 to -69. The trim would go from 20 to
    // 26 but stops at 24.
    auto s = stateTree ({ { "in_trim", 20.0 }, { "gate_threshold", -75.0 } }).setProperty ("old_offset", -6, nullptr);
    auto live = juce::ValueTree ("Live");
    live.appendChild (s, nullptr);
    doc.appendChild (live, nullptr);
    migrateInputOffset (doc, stateType, "");
    EXPECT_TRUE(s.hasProperty ("old_offset"));
    migrateInputOffset (doc, stateType, "old_offset");
    EXPECT_EQ(paramOf (s, "in_trim"), 24.0);
    EXPECT_EQ(paramOf (s, "gate_threshold"), -69.0);
    // With the property gone, a second migration has no offset left to apply.
    EXPECT_FALSE(s.hasProperty ("old_offset"));
}

TEST(StateFormat, CabinetMigrationKeepsTheUsersCabinet)
{
    // One stored state and what it should become. irName fills both cab_ir_name and cab_ir_user,
    // and factoryFile decides whether the callback can supply the replacement's bytes.
    struct Case
    {
        const char* name;
        int opening; // -1: not stored
        double cabIr;
        const char* irName;
        bool factoryFile;
        double expectCabIr;
        const char* expectName;
    };
    // Row 21 is 02-dark-matter.wav and row 29 is the red giant. With no opening stored, cab_ir 21
    // equals the old default and moves to 29, while 5 is a choice of its own and stays. The index
    // and the IR name move separately: my-cab keeps its name although its index goes from 21 to
    // 29.
    const Case cases[] = {
        { "already current", 29, 3.0, "02-dark-matter", true, 3.0, "02-dark-matter" },
        { "no choice stored: old default row moves", -1, 21.0, "", true, 29.0, "" },
        { "another factory choice is kept", -1, 5.0, "", true, 5.0, "" },
        { "the user's own IR is kept", 21, 21.0, "my-cab", true, 29.0, "my-cab" },
        { "old row as user IR moves", 21, 4.0, "02-dark-matter", true, 4.0, "11-red-giant" },
        { "factory file missing", 21, 4.0, "02-dark-matter", false, 4.0, "02-dark-matter" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto s = stateTree ({ { "cab_ir", c.cabIr } });
        // Skipping the property for -1 matters, because an absent opening is a different input
        // from a stored one.
        if (c.opening >= 0)
            s.setProperty ("cab_opening", c.opening, nullptr);
        s.setProperty ("cab_ir_name", c.irName, nullptr);
        s.setProperty ("cab_ir_user", c.irName, nullptr);
        s.setProperty ("cab_ir_from", "ir = \"02-dark-matter.wav\"", nullptr);
        auto channels = juce::ValueTree ("Channels");
        auto channel = juce::ValueTree ("Channel").setProperty ("cabinet", "02-dark-matter.wav", nullptr);
        channels.appendChild (channel, nullptr);
        s.appendChild (channels, nullptr);

        CabinetMigration m;
        m.hasFactoryFolder = true;
        // An empty block plays the missing factory file. The names then stay as they were, since
        // there is nothing to put in the store in their place.
        m.fallbackBytes = [&] { return c.factoryFile ? bytes ("red giant") : juce::MemoryBlock(); };
        m.addToStore = [] (const juce::MemoryBlock&) { return juce::String ("stored-red-giant"); };
        migrateCabinet (s, stateType, m);

        // The opening ends at 29 in all cases, even when the file is missing, and the first case
        // shows that a state already at 29 is left alone.
        EXPECT_EQ((int) s.getProperty ("cab_opening"), 29);
        EXPECT_EQ(paramOf (s, "cab_ir"), c.expectCabIr);
        EXPECT_EQ(s.getProperty ("cab_ir_name").toString(), c.expectName);
        // A changed name must bring the rest with it: the user IR becomes the name addToStore
        // returned, and the channel's cabinet and the cab_ir_from text point at the new file.
        // Otherwise all of them keep their old values.
        const bool moved = juce::String (c.expectName) == "11-red-giant";
        EXPECT_EQ(s.getProperty ("cab_ir_user").toString(), moved ? "stored-red-giant" : c.irName);
        EXPECT_EQ(channel.getProperty ("cabinet").toString(), moved ? "11-red-giant.wav" : "02-dark-matter.wav");
        EXPECT_EQ(s.getProperty ("cab_ir_from").toString().contains ("11-red-giant.wav"), moved);
    }
}

// States name the factory IR files the program shipped before under other names; each form of an
// old name finds the file as it is now, and a user's own file named like one is left alone.
TEST(FactoryIrs, OldNamesFollowTheRenamedFiles)
{
    // Renames and table rows share their index, so the new path of rename 2 must equal category
    // and file of table row 2.
    const auto& rename = factoryIrRenames()[2];
    const juce::String from (rename.from), to (rename.to);
    const auto fileOf = [] (const juce::String& path) { return path.fromLastOccurrenceOf ("/", false, false); };
    const auto stemOfPath = [&] (const juce::String& path) { return fileOf (path).upToLastOccurrenceOf (".", false, false); };
    EXPECT_NE(fileOf (from), fileOf (to));
    EXPECT_EQ(to, juce::String (factoryIrTable()[2].category) + "/" + factoryIrTable()[2].file);

    // Whatever stands before the factory part of a path is kept. The old path is renamed when IRs/
    // precedes it, but the same path without that folder comes back unchanged.
    const struct
    {
        juce::String name, now;
    } names[] = {
        { "../../Factory/IRs/" + from, "../../Factory/IRs/" + to },
        { "IRs/" + from, "IRs/" + to },
        { fileOf (from), fileOf (to) },
        { stemOfPath (from), stemOfPath (to) },
        { "../Factory/IRs/" + juce::String (factoryIrRenames()[29].from), "../Factory/IRs/" + juce::String (factoryIrRenames()[29].to) },
        { from, from }, // a user's own file, in a folder of that name
        { "my-cab", "my-cab" },
        { "", "" },
    };
    for (const auto& n : names)
        EXPECT_EQ(renamedFactoryIrName (n.name), n.now) << n.name;
    // Drops the three leading characters, turns dashes into spaces and raises the case: a stem
    // like 11-red-giant would become RED GIANT.
    EXPECT_EQ(renamedFactoryIrName (stemOfPath (from).substring (3).replaceCharacter ('-', ' ').toUpperCase()),
              factoryIrTable()[2].title) << "a title";

    // cab_ir_from decides here. A bare file name marks the user's own file, so both properties
    // stay, although renamedFactoryIrName would rename that same text when called directly.
    const struct
    {
        const char* what;
        juce::String from, name, expectFrom, expectName;
    } states[] = {
        { "a factory file by its old path", "../../Factory/IRs/" + from, stemOfPath (from), "../../Factory/IRs/" + to, stemOfPath (to) },
        { "the user's own file of that name", fileOf (from), stemOfPath (from), fileOf (from), stemOfPath (from) },
        { "a drawn cabinet", "[cabinet]\nname = \"x\"", "x", "[cabinet]\nname = \"x\"", "x" },
    };
    for (const auto& c : states)
    {
        SCOPED_TRACE(c.what);
        // Index and opening are both at 29 already, so the move of the default row has nothing to
        // do and any change comes from the rename.
        auto s = stateTree ({ { "cab_ir", 29.0 } });
        s.setProperty ("cab_opening", 29, nullptr);
        s.setProperty ("cab_ir_from", c.from, nullptr);
        s.setProperty ("cab_ir_name", c.name, nullptr);
        auto wrapped = juce::ValueTree ("Workspace");
        wrapped.appendChild (juce::ValueTree ("Live"), nullptr);
        wrapped.getChild (0).appendChild (s, nullptr);
        // No callbacks are supplied: the rename needs neither file bytes nor a store, and it
        // reaches a state nested inside Live.
        migrateCabinet (wrapped, stateType, {});
        EXPECT_EQ(s.getProperty ("cab_ir_from").toString(), c.expectFrom);
        EXPECT_EQ(s.getProperty ("cab_ir_name").toString(), c.expectName);
    }
}

TEST(FactoryIrs, TableAndAvailability)
{
    EXPECT_STREQ(factoryIrTable()[29].title, "RED GIANT");
    EXPECT_STREQ(factoryIrTable()[21].file, "02-dark-matter.wav");
    for (const int kind : { 0, 1 })
    {
        EXPECT_FALSE(isFactoryIrAvailable (31, kind));
        EXPECT_FALSE(isFactoryIrAvailable (-1, kind));
    }
    EXPECT_TRUE(isFactoryIrAvailable (29, 0));
    EXPECT_FALSE(isFactoryIrAvailable (29, 1)); // no row is marked for bass

    // TemporaryFile only picks an unused path, so the root does not exist at first. Loading then
    // still returns a pointer that can be dereferenced, to an empty block.
    juce::TemporaryFile folder;
    const auto root = folder.getFile();
    EXPECT_FALSE(factoryIrAvailable (root, 29, 0));
    EXPECT_TRUE(loadFactoryIr (root, 29)->isEmpty());
    const auto file = factoryIrFile (root, 29);
    EXPECT_EQ(file.getRelativePathFrom (root), "IRs/Quorvela 2x12/11-red-giant.wav");
    // create also makes the missing parent folders, which the write after it needs.
    ASSERT_TRUE(file.create().wasOk());
    ASSERT_TRUE(file.replaceWithText ("RIFF"));
    EXPECT_TRUE(factoryIrAvailable (root, 29, 0));
    EXPECT_EQ(loadFactoryIr (root, 29)->getSize(), 4u);
    // The path has become a folder with content, which TemporaryFile's own single-file delete
    // would not remove.
    root.deleteRecursively();
}
