/*
 * Passes GPU reports to whichever writer is installed in an atomic hook, and drops them otherwise.
 */
#include "scene/WindscreenLog.h"

namespace dunmere::brisel
{
std::atomic<GpuLogWriter> gpuLogHook { nullptr };

void reportToGpuLog (const juce::String& label, const juce::String& glText, const juce::String& detail)
{
    if (auto* writer = gpuLogHook.load())
        writer (label, glText, detail);
}
} // namespace dunmere::brisel
