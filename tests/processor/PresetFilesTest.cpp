/*
 * Runs preset saving, loading, renaming and change detection against a small live tree, a real
 * workspace and a temporary folder. PresetRig::setup gives Presets callbacks into the rig, so a
 * save takes what a test has put into live, and a load comes back into the same tree. The preset's
 * name and the fingerprint of its sound are properties of the channel tree, so they travel with
 * the state and into the file. Refusals are checked by comparing the live tree, the name or the
 * list of files before and after.
 */
#include "processor/PresetFiles.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using dunmere::Workspace;
using dunmere::channels::Presets;

namespace
{
const juce::Identifier channelTreeType { "kestrine" };
const juce::StringArray perChannel { "preamp_gain", "reverb_mix" };
// While a channel plays, these are properties of the channel tree itself; its own node gets them
// when another channel takes over.
const char* const switches[] = { "fat", "bright", "depth", "presence" };

// JUCE's parameter tree keeps its parameters as PARAM children with an id and a value, and this
// builds the same shape by hand.
juce::ValueTree param (const char* id, double value)
{
    return juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", value, nullptr);
}

// A live parameter tree with a channel tree of two channels, a workspace over it as the
// processor builds one, and presets in a temporary user folder.
struct PresetRig : ::testing::Test
{
    // Members are built in this order: the presets folder needs temp, and the workspace's
    // callbacks work on live.
    TempFolder temp;
    juce::File presetsFolder = temp.root.getChildFile ("Presets");
    juce::ValueTree live { "state" };
    // Applying fills the existing tree instead of assigning another, so handles to live that were
    // given out earlier still refer to the tree in use.
    Workspace ws { live, [this] { return live.createCopy(); },
                   [this] (const juce::ValueTree& t) { live.copyPropertiesAndChildrenFrom (t, nullptr); }, 4, 64, 12 };
    std::vector<juce::MemoryBlock> storedIrs;
    bool bass = false;

    PresetRig()
    {
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, double>> {
                 { "in_trim", 0.0 }, { "preamp_smooth", 0.0 }, { "preamp_device", 2.0 }, { "kestrine_channel", 1.0 },
                 { "preamp_gain", 5.0 }, { "reverb_mix", 15.0 }, { "delay_mix", 10.0 } })
            live.appendChild (param (id, value), nullptr);
        live.setProperty ("cab_ir_user", "", nullptr);
        juce::ValueTree channels (channelTreeType);
        // Channel 1 plays but has no node yet, only channel 0 has one; switchTo makes the missing
        // node when it is first needed.
        channels.setProperty ("active", 1, nullptr);
        channels.appendChild (juce::ValueTree ("channel")
                                  .setProperty ("i", 0, nullptr)
                                  .setProperty ("preamp_gain", 2.0, nullptr)
                                  .setProperty ("reverb_mix", 20.0, nullptr)
                                  .setProperty ("fat", true, nullptr)
                                  .setProperty ("bright", false, nullptr)
                                  .setProperty ("depth", false, nullptr)
                                  .setProperty ("presence", false, nullptr)
                                  .setProperty ("cabinet", "", nullptr),
                              nullptr);
        live.appendChild (channels, nullptr);
        ws.start();
    }

