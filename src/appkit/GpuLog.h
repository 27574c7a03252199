#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace dunmere::standalone
{
// Where a GL view reports that it could not start: a writer of three texts (the product label,
// the GL driver's description or empty when no context was current, and the report). Every
// deliverable installs its writer with an atomic exchange; until then reports are dropped.
// Any thread may report.
using GpuLogWriter = void (*) (const juce::String& label, const juce::String& glText, const juce::String& detail);

extern std::atomic<GpuLogWriter> gpuLogHook;

// Installs a writer (null removes it) and returns the one it replaced.
GpuLogWriter installGpuLogWriter (GpuLogWriter) noexcept;

// Hands one report to the installed writer, if any.
void reportToGpuLog (const juce::String& label, const juce::String& glText, const juce::String& detail);
} // namespace dunmere::standalone
