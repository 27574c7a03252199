/*
 * Keeps presets as XML files of the live state, one file per name, and tells whether the sound
 * still equals the one last marked. The comparison rests on a fingerprint: neutralSound reduces a
 * copy of the state to what counts as sound, and soundHash hashes its XML. Saving and loading both
 * end in mark, which writes the name and fingerprint into the channel tree, and then tell the
 * workspace that it is saved. Failures come back as a juce::Result with a message, and loading
 * runs its checks on the file before it touches the session.
 */
#include "processor/PresetFiles.h"

#include "processor/FileNames.h"
#include "processor/XmlText.h"

#include <set>

namespace dunmere::channels
{
// These two names are written into preset files and session state, so changing either string would
// orphan the marks already stored.
const juce::Identifier Presets::presetId { "preset" };
const juce::Identifier Presets::presetSoundId { "presetSound" };

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier activeId { "active" };
const juce::Identifier channelNode { "channel" };
const juce::Identifier indexId { "i" };
const juce::Identifier cabinetId { "cabinet" };
const juce::Identifier cabinetSlotId { "cabinet_slot" };
const juce::Identifier cabIrUser { "cab_ir_user" };
const juce::Identifier cabIrName { "cab_ir_name" };
// While a channel plays, its switches are properties of the channel tree itself;
// neutraliseChannels moves them into the channel's node.
const char* const switchIds[] = { "fat", "bright", "depth", "presence" };

juce::Result fail (const juce::String& why) { return juce::Result::fail (why); }

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

// XML forbids an attribute twice on one element; the framework's reader keeps both, and the
// tree made from it would then hold two values under one name.
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    // Each call has its own set, so the same name on a parent and its child is fine; only a repeat
    // within one element counts.
    std::set<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;
    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;
    return false;
}
} // namespace

// The result is stored and compared later, so another hash or text form would make every sound
// marked before look changed.
juce::String soundHash (const juce::String& text)
{
    // The framework's 64-bit string hash is exactly h * 101 + code point, wrapping.
    return juce::String::toHexString ((juce::uint64) text.hashCode64());
}

Presets::Presets (Setup s) : setup (std::move (s)) {}

// Only overwrites a PARAM child that is already there. A missing parameter is not added, and the
// null undo manager keeps the edit out of any undo history.
void Presets::setParamValue (juce::ValueTree& tree, const juce::String& id, const juce::var& value)
{
    auto param = tree.getChildWithProperty (idProperty, id);
    if (param.isValid() && param.hasType (paramType))
        param.setProperty (valueProperty, value, nullptr);
}

