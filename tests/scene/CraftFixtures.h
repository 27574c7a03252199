#pragma once

// Craft fixtures shared by the scene tests and benchmarks: mesh bytes, rigs for the five kinds
// and a ship that flies a winding track of its own with a predicted track like the scene's.
// No test framework in here.
#include "scene/CraftTraffic.h"
#include "scene/SceneMath.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace craftfixtures
{
struct MeshLayout
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint32_t> indices;
};

inline void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

inline void putF32 (std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    putU32 (out, b);
}

// A mesh file with the given counts in its header (the real ones unless overridden).
inline std::vector<std::uint8_t> meshBytes (const MeshLayout& layout, long long declaredVertices = -1, long long declaredIndices = -1)
{
    std::vector<std::uint8_t> out { 'C', 'B', 'M', 'E', 'S', 'H', '1', 0 };
    putU32 (out, declaredVertices >= 0 ? static_cast<std::uint32_t> (declaredVertices) : static_cast<std::uint32_t> (layout.positions.size()));
    putU32 (out, declaredIndices >= 0 ? static_cast<std::uint32_t> (declaredIndices) : static_cast<std::uint32_t> (layout.indices.size()));
    for (const auto& p : layout.positions)
    {
        for (float c : p)
            putF32 (out, c);
        for (float c : { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }) // normal, u, v
            putF32 (out, c);
        for (std::uint8_t c : { 200, 180, 160, 1 }) // colour, kind
            out.push_back (c);
        putU32 (out, 0);
    }
    for (auto i : layout.indices)
        putU32 (out, i);
    return out;
}

inline MeshLayout triangleMesh()
{
    return { { { -1.0f, 2.0f, 0.5f }, { 3.0f, -4.0f, 0.0f }, { 0.0f, 0.0f, 6.0f } }, { 0, 1, 2 } };
}

// Hard shapes of a plausible size for each kind (metres, nose toward -y, top toward +z).
inline const char* rigText (int kind)
{
    switch (kind)
    {
        case 0: return "# airship city\nhard capsule 0 -120 10 0 120 10 30\nhard sphere 0 0 45 25\n";
        case 1: return "hard capsule 0 -25 0 0 25 0 8\nhard sphere 12 0 0 5 moves 3 1\nchannel 3 sway amp 2 period 4 wave 0.5\n";
        case 2: return "hard capsule 0 -40 0 0 40 0 12\nhard sphere 0 0 14 9\n";
        case 3: return "hard sphere 0 0 0 20\nhard capsule 0 -30 -5 0 30 -5 6\n";
        default: return "hard sphere 0 0 0 6\nhard capsule 0 0 -2 0 0 -20 2 moves 3 0.8\nchannel 3 arms amp 1.5 period 5 wave 1\n";
    }
}

inline void loadAllKinds (scene::CraftSlots& slots)
{
    for (int kind = 0; kind < scene::craftKindCount; ++kind)
    {
        auto rig = scene::parseCraftRig (rigText (kind));
        scene::storeCraftRig (slots, kind, rig);
    }
}

// Our ship: follows a winding yaw-rate command like the scene's route with the scene's time
// constant, plus a slow weave of steering that its predicted track (360 s at 0.5 s steps, like
// the scene's) does not know of, so craft placed against the track meet a ship off it.
class SyntheticShip
{
public:
    double t = 0, x = 0, z = 0, heading = 0.55, yawRate = 0, speed = 0.034;
    double weave = 0.02; // rad/s of steering at most

    static double command (double time)
    {
        using namespace scene;
        return 0.0052 + 0.0082 * smath::cos (0.01496 * time) + 0.0092 * smath::cos (0.041888 * time + 3.14159);
    }

    double steering (double time) const
    {
        using namespace scene;
        return weave * smath::sin (0.0211 * time) * smath::sin (0.0063 * time + 1);
    }

    void advance (double dt)
    {
        using namespace scene;
        t += dt;
        yawRate += (1 - smath::exp (-dt / 0.7)) * (command (t) + steering (t) - yawRate);
        heading += dt * yawRate;
        x += smath::sin (heading) * speed * dt;
        z += smath::cos (heading) * speed * dt;
    }

