/*
 * Passes reports to one process-wide writer held in an atomic pointer.
 */
#include "appkit/GpuLog.h"

namespace dunmere::standalone
{
std::atomic<GpuLogWriter> gpuLogHook { nullptr };

GpuLogWriter installGpuLogWriter (GpuLogWriter writer) noexcept { return gpuLogHook.exchange (writer); }

void reportToGpuLog (const juce::String& label, const juce::String& glText, const juce::String& detail)
{
    // Loaded once, so the pointer tested is the one called.
    if (auto* writer = gpuLogHook.load())
        writer (label, glText, detail);
}
} // namespace dunmere::standalone
