#pragma once

#include "processor/StateFormat.h"
#include "processor/Workspace.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

namespace dunmere::channels
{
// Sounds saved by the user under a name, one XML file each in the product's preset folder. The
// current preset's name and a fingerprint of its sound live on the channel tree, so they travel
// with the session. Message thread only; every operation that fails says why and changes
// neither the state nor any file.
class Presets
{
public:
    static const juce::Identifier presetId;       // "preset"
    static const juce::Identifier presetSoundId;  // "presetSound"

    // What presets need of the processor and its channel model.
    struct Setup
    {
        juce::String productId;            // names the file extension
        juce::String productName;          // stamped into each file
        bool productIsBass = false;
        juce::File userFolder;             // the product's user folder; "Presets" inside it
        juce::Identifier channelTreeType;  // the channel tree, a child of the live state
        juce::String channelParam;         // the channel switch's parameter id
        juce::StringArray perChannelIds;   // parameter ids each channel node keeps
        bool paired = false;               // channels come in pairs sharing one node
        juce::String legacyInputOffset;    // the product's legacy input-offset property, if any

        Workspace* workspace = nullptr;
        std::function<juce::ValueTree()> liveState;
        // A copy of the live tree after the pending loads and the preamp selection update ran.
        std::function<juce::ValueTree()> copyLiveState;
        // Adds the `EmbeddedIRs` child for the user IRs the tree uses.
        std::function<void (juce::ValueTree&)> embedCabIrs;
        // The plain value of a parameter, or nothing when the product has none of that id.
        std::function<std::optional<float> (const juce::String&)> parameterValue;
        // Steps run on a loaded tree, in this order; any may be empty.
        std::function<void (const juce::MemoryBlock&)> addToStore;
        std::optional<state::CabinetMigration> cabinetMigration;
        std::function<void (juce::ValueTree&)> restoreCab;
        // The memory of every channel as the channel model keeps it, the playing channel's from
        // the live values; when given, the sound covers it instead of the raw channel tree, so
        // that a channel switch alone, or a first visit to a channel, changes no sound.
        std::function<juce::ValueTree()> channelMemory;
        state::Limits limits;
    };

    explicit Presets (Setup);

    juce::File presetFolder() const;
    // Invalid when the name cannot be a file name.
    juce::File presetFile (const juce::String& name) const;
    bool exists (const juce::String& name) const;

    juce::String currentName() const;
    bool isUnchanged() const;
    juce::String fingerprint() const;
    void mark (const juce::String& name);

    juce::Result save (const juce::String& name);
    juce::Result load (const juce::String& name);
    juce::Result rename (const juce::String& newName);

    // Sets "value" on the `PARAM` child of `tree` whose "id" is `id`, when there is one.
    static void setParamValue (juce::ValueTree& tree, const juce::String& id, const juce::var& value);

private:
    juce::ValueTree live() const { return setup.liveState ? setup.liveState() : juce::ValueTree(); }
    juce::ValueTree channelTree() const { return live().getChildWithName (setup.channelTreeType); }
    juce::ValueTree neutralSound() const;
    void neutraliseChannels (juce::ValueTree& sound, juce::ValueTree channels) const;
    void markSavedWhenIdle();

    Setup setup;
};

// The 64-bit string hash (h := h * 101 + code point) of the text, as lower-case hex digits
// without leading zeros.
juce::String soundHash (const juce::String& text);
} // namespace dunmere::channels
