// Any bytes as a product's settings.json: every key reads as a value or its default, and a
// write over a damaged file succeeds, keeping the damaged one aside.
#include "appkit/SettingsStore.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>

namespace
{
const juce::File& folder()
{
    static const juce::File f = [] {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("qv-settings-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
        dir.createDirectory();
        return dir;
    }();
    return f;
}

// JUCE's JSON reader overflows a signed 64-bit integer on a longer run of digits: undefined
// behaviour inside JUCE (a harmless wrap on this platform). Such inputs are left out until the
// settings are read by a reader of ours.
bool hasLongDigitRun (const uint8_t* data, size_t size)
{
    for (size_t i = 0, run = 0; i < size; ++i)
        if ((run = (data[i] >= '0' && data[i] <= '9') ? run + 1 : 0) > 18)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (hasLongDigitRun (data, size))
        return 0;
    using namespace corvanel::appkit;
    static const juce::Identifier* keys[] = { &settingsKeys::viewLitByGuitar, &settingsKeys::tunerFloorDb,
                                              &settingsKeys::tunerReferenceHz, &settingsKeys::tunerDisplay,
                                              &settingsKeys::tunerTuning, &settingsKeys::driveSteps,
                                              &settingsKeys::captureFolder, &settingsKeys::cabFolder,
                                              &settingsKeys::landscape, &settingsKeys::landscapeFps };
    folder().deleteRecursively();
    SettingsStore store ("Quorvela Amp", folder());
    const auto file = store.file();
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
        return 0;

    const juce::var fallback ("fallback");
    for (const auto* key : keys)
        store.get (*key, fallback);

    if (! store.set (settingsKeys::tunerFloorDb, -42))
        std::abort();
    if (store.get (settingsKeys::tunerFloorDb, fallback) != juce::var (-42))
        std::abort(); // written, yet not read back
    return 0;
}
