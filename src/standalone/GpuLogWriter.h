#pragma once

#include "appkit/GpuLog.h"

#include <juce_core/juce_core.h>

namespace dunmere::standalone
{
// The GPU diagnostic log, "gpu.log" in the product's data folder: one time-stamped line per
// report, kept at or below logSizeLimit bytes.
constexpr juce::int64 logSizeLimit = 262144;
constexpr juce::int64 logKeptTail = 131072;
constexpr int logTextLimit = 3000;

// The writer every deliverable installs into gpuLogHook. The label starts with the product's
// display name (alone, or followed by two blanks and more text); a label naming no product of
// the table writes nothing. Never throws; failures drop the report.
void writeGpuLog (const juce::String& label, const juce::String& glText, const juce::String& detail);

// The same against explicit display names and data folder base (<base>/Brannoch/Amps/<name>).
void writeGpuLogTo (const juce::File& userDataBase, const juce::StringArray& displayNames, const juce::String& label,
                    const juce::String& glText, const juce::String& detail);

// One line: trimmed, line breaks as " / ", tabs as blanks, at most logTextLimit characters + "...".
juce::String cleanLogText (const juce::String&);

// Appends a time-stamped line, trimming the file first to its last lines within logKeptTail
// when the line would take it past logSizeLimit. Returns whether the line was written.
bool appendLogLine (const juce::File& file, const juce::String& line);

// Name of the inter-process lock that guards one log file.
juce::String gpuLogLockName (const juce::File& file);
} // namespace dunmere::standalone
