#pragma once

#include <mutex>

namespace dsp
{
// FFTW's planner is not reentrant: every plan of the program is made and destroyed under this.
std::mutex& fftwPlannerMutex();
} // namespace dsp
