#pragma once

#include "dsp/ApproxEqual.h"

namespace dsp
{
// Linear ramp toward a target over a fixed number of samples.
struct LinearSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int rampSteps = 0;
    int countdown = 0;

    void reset (int steps) noexcept
    {
        rampSteps = steps;
        current = target;
        countdown = 0;
    }

    void setTarget (float value) noexcept
    {
        if (approximatelyEqual (value, target))
            return;
        target = value;
        if (rampSteps > 0)
        {
            countdown = rampSteps;
            step = (value - current) / static_cast<float> (rampSteps);
        }
        else
        {
            current = value;
            countdown = 0;
        }
    }

    float next() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current = countdown == 0 ? target : current + step;
        return current;
    }

    // Advances n samples, exactly as n calls of next() would.
    void skip (int n) noexcept
    {
        for (int i = 0; i < n && countdown > 0; ++i)
            next();
    }
};
} // namespace dsp