    // The callbacks point into this rig, so a Presets must not outlive it. The value of bass is
    // copied here, so a test has to set it before calling.
    Presets::Setup setup()
    {
        Presets::Setup s;
        s.productId = "QuorvelaAmp";
        s.productName = "QuorvelaAmp";
        s.productIsBass = bass;
        s.userFolder = temp.root;
        s.channelTreeType = channelTreeType;
        s.channelParam = "kestrine_channel";
        s.perChannelIds = perChannel;
        s.workspace = &ws;
        // Hands out a handle to the shared tree, so changes through it reach the rig, whereas
        // copyLiveState gives a detached copy.
        s.liveState = [this] { return live; };
        s.copyLiveState = [this] { return live.createCopy(); };
        // Without a user IR in the live tree nothing is added. Otherwise one fixed IR of eight
        // bytes is embedded, whatever the key says.
        s.embedCabIrs = [this] (juce::ValueTree& tree) {
            if (live["cab_ir_user"].toString().isEmpty())
                return;
            juce::ValueTree irs ("EmbeddedIRs");
            irs.appendChild (juce::ValueTree ("IR").setProperty ("data", juce::MemoryBlock ("RIFFdata", 8), nullptr), nullptr);
            tree.appendChild (irs, nullptr);
        };
        // An unknown id gives no value, which differs from a parameter that stands at 0.
        s.parameterValue = [this] (const juce::String& id) -> std::optional<float> {
            const auto p = live.getChildWithProperty ("id", id);
            return p.isValid() ? std::optional<float> ((float) p["value"]) : std::nullopt;
        };
        s.addToStore = [this] (const juce::MemoryBlock& b) { storedIrs.push_back (b); };
        return s;
    }

    // Looked up on each call, since applying a tree replaces its children and an older handle
    // would refer to a detached one.
    juce::ValueTree channels() const { return live.getChildWithName (channelTreeType); }
    // An id that is not there reads as 0, so a mistyped id does not fail by itself.
    double value (const char* id) const { return live.getChildWithProperty ("id", id)["value"]; }
    void set (const char* id, double v) { Presets::setParamValue (live, id, v); }

    // What the channel model does on a switch: the playing channel's values go to its node,
    // the new channel's come from its node.
    void switchTo (int channel)
    {
        // The leaving channel is stored before the arriving one is read in, because both use the
        // same parameters; the other way round, the leaving sound would be lost.
        auto tree = channels();
        auto nodeOf = [&tree] (int i) {
            auto node = tree.getChildWithProperty ("i", i);
            if (! node.isValid())
            {
                node = juce::ValueTree ("channel").setProperty ("i", i, nullptr);
                tree.appendChild (node, nullptr);
            }
            return node;
        };
        auto leaving = nodeOf (tree["active"]);
        for (const auto& id : perChannel)
            leaving.setProperty (id, value (id.toRawUTF8()), nullptr);
        // The rig starts without switch properties on the channel tree, and a missing one counts
        // as off.
        for (const auto* id : switches)
            leaving.setProperty (id, tree.getProperty (id, false), nullptr);
        // The node remembers the cabinet by name, and an empty name means that no user IR is in
        // use.
        leaving.setProperty ("cabinet", live["cab_ir_user"].toString().isNotEmpty() ? live["cab_ir_name"] : juce::var (""),
                             nullptr);
        tree.setProperty ("active", channel, nullptr);
        auto arriving = nodeOf (channel);
        // A node that nodeOf has just made holds no values, so its parameters arrive as 0.
        for (const auto& id : perChannel)
            set (id.toRawUTF8(), arriving[juce::Identifier (id)]);
        for (const auto* id : switches)
            tree.setProperty (id, arriving.getProperty (id, false), nullptr);
        set ("kestrine_channel", channel);
        // Follows the channel, 0 for channel 0 and 0.25 for channel 1, so a switch there and back
        // leaves a property that was not there before. It must not count as a change of sound.
        live.setProperty ("preamp_meas1_pos", channel * 0.25, nullptr);
    }

    juce::String fileText (const char* name) const { return presetsFolder.getChildFile (juce::String (name) + ".quorvelaamp").loadFileAsString(); }
    // Searches the whole temporary root, so a file written outside the presets folder shows up
    // too. Folders are not listed, and sorting makes two lists comparable.
    juce::StringArray filesEverywhere() const
    {
        juce::StringArray out;
        for (const auto& f : temp.root.findChildFiles (juce::File::findFiles, true, "*"))
            out.add (f.getRelativePathFrom (temp.root));
        out.sort (false);
        return out;
    }
};
} // namespace

