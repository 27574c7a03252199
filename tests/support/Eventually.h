#pragma once

#include <chrono>
#include <thread>

namespace qvtest
{
// Waits up to five seconds for a condition that another thread makes true (a plug-in's own
// message thread, for instance); answers whether it came true.
template <typename Condition>
bool eventually (Condition&& condition)
{
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return condition();
}
} // namespace qvtest
