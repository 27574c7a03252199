#pragma once

// The playable devices of one product: rig folders, ".dunrig.zip" packages and bare capture files
// found in the factory folder (those its sets list admits) and in the user's Devices folder, in
// the order of the device menu. Rebuilt from disk on every call.

#include "rigplayer/RigRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace dunmere::device
{
using corvanel::rigplayer::RigDescription;
using corvanel::rigplayer::SlotKind;
using corvanel::rigplayer::ToneType;

// Where the devices come from; the processor's data folders supply them.
struct DeviceFolders
{
    juce::File factory;            // the product's factory data folder
    juce::StringArray factorySets; // the product's sets list: file names of the factory devices offered
    juce::File devices;            // the user's "Devices" folder; created when missing
};

// Reads are capped before anything is read: a pack's description, and any other file of it.
constexpr juce::int64 kMaxRigJsonBytes = 1 << 20;
// A container's weight limit (16 Mi four-byte values) with room for its description.
constexpr juce::int64 kMaxPackFileBytes = 80 << 20;
// Sub-folder levels of the Devices folder that are searched.
constexpr int kDeviceFolderLevels = 8;

struct DeviceLibrary
{
    struct Pack
    {
        juce::String name;  // menu name
        juce::String alias; // second label
        juce::File file;    // rig folder, package or capture file
        bool isPackage = false;
        bool isCaptureFile = false;
        bool isFactory = false;
        ToneType toneType = ToneType::Clean;
        SlotKind slotKind = SlotKind::Any;
        juce::String rigId;
        juce::String familyId;
        juce::StringArray path; // sub-folders between the Devices folder and the entry
        juce::int64 modified = 0; // ms
        RigDescription rig;

        const juce::String& label() const { return name.isNotEmpty() ? name : alias; }
    };

    // One entry of the device menu: a family of packs, or one pack of a user sub-folder.
    struct Entry
    {
        juce::String label;
        std::vector<int> members;    // indices into packs, in menu order
        juce::StringArray subLabels; // one per member
        juce::StringArray folder;    // sub-folder path of a folder entry; empty for a family
    };

    std::vector<Pack> packs; // menu order
    std::vector<Entry> entries;
};

// SlotKind::Any keeps every slot.
DeviceLibrary buildDeviceLibrary (const DeviceFolders& folders, SlotKind slotKind);

// A file of a pack, whole: a capture-file pack gives the capture file itself, a package the entry
// of that name (any case), a rig folder the file of that name (an exact match first, else any
// case). Empty, with the reason in `whyNot`, when the name is not a plain name inside the pack,
// when nothing of that name is there, or when it is larger than maxBytes.
std::vector<std::byte> readPackFile (const DeviceLibrary::Pack& pack, const juce::String& fileName,
                                     juce::int64 maxBytes = kMaxPackFileBytes, juce::String* whyNot = nullptr);

struct DeviceDefaults
{
    int deviceIndex = 0;
    std::array<float, 6> toneDefaults { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<int, 2> switchDefaults { 0, 0 };
};

// The device shown first and the default positions of its tone controls and switches.
DeviceDefaults chooseDefaultDevice (const DeviceFolders& folders, const juce::String& defaultLabel,
                                    const std::optional<juce::String>& preferredRigId, bool recompute);
} // namespace dunmere::device