// The hash so far is multiplied by 101 and the next code point added; the sum is written in
// hexadecimal, so 9895 becomes 26a7.
TEST(PresetSound, HashRunsOverCodePoints)
{
    EXPECT_EQ(dunmere::channels::soundHash (""), "0");
    EXPECT_EQ(dunmere::channels::soundHash ("ab"), "26a7"); // 97 * 101 + 98
    // One code point in two bytes. A hash over the bytes would give 195 * 101 + 169 = 19864, which
    // is 4d98.
    EXPECT_EQ(dunmere::channels::soundHash (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), "e9");
}

TEST_F (PresetRig, SaveWritesTheFileAndOnlyThenNamesThePreset)
{
    Presets presets (setup());
    // A user IR has to be in use, or embedCabIrs would add nothing to the file.
    live.setProperty ("cab_ir_user", "abc-8", nullptr);
    set ("preamp_gain", 6.5);
    const auto changesBefore = ws.changes();
    // The blanks around the name are dropped: file, stored name and current name all read Lead.
    ASSERT_TRUE(presets.save (" Lead ").wasOk());

    const auto file = presetsFolder.getChildFile ("Lead.quorvelaamp");
    ASSERT_TRUE(file.existsAsFile());
    juce::MemoryBlock raw;
    file.loadFileAsData (raw);
    EXPECT_EQ(static_cast<const char*> (raw.getData())[0], '<'); // no byte-order mark
    const auto text = raw.toString();
    EXPECT_TRUE(text.startsWith ("<?xml"));
    EXPECT_TRUE(text.contains ("\r\n"));
    // With the pairs taken out, a line feed that is left over would have had no carriage return
    // before it.
    EXPECT_FALSE(text.replace ("\r\n", "").containsChar ('\n'));

    const auto saved = juce::ValueTree::fromXml (text);
    EXPECT_EQ(saved["product"].toString(), "QuorvelaAmp");
    EXPECT_EQ(saved["chain"].toString(), "guitar");
    EXPECT_TRUE(saved.getChildWithName ("EmbeddedIRs").isValid());
    // The file carries its own name and fingerprint, so the copy that is written must get them as
    // well as the live tree.
    EXPECT_EQ(saved.getChildWithName (channelTreeType)["preset"].toString(), "Lead");
    EXPECT_EQ(saved.getChildWithName (channelTreeType)["presetSound"].toString(), presets.fingerprint());

    EXPECT_EQ(presets.currentName(), "Lead");
    EXPECT_TRUE(presets.isUnchanged());
    EXPECT_TRUE(presets.exists ("Lead"));
    EXPECT_GT(ws.changes(), changesBefore);
    // Naming the preset counts as a change to the workspace, and the mark for the last load moves
    // up with it.
    EXPECT_EQ(ws.changesAtLoad(), ws.changes());
    // Product and embedded IRs belong in the written copy; the live tree must not pick them up.
    EXPECT_FALSE(live.hasProperty ("product"));
    EXPECT_FALSE(live.getChildWithName ("EmbeddedIRs").isValid());
}