// Creates the folder on first use. presetFile builds its path without this call, so merely asking
// whether a preset exists leaves the disk as it was.
juce::File Presets::presetFolder() const
{
    const auto folder = setup.userFolder.getChildFile ("Presets");
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

// Returns an empty File for a name that cannot be made safe, and callers test for that before
// using the path. The extension is the product id in lower case: "Lead" for a product id "Abc"
// becomes "Lead.abc", which keeps the presets of different products apart.
juce::File Presets::presetFile (const juce::String& name) const
{
    const auto safe = safeFileName (name);
    if (safe.isEmpty())
        return {};
    return childInside (setup.userFolder.getChildFile ("Presets"), safe + "." + setup.productId.toLowerCase());
}

bool Presets::exists (const juce::String& name) const
{
    const auto file = presetFile (name);
    return file != juce::File() && file.existsAsFile();
}

juce::String Presets::currentName() const { return channelTree()[presetId].toString(); }

// A session without a preset name never counts as unchanged, even if a fingerprint is stored.
bool Presets::isUnchanged() const
{
    return currentName().isNotEmpty() && channelTree()[presetSoundId].toString() == fingerprint();
}

// The hash covers the whole text, including the order of properties and children, so neutralSound
// has to build its tree in the same order each time.
juce::String Presets::fingerprint() const
{
    const auto xml = neutralSound().createXml();
    return soundHash (xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String());
}

// Works on a copy, so the live state is not altered. What is not part of the sound is set to a
// fixed value or removed; otherwise turning the input trim, for example, would mark the preset as
// changed.
juce::ValueTree Presets::neutralSound() const
{
    auto sound = live().createCopy();
    setParamValue (sound, "in_trim", 0);
    if (setup.legacyInputOffset.isNotEmpty())
        sound.removeProperty (setup.legacyInputOffset, nullptr);
    setParamValue (sound, "preamp_smooth", 1);
    setParamValue (sound, "preamp_device", 0);
    if (setup.channelParam.isNotEmpty())
        sound.removeChild (sound.getChildWithProperty (idProperty, setup.channelParam), nullptr);
    // The device bookkeeping is this machine's and is rewritten by every channel switch.
    sound.removeProperty ("preamp_device_dev", nullptr);
    // Covers preamp_meas1_pos to preamp_meas6_pos, one for each knob.
    for (int n = 1; n <= 6; ++n)
        sound.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);

    if (auto channels = sound.getChildWithName (setup.channelTreeType); channels.isValid())
    {
        // The handle keeps the removed tree alive, so it can be edited and appended again below.
        // Appending puts it last, wherever it stood before.
        sound.removeChild (channels, nullptr);
        if (setup.channelMemory)
        {
            // The playing cabinet and the per-channel values are the memory's to tell.
            for (const auto& id : setup.perChannelIds)
                sound.removeChild (sound.getChildWithProperty (idProperty, id), nullptr);
            for (const char* id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
                sound.removeProperty (id, nullptr);
            // The memory's tree takes the place of the channel tree. It should have no parent when
            // it is returned, since a ValueTree can belong to only one.
            if (auto memory = setup.channelMemory(); memory.isValid())
                sound.appendChild (memory, nullptr);
            return sound;
        }
        neutraliseChannels (sound, channels);
        sound.appendChild (channels, nullptr);
    }
    return sound;
}

// The sound of every channel kept one way whichever channel plays: the playing channel's node
// takes its live values, as a switch away from it would store them, and the live copies leave
// the top level. The preset's own name and fingerprint are not part of the sound.
void Presets::neutraliseChannels (juce::ValueTree& sound, juce::ValueTree channels) const
{
    // ValueTree is a shared handle, so although channels is passed by value, these edits reach the
    // caller's tree.
    const int active = juce::jmax (0, (int) channels.getProperty (activeId, 0));
    // Paired channels share the node of the even one: active 3 uses node 2, and active 2 does as
    // well.
    const int nodeIndex = setup.paired ? active - active % 2 : active;
    channels.removeProperty (presetId, nullptr);
    channels.removeProperty (presetSoundId, nullptr);
    channels.removeProperty (activeId, nullptr);

    juce::ValueTree node;
    // The first match wins. A node without an index reads as 0 and so matches channel 0.
    for (auto child : channels)
        if (child.hasType (channelNode) && (int) child[indexId] == nodeIndex)
        {
            node = child;
            break;
        }
    // A channel that has no node yet gets one here, so its live values have somewhere to go.
    if (! node.isValid())
    {
        node = juce::ValueTree (channelNode);
        node.setProperty (indexId, nodeIndex, nullptr);
        channels.appendChild (node, nullptr);
    }

    for (const auto& id : setup.perChannelIds)
        if (auto param = sound.getChildWithProperty (idProperty, id); param.isValid())
        {
            node.setProperty (id, param[valueProperty], nullptr);
            sound.removeChild (param, nullptr);
        }
    for (const auto* id : switchIds)
    {
        // An absent switch is written as false, so that missing and off give the same fingerprint.
        node.setProperty (id, channels.getProperty (id, false), nullptr);
        channels.removeProperty (id, nullptr);
    }
    // The cabinet name counts only while cab_ir_user is set; otherwise an empty string is stored,
    // whatever name is left in the state.
    node.setProperty (cabinetId, sound[cabIrUser].toString().isNotEmpty() ? sound[cabIrName] : juce::var (juce::String()),
                      nullptr);
    if (channels.hasProperty (cabinetSlotId))
    {
        node.setProperty (cabinetSlotId, channels[cabinetSlotId], nullptr);
        channels.removeProperty (cabinetSlotId, nullptr);
    }
}

// Fingerprints the live state as it stands, so the sound has to be in place before this is called.
// An empty name clears the fingerprint too. Without a valid channel tree nothing happens.
void Presets::mark (const juce::String& name)
{
    auto channels = channelTree();
    if (! channels.isValid())
        return;
    // The scope lasts to the end of the function, so both properties are written within one
    // workspace change. It is optional because there may be no workspace.
    std::optional<Workspace::ChangeScope> scope;
    if (setup.workspace != nullptr)
        scope.emplace (setup.workspace->beginChange());
    if (channels[presetId].toString() != name)
        channels.setProperty (presetId, name, nullptr);
    const auto sound = name.isNotEmpty() ? fingerprint() : juce::String();
    if (channels[presetSoundId].toString() != sound)
        channels.setProperty (presetSoundId, sound, nullptr);
}

// Does nothing while the workspace is busy, so the saved state is then left as it was.
void Presets::markSavedWhenIdle()
{
    if (setup.workspace != nullptr && ! setup.workspace->isBusy())
        setup.workspace->markSaved();
}

// Writes the file first and marks the session last, so a failed write leaves the session with its
// former name and fingerprint. A file already under that name is replaced without asking; a caller
// that wants to confirm can use exists first.
juce::Result Presets::save (const juce::String& name)
{
    if (name.trim().isEmpty())
        return fail ("A preset needs a name.");
    const auto file = presetFile (name);
    if (file == juce::File())
        return fail (quoted (name) + " cannot be a preset name: use no slashes, colons, control characters or "
                     "leading dot.");
    if (! channelTree().isValid())
        return fail ("There is no channel state to save.");
    const auto safe = safeFileName (name);

    auto copy = setup.copyLiveState ? setup.copyLiveState() : live().createCopy();
    if (! copy.isValid())
        return fail ("There is no sound to save.");
    // The file carries the name and fingerprint it is saved under; the session takes them only
    // once the file is written.
    const auto sound = fingerprint();
    // Only the copy is changed here. It gets the safe name, the same one the file is called by.
    if (auto channels = copy.getChildWithName (setup.channelTreeType); channels.isValid())
    {
        channels.setProperty (presetId, safe, nullptr);
        channels.setProperty (presetSoundId, sound, nullptr);
    }
    if (setup.embedCabIrs)
        setup.embedCabIrs (copy);
    state::stampProductAndChain (copy, setup.productName, setup.productIsBass);

    const auto xml = copy.createXml();
    // The order matters: presetFolder creates the folder if needed before writeTo runs.
    if (xml == nullptr || ! presetFolder().isDirectory() || ! xml->writeTo (file))
        return fail ("The preset " + quoted (safe) + " could not be written to " + file.getFullPathName() + ".");

    mark (safe);
    markSavedWhenIdle();
    return juce::Result::ok();
}

// Goes from cheap checks to costly ones: name, file, workspace, size, text, XML, then the tree's
// type, chain and embedded responses. Any refusal returns before addToStore or storeRegister is
// called, so the session and the store keep what they had.
juce::Result Presets::load (const juce::String& name)
{
    const auto file = presetFile (name);
    if (file == juce::File())
        return fail (quoted (name) + " cannot be a preset name.");
    const auto safe = safeFileName (name);
    if (! file.existsAsFile())
        return fail ("There is no preset " + quoted (safe) + ".");
    if (setup.workspace == nullptr || setup.workspace->isBusy())
        return fail ("The preset " + quoted (safe) + " cannot be loaded now.");
    // Checked before reading, so that an oversized file is never taken into memory.
    if ((juce::uint64) file.getSize() > setup.limits.maxBlockBytes)
        return fail ("The preset " + quoted (safe) + " is too large.");

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return fail ("The preset " + quoted (safe) + " could not be read.");
    if (const auto checked = checkXmlText (bytes.getData(), bytes.getSize()); checked.failed())
        return fail ("The preset " + quoted (safe) + " is not readable: " + checked.getErrorMessage());
    // No input source: nothing outside the file is fetched.
    juce::XmlDocument document (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return fail ("The preset " + quoted (safe) + " is not readable: " + document.getLastParseError());
    if (repeatsAnAttribute (*xml))
        return fail ("The preset " + quoted (safe) + " is not readable: an attribute is repeated.");
    auto tree = state::treeFromXml (*xml);
    if (! tree.isValid() || tree.getType() != live().getType())
        return fail ("The file of " + quoted (safe) + " holds no preset.");
    if (! state::chainMatches (tree, setup.productIsBass))
        return fail ("The preset " + quoted (safe) + " belongs to a " + (setup.productIsBass ? "guitar" : "bass")
                     + " product.");
    // Has to come before importEmbeddedIrs, which hands the responses on to the store.
    if (juce::String why; ! state::embeddedIrsWithinLimits (tree, why, setup.limits))
        return fail ("The preset " + quoted (safe) + " was refused: " + why);

    // Removes the product and chain stamp that save put on, now that chainMatches has used it.
    state::stripProductAndChain (tree);
    state::importEmbeddedIrs (tree, [this] (const juce::MemoryBlock& bytes) {
        if (setup.addToStore)
            setup.addToStore (bytes);
    });
    const auto& stateType = tree.getType();
    if (setup.legacyInputOffset.isNotEmpty())
        state::migrateInputOffset (tree, stateType, setup.legacyInputOffset);
    if (setup.cabinetMigration.has_value())
        state::migrateCabinet (tree, stateType, *setup.cabinetMigration);
    if (setup.restoreCab)
        setup.restoreCab (tree);

    // The input level and smoothing belong to the player's rig, not to the sound.
    if (setup.parameterValue)
        for (const auto* id : { "in_trim", "preamp_smooth" })
            if (const auto value = setup.parameterValue (id))
                setParamValue (tree, id, *value);

    // The tree replaces the active register. mark must follow, because it fingerprints the live
    // state and not this tree.
    setup.workspace->storeRegister (setup.workspace->active(), tree, "Load " + safe);
    mark (safe);
    markSavedWhenIdle();
    return juce::Result::ok();
}

// Moves the file and then changes the name in the session, so a failed move leaves both as they
// were. The file's content is not rewritten and may still hold the old name inside; load marks the
// session with the name it was asked for, so that does not show.
juce::Result Presets::rename (const juce::String& newName)
{
    const auto target = presetFile (newName);
    if (target == juce::File())
        return fail (quoted (newName) + " cannot be a preset name.");
    const auto safe = safeFileName (newName);
    const auto current = currentName();
    if (current.isEmpty())
        return fail ("No preset is loaded.");
    if (safe == current)
        return fail ("The preset is already called " + quoted (safe) + ".");
    const auto file = presetFile (current);
    if (file == juce::File() || ! file.existsAsFile())
        return fail ("The file of the preset " + quoted (current) + " is missing.");
    // An existing target is refused rather than replaced, unlike in save.
    if (target.exists())
        return fail ("A preset " + quoted (safe) + " exists already.");
    if (! file.moveFileTo (target))
        return fail ("The preset " + quoted (current) + " could not be renamed.");

    std::optional<Workspace::ChangeScope> scope;
    if (setup.workspace != nullptr)
        scope.emplace (setup.workspace->beginChange());
    // The fingerprint can stay, because the preset's name is left out of the neutral sound.
    channelTree().setProperty (presetId, safe, nullptr);
    return juce::Result::ok();
}
} // namespace dunmere::channels