    void predict (std::vector<double>& out) const
    {
        using namespace scene;
        out.clear();
        double tt = t, xx = x, zz = z, h = heading, r = yawRate;
        const double step = 0.5;
        for (int i = 0; i <= 720; ++i)
        {
            out.push_back (i * step);
            out.push_back (xx);
            out.push_back (zz);
            out.push_back (h);
            r += (1 - smath::exp (-step / 0.7)) * (command (tt) - r);
            const double mid = h + r * step / 2;
            xx += smath::sin (mid) * speed * step;
            zz += smath::cos (mid) * speed * step;
            h += r * step;
            tt += step;
        }
    }

    scene::KestrineCraft::Ship snapshot() const
    {
        scene::KestrineCraft::Ship s;
        s.x = x;
        s.y = 0;
        s.z = z;
        s.heading = heading;
        s.speed = speed;
        s.yawRate = yawRate;
        s.steerCommand = command (t) + steering (t);
        s.track = [this] (std::vector<double>& out) { predict (out); };
        return s;
    }
};

// A craft of kind index % 5, unless that kind is flying, put where the ship will be in 20 s (or,
// every third time, in 3 s: too late to steer round), meeting it head-on or from its side.
inline void placeIntruder (scene::CraftTraffic& traffic, const SyntheticShip& ship, int index, std::vector<double>& track)
{
    using namespace scene;
    constexpr double speeds[craftKindCount] = { 0.014, 0.024, 0.011, 0.015, 0.0025 };
    const int kind = index % craftKindCount;
    const auto k = static_cast<std::size_t> (kind);
    if (traffic.hasFlight[k])
        return;
    ship.predict (track);
    const double ahead = index % 3 == 2 ? 3 : 20;
    const double* at = &track[4 * static_cast<std::size_t> (ahead * 2)];
    CraftFlight& flight = traffic.flights[k];
    flight.kind = kind;
    flight.reference = { at[1], 0.009 + 0.004 * (index % 3), at[2] };
    flight.heading = at[3] + (index % 2 == 0 ? 3.141592653589793 : 1.5707963267948966);
    flight.speed = speeds[kind];
    flight.passTime = traffic.clock + ahead;
    flight.launchTime = traffic.clock;
    flight.fade = 0;
    flight.leaving = false;
    flight.bodies.clear();
    CraftBody body;
    body.yaw = flight.heading;
    flight.bodies.push_back (body);
    for (int j = 1; kind == 4 && j < 5; ++j)
    {
        CraftBody member = body;
        member.offset = { 0.012 * j - 0.03, 0.003 * j, 0.01 * (j % 2) };
        member.size = 0.6 + 0.1 * j;
        flight.bodies.push_back (member);
    }
    traffic.hasFlight[k] = true;
}

// The least distance (metres) of any steered body's hard shapes from the ship's hull now.
inline double leastHullDistance (scene::CraftTraffic& traffic, std::vector<scene::CraftShape>& shapes)
{
    using namespace scene;
    RouteSample here { traffic.ship.x, traffic.ship.y, traffic.ship.z, smath::sin (traffic.ship.heading), smath::cos (traffic.ship.heading) };
    double least = 1e9;
    for (int i = 0; i < craftKindCount; ++i)
    {
        const auto ui = static_cast<std::size_t> (i);
        if (! traffic.hasFlight[ui] || ! traffic.slots[ui].loaded)
            continue;
        for (const auto& body : traffic.flights[ui].bodies)
        {
            const auto pose = bodyPose (traffic.flights[ui], body, traffic.clock);
            if (smath::hypot (pose.position.x - here.x, pose.position.y - here.y, pose.position.z - here.z) > 0.6)
                continue; // too far to matter
            craftColliders (traffic.slots[ui], pose, traffic.clock, shapes);
            least = smath::min (least, collidersDistance (shapes, {}, here));
        }
    }
    return least;
}
} // namespace craftfixtures