TEST_F (PresetRig, OnlySoundChangesCountAsChanges)
{
    // None of these may make a saved preset look edited: the input side, the choice of device and
    // which channel plays are not part of its sound.
    const std::pair<const char*, std::function<void (PresetRig&)>> cases[] = {
        { "input trim", [] (PresetRig& r) { r.set ("in_trim", 7.0); } },
        { "smoothing", [] (PresetRig& r) { r.set ("preamp_smooth", 1.0); } },
        { "device", [] (PresetRig& r) {
             r.set ("preamp_device", 5.0);
             r.live.setProperty ("preamp_device_dev", "Other", nullptr);
         } },
        { "channel switch", [] (PresetRig& r) { r.switchTo (0); } },
        { "switch there and back", [] (PresetRig& r) {
             r.switchTo (0);
             r.switchTo (1);
         } },
    };
    // Each of these must be noticed, including a value in the memory of a channel that is not
    // playing.
    const std::pair<const char*, std::function<void (PresetRig&)>> changes[] = {
        { "gain", [] (PresetRig& r) { r.set ("preamp_gain", 9.0); } },
        { "delay mix", [] (PresetRig& r) { r.set ("delay_mix", 50.0); } },
        { "switch of the playing channel", [] (PresetRig& r) { r.channels().setProperty ("fat", true, nullptr); } },
        { "other channel's memory", [] (PresetRig& r) { r.channels().getChild (0).setProperty ("reverb_mix", 1.0, nullptr); } },
        { "gain after a switch", [] (PresetRig& r) {
             // The switch alone counts as no change, so the gain set on the newly playing channel
             // is what must be noticed.
             r.switchTo (0);
             r.set ("preamp_gain", 9.0);
         } },
        { "cabinet", [] (PresetRig& r) { r.live.setProperty ("cab_ir_user", "def-9", nullptr); } },
    };
    // Taken before any save, so it names no preset. Each run starts from it, which undoes the
    // change of the run before.
    const auto base = live.createCopy();
    auto run = [&] (const char* name, const std::function<void (PresetRig&)>& change, bool expectUnchanged) {
        SCOPED_TRACE(name);
        live.copyPropertiesAndChildrenFrom (base, nullptr);
        Presets presets (setup());
        // Saves under the same name in every run, so writing over an existing preset has to work
        // as well.
        ASSERT_TRUE(presets.save ("Base").wasOk());
        ASSERT_TRUE(presets.isUnchanged());
        change (*this);
        EXPECT_EQ(presets.isUnchanged(), expectUnchanged);
    };
    for (const auto& [name, change] : cases)
        run (name, change, true);
    for (const auto& [name, change] : changes)
        run (name, change, false);

    live.copyPropertiesAndChildrenFrom (base, nullptr);
    EXPECT_FALSE(Presets (setup()).isUnchanged()); // no preset named
}

TEST_F (PresetRig, LoadAppliesTheSoundAndKeepsTheInput)
{
    Presets presets (setup());
    live.setProperty ("cab_ir_user", "abc-8", nullptr);
    set ("preamp_gain", 3.0);
    ASSERT_TRUE(presets.save ("Crunch").wasOk());

    set ("preamp_gain", 7.0);
    set ("in_trim", 4.0);
    set ("preamp_smooth", 1.0);
    // Another name in the tree makes sure that Crunch as the current name comes from the load.
    channels().setProperty ("preset", "Other", nullptr);
    ASSERT_FALSE(presets.isUnchanged());

    ASSERT_TRUE(presets.load ("Crunch").wasOk());
    EXPECT_EQ(value ("preamp_gain"), 3.0);
    EXPECT_EQ(value ("in_trim"), 4.0);
    EXPECT_EQ(value ("preamp_smooth"), 1.0);
    EXPECT_EQ(presets.currentName(), "Crunch");
    EXPECT_TRUE(presets.isUnchanged());
    EXPECT_FALSE(live.hasProperty ("product"));
    EXPECT_FALSE(live.hasProperty ("chain"));
    EXPECT_FALSE(live.getChildWithName ("EmbeddedIRs").isValid());
    // The embedded IR goes to the store through addToStore and does not stay in the live tree.
    ASSERT_EQ(storedIrs.size(), 1u);
    EXPECT_EQ(storedIrs[0], juce::MemoryBlock ("RIFFdata", 8));
    // Fatal, as back() on an empty list is undefined. The load must leave one named step that undo
    // can take back.
    ASSERT_FALSE(ws.history (ws.active()).undo.empty());
    EXPECT_EQ(ws.history (ws.active()).undo.back().name, "Load Crunch");
    EXPECT_EQ(ws.changesAtLoad(), ws.changes());

    // The comparison continues after a load: the input trim still does not count, the reverb mix
    // does.
    set ("in_trim", -2.0);
    EXPECT_TRUE(presets.isUnchanged());
    set ("reverb_mix", 40.0);
    EXPECT_FALSE(presets.isUnchanged());
}

