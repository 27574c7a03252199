#pragma once

#include "appkit/GpuLog.h"

namespace dunmere::brisel
{
// Where the windscreen reports a GL view that could not start: the process-wide GPU log hook of
// the kit, into which every deliverable installs its writer. Until then reports are dropped.
// Any thread may report.
using standalone::GpuLogWriter;
using standalone::gpuLogHook;
using standalone::reportToGpuLog;
} // namespace dunmere::brisel
