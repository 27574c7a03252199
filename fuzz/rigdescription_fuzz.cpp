// Any bytes as a rig description: the reader never throws, and what it accepts holds up to the
// capture choice, the morph table and the alignment table over every control and value.
#include "rigplayer/CaptureAlignment.h"
#include "rigplayer/CaptureMorph.h"
#include "rigplayer/RigRecords.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Nothing is caught here, so an exception from the reader ends the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvanel::rigplayer;
    // A refused text must leave no stages behind, not even those read before the error.
    bool accepted = false;
    const auto rig = parseRigDescription(std::string_view(reinterpret_cast<const char*>(data), size), accepted);
    if (!accepted && !rig.stages.empty())
        std::abort();
    for (const auto& stage : rig.stages)
    {
        const auto& set = stage.captures;
        const auto defaults = set.defaultSettings();
        for (const auto& control : set.controls)
        {
            for (const auto& value : control.values)
            {
                // A fresh copy for each value keeps one choice from affecting the next.
                auto settings = defaults;
                // No capture is a valid answer; if there is one, the settings must equal its own
                // after the call.
                const auto* chosen = set.chooseCapture(settings, control.name, value);
                if (chosen != nullptr && settings != chosen->settings)
                    std::abort();
            }
            // Positions below zero, at zero, between whole numbers and far out: the weight and the
            // blend must stay within 0 to 1 for each of them.
            for (const double x : { -1.0, 0.0, 2.5, 1e9 })
            {
                const auto table = buildMorphTable(set, defaults, control.name, x, { 0.5, 0.5 }, 1.0);
                const auto pair = toLanePair(table, set);
                if (table.weight < 0.0 || table.weight > 1.0 || pair.blend < 0.0 || pair.blend > 1.0)
                    std::abort();
                (void) closestValue(control, x);
            }
        }
        const auto alignment = buildAlignment(set.captures);
        for (const auto& capture : set.captures)
        {
            (void) alignment.lagSamplesOf(capture.file, 96000.0, 48000.0, 7, -3);
            // Each capture is looked up in the table built from its own set. The lag only has to
            // be computed without failing, but the extra alignment must not be negative.
            if (alignment.extraAlignmentOf(capture.file) < 0)
                std::abort();
        }
    }
    return 0;
}