TEST_F (PresetRig, FilesOfTheOtherKindOrBrokenFilesAreRefused)
{
    // Nothing has been saved in this test, so the folder has to be made first.
    auto write = [this] (const char* name, const juce::String& text) {
        presetsFolder.createDirectory();
        presetsFolder.getChildFile (juce::String (name) + ".quorvelaamp").replaceWithText (text);
    };
    // Puts attributes into the opening tag as text, which allows a repeated attribute that a tree
    // could not hold. The marker guarantees that the tag has an attribute, and with it the blank
    // that the replacement looks for.
    const auto body = [this] (const juce::String& attributes) {
        auto copy = live.createCopy();
        copy.setProperty ("preset_marker", 1, nullptr);
        return copy.toXmlString().replace ("<state ", "<state " + attributes + " ");
    };
    write ("FromBass", body ("chain=\"bass\""));
    write ("NoChain", body (""));
    write ("Guitar", body ("chain=\"guitar\""));
    write ("Broken", "<state><PARAM id=");
    write ("NotState", "<Workspace/>");
    write ("Empty", "");
    // These bytes are not valid UTF-8, so they are written raw; the size leaves out the literal's
    // closing zero.
    const char broken[] = "<state a=\"\xff\xff\xff<?x\"/>";
    presetsFolder.getChildFile ("NotUtf8.quorvelaamp").replaceWithData (broken, sizeof (broken) - 1);
    write ("Spinning", "<state><?x?>t</state>");
    write ("Repeated", body ("chain=\"guitar\" chain=\"bass\""));
    // Three IRs against the limit of two that the loop sets below.
    juce::String many;
    for (int i = 0; i < 3; ++i)
        many << "<IR data=\"base64:" << juce::MemoryBlock ("abcd", 4).toBase64Encoding() << "\"/>";
    write ("TooManyIrs", body ("") .replace ("</state>", "<EmbeddedIRs>" + many + "</EmbeddedIRs></state>"));
    // An IR whose length prefix its text cannot hold is skipped; the sound still loads.
    write ("BadIrLength", body ("").replace ("</state>", "<EmbeddedIRs><IR base64:data=\"-1.AAAA\"/></EmbeddedIRs></state>"));

    // A file without a chain counts as guitar: NoChain loads for the guitar product and is refused
    // for bass. Repeated is refused for both, and Missing has no file at all.
    const std::tuple<const char*, bool, bool> cases[] = {
        // name, bass product, loads
        { "FromBass", false, false }, { "FromBass", true, true },  { "NoChain", false, true },
        { "NoChain", true, false },   { "Guitar", true, false },   { "Broken", false, false },
        { "NotState", false, false }, { "Empty", false, false },   { "Missing", false, false },
        { "TooManyIrs", false, false }, { "Repeated", false, false }, { "Repeated", true, false }, { "NotUtf8", false, false }, { "Spinning", false, false },
        { "BadIrLength", false, true },
    };
    const auto before = live.createCopy();
    for (const auto& [name, isBass, loads] : cases)
    {
        SCOPED_TRACE(juce::String (name) + (isBass ? " on bass" : " on guitar"));
        live.copyPropertiesAndChildrenFrom (before, nullptr);
        // Set before setup, which copies it.
        bass = isBass;
        auto s = setup();
        s.limits.maxEmbeddedIrs = 2;
        Presets presets (std::move (s));
        const auto result = presets.load (name);
        EXPECT_EQ(result.wasOk(), loads);
        if (! loads)
        {
            EXPECT_FALSE(result.getErrorMessage().isEmpty());
            // A refused file must not have changed anything on the way, neither sound nor name.
            EXPECT_TRUE(live.isEquivalentTo (before));
        }
        else
            EXPECT_EQ(presets.currentName(), name);
    }
}

