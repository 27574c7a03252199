#pragma once

// A stand-in for the scene driver: feeds the scene model a scripted session (steering, plucked
// notes, the tuner, a storm from minute 5 to minute 10, frame and GPU times) and takes the
// frame records the renderer would. Shared by the scene tests and benchmarks; no test framework.
#include "CraftFixtures.h"

#include "scene/KestrineView.h"
#include "scene/SceneFrame.h"
#include "scene/SceneMath.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace scenefixtures
{
struct Checksum
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void add (const T& v)
    {
        add (&v, sizeof v);
    }
};

class SessionDriver
{
public:
    std::unique_ptr<scene::KestrineView> view;
    scene::SceneWindow window;
    std::int64_t frame = 0;
    scene::FrameParams params;
    scene::SkyFrame sky;
    scene::SceneLights lights;

    explicit SessionDriver (bool withCraftArt = true)
    {
        view = std::make_unique<scene::KestrineView> (scene::KestrineView::Options {});
        if (withCraftArt)
            craftfixtures::loadAllKinds (view->craft.slots);
    }

    // Frames run late in the storm: the governor has something to do.
    double nextDt() const { return view->world.stormEased > 0.5 ? 1.0 / 40 : 1.0 / 60; }

    // One frame as the driver runs it.
    void step (double dt)
    {
        using namespace scene;
        auto& v = *view;
        const double t = v.world.t;
        v.steerInput = 0.15 * smath::sin (0.013 * t) * smath::sin (0.0041 * t + 0.5);
        const bool pluck = frame % 173 == 0;
        v.peak = pluck ? 0.5f : static_cast<float> (0.02 * (1 + smath::sin (0.7 * t)));
        v.tunerActive = std::fmod (t, 120.0) > 60;
        v.tunerNote = static_cast<std::int32_t> (std::fmod (std::floor (t / 2.3), 12.0));
        v.centsValid = v.tunerActive;
        v.tunerCents = 20 * smath::sin (0.9 * t);
        v.world.storm = std::fmod (t, 900.0) >= 300 && std::fmod (t, 900.0) < 600 ? 1 : 0;
        const double gpuMs = 9 + 3 * smath::sin (0.05 * t) + (v.world.stormEased > 0.5 ? 12 : 0);
        v.advanceGovernor (dt, gpuMs);
        v.easeEffectGates (dt);
        v.advance (dt);
        sky = frameRecord (v);
        lights = sceneLights (v, sky);
        params = frameParams (v, window, 1672, 941, frame, 0, false);
        ++frame;
    }

    void addTo (Checksum& sum) const
    {
        const auto& v = *view;
        sum.add (params.right);
        sum.add (params.up);
        sum.add (params.forward);
        sum.add (params.position);
        sum.add (params.jitter);
        sum.add (params.historyWeight);
        sum.add (params.sceneW);
        sum.add (sky.strengths);
        sum.add (sky.palette);
        sum.add (sky.channels);
        sum.add (sky.radii);
        sum.add (lights.flashA);
        sum.add (lights.flashB);
        for (int row = 0; row < 7; ++row)
            sum.add (v.gaugeValue (row));
        sum.add (v.world.station);
        sum.add (v.world.stationAlpha);
        sum.add (v.world.boltCount);
        sum.add (v.yokeAngle);
        sum.add (v.letterDrum.position);
        sum.add (v.sharpDrum.position);
        sum.add (v.quality);
        for (const auto& c : const_cast<scene::KestrineView&> (v).craft.visibleCraft())
        {
            sum.add (c.position);
            sum.add (c.fade);
        }
    }
};
} // namespace scenefixtures
