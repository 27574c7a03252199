// Any bytes as a ".dunrig.zip" package in the user's Devices folder: the device library is
// built without harm, and every file a pack names reads whole within its cap, or not at all
// with a reason.
#include "rigplayer/DeviceLibrary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace dunmere::device;
    static const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("qv-rigpackage-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
    root.deleteRecursively();
    const DeviceFolders folders { root.getChildFile ("factory"), {}, root.getChildFile ("Devices") };
    folders.devices.createDirectory();
    if (! folders.devices.getChildFile ("Fuzzed.dunrig.zip").replaceWithData (data, size))
        return 0;

    const auto library = buildDeviceLibrary (folders, SlotKind::Any);
    for (const auto& pack : library.packs)
    {
        juce::StringArray names { "rig.json", "RIG.JSON", "../rig.json", "" };
        for (const auto& stage : pack.rig.stages)
            for (const auto& capture : stage.captures.captures)
                names.add (juce::String (capture.file));
        for (const auto& name : names)
        {
            juce::String whyNot;
            const auto bytes = readPackFile (pack, name, 1 << 16, &whyNot);
            if (bytes.size() > (1u << 16) || (! bytes.empty() && whyNot.isNotEmpty()))
                std::abort();
        }
    }
    return 0;
}