TEST_F (PresetRig, AFailedSaveIsReportedAndNamesNothing)
{
    // A file at the folder's path keeps the folder from being made, so the save has nowhere to
    // write.
    ASSERT_TRUE(presetsFolder.replaceWithText ("a file where the folder belongs"));
    Presets presets (setup());
    const auto changes = ws.changes();
    const auto result = presets.save ("Lead");
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains ("Lead"));
    EXPECT_EQ(presets.currentName(), "");
    EXPECT_FALSE(presets.isUnchanged());
    EXPECT_EQ(ws.changes(), changes);
    // Just the blocking file is left, so the failed save has put nothing elsewhere in the root.
    EXPECT_EQ(filesEverywhere().joinIntoString ("|"), "Presets");

    // With the way clear again, the refusals that follow come from the name or the missing channel
    // tree and not from the folder.
    presetsFolder.deleteFile();
    EXPECT_TRUE(presets.save ("").failed());
    EXPECT_TRUE(presets.save ("   ").failed());
    // Without a channel tree there is no place to keep the preset's name, so the save is refused
    // before a file appears.
    live.removeChild (channels(), nullptr);
    EXPECT_TRUE(presets.save ("No Channels").failed());
    EXPECT_TRUE(filesEverywhere().isEmpty());
}

TEST_F (PresetRig, NamesThatAreNotFileNamesAreRefusedEverywhere)
{
    Presets presets (setup());
    // Gives rename a current preset, so what it refuses in the loop is the new name.
    ASSERT_TRUE(presets.save ("Good").wasOk());
    const auto files = filesEverywhere();
    for (const char* name : { "../Escape", "a/b", "a\\b", "..", ".hidden", "con", "x:y", "tab\there", "/abs" })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(presets.presetFile (name), juce::File());
        EXPECT_FALSE(presets.exists (name));
        EXPECT_TRUE(presets.save (name).failed());
        EXPECT_TRUE(presets.load (name).failed());
        EXPECT_TRUE(presets.rename (name).failed());
        EXPECT_EQ(filesEverywhere(), files);
        EXPECT_EQ(presets.currentName(), "Good");
    }

    // A name that came with a session is no path either.
    temp.text ("Escape.quorvelaamp", "<state/>");
    // From the presets folder this name leads to the file just planted in the root. A rename that
    // trusted it would move that file to Caught.
    channels().setProperty ("preset", "../Escape", nullptr);
    EXPECT_TRUE(presets.rename ("Caught").failed());
    EXPECT_TRUE(temp.root.getChildFile ("Escape.quorvelaamp").existsAsFile());
    EXPECT_FALSE(presets.exists ("Caught"));
}

TEST_F (PresetRig, RenameMovesTheCurrentFileOnlyToAFreeName)
{
    Presets presets (setup());
    ASSERT_TRUE(presets.save ("B").wasOk());
    // Saved last, so A is the current preset and B an occupied name.
    ASSERT_TRUE(presets.save ("A").wasOk());
    const auto sound = channels()["presetSound"].toString();

    EXPECT_TRUE(presets.rename ("B").failed());
    // Its own name is taken as well, by the very file that would be moved.
    EXPECT_TRUE(presets.rename ("A").failed());
    EXPECT_TRUE(presets.exists ("A"));
    EXPECT_TRUE(presets.exists ("B"));

    ASSERT_TRUE(presets.rename ("C").wasOk());
    EXPECT_FALSE(presets.exists ("A"));
    EXPECT_TRUE(presets.exists ("C"));
    EXPECT_EQ(presets.currentName(), "C");
    // The sound is the same under the new name, so the fingerprint stays and the preset still
    // counts as unchanged.
    EXPECT_EQ(channels()["presetSound"].toString(), sound);
    EXPECT_TRUE(presets.isUnchanged());

    // With the file gone there is nothing to move, and the name must stay as it was rather than
    // change without a file.
    presets.presetFile ("C").deleteFile();
    EXPECT_TRUE(presets.rename ("D").failed());
    EXPECT_EQ(presets.currentName(), "C");
}
