#pragma once

#include "scene/CraftFiles.h"
#include "scene/CraftFlight.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The craft traffic: when each kind appears, where it meets the ship, how it fades in and
// out, and the list of craft instances the renderer draws each frame.
namespace scene
{
namespace KestrineCraft
{
// The scene's snapshot of our ship, handed to the traffic each frame.
struct Ship
{
    double x = 0, y = 0, z = 0;
    double heading = 0;
    double speed = 0; // km/s
    double referenceAltitude = -1.25; // km
    std::int32_t reservedA = 1; // carried for the renderer's side; the traffic does not read it
    double routeX = 0, routeZ = 0;
    double routeSin = 0, routeCos = 1;
    std::int32_t marker = 1;
    std::int32_t reservedB = 1;
    double yawRate = 0; // rad/s, now
    double steerCommand = 0; // rad/s, the rate the ship turns toward
    double timeConstant = 0.7; // s
    // Fills the list with the ship's predicted track, four values a sample: time ahead (the
    // first 0, evenly spaced), x, z, heading. The list is the caller's, reused between calls.
    std::function<void (std::vector<double>&)> track;
};
} // namespace KestrineCraft

// What the renderer draws of one craft body.
struct CraftInstance
{
    std::int32_t kind = 0;
    Vec3 position; // km
    Mat3 rotation; // columns, the craft frame into the world
    double size = 1;
    double phase = 0;
    double jet = 0;
    double fade = 0;
    double distance = 0; // km from the ship
};

class CraftTraffic
{
public:
    // The ship's state as the traffic keeps it between updates.
    struct ShipState
    {
        double x = 0, y = 0, z = 0, heading = 0, speed = 0;
        double referenceAltitude = -1.25;
        double yawRate = 0, steerCommand = 0, timeConstant = 0.7;
    };

    CraftTraffic();

    // Advances the traffic clock by dt with the ship's current state; dt = 0 places the
    // craft without moving them.
    void craftUpdate (double dt, const KestrineCraft::Ship& ship);
    // The instances to draw, farthest first (equal distances in kind, then body order). The
    // list lives until the next call.
    const std::vector<CraftInstance>& visibleCraft();

    // The next 30 seconds of the ship from its state: 121 samples 0.25 s apart.
    static void predictShipRoute (const ShipState& ship, ShipRoute& route);

    CraftSlots slots;
    std::array<CraftFlight, craftKindCount> flights;
    std::array<bool, craftKindCount> hasFlight {};
    std::array<double, craftKindCount> nextLaunch {};
    std::array<std::int32_t, craftKindCount> launchCounter {};
    double clock = 0;
    ShipState ship;

    // Launches, avoidances and last-moment dodges so far.
    std::uint64_t launches = 0;
    SteerCounts steerCounts;

private:
    bool launchCraft (int kind, const KestrineCraft::Ship& ship, CraftFlight& flight);

    CraftFlight candidate; // a launch under test; its buffers are reused
    std::vector<double> track;
    ShipRoute route;
    std::vector<CraftShape> shapes;
    std::vector<CraftInstance> visible;
};
} // namespace scene
