/*
 * Runs at most one flight per craft kind, from launch through steering to fading out, and turns
 * the flights into a list of instances to draw. Each update takes in the ship's state and advances
 * the clock, launches the kinds that are due, moves their fades, retires finished flights and
 * steers the bodies of the rest. The random choices are hashes of a seed built from the kind and
 * its launch counter, so the same counter gives the same draws. The instance list is built from
 * the flights, clock and ship state the last update left.
 */
#include "scene/CraftTraffic.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
// The table below fills these by position, so a change in field order must be made in every row as
// well.
struct LaunchTuning
{
    double restLeast, restMost; // next launch after a flight ends, s
    double firstLaunch; // s
    double speed; // km/s
    double sideLeast, sideMost; // km
    // The share of flights whose sideways distance is multiplied by the factor: in the first row
    // 2.4 km can become 4.32 km.
    double wideChance, wideFactor;
    double altitudeLeast, altitudeMost; // km above the ship
    bool fixedAltitude;
    double altitudeFixed; // km above the ship's reference altitude
    double meetLeast, meetMost; // s ahead
    double launchDistance; // least km from the ship at launch
    double alongChance, obliqueChance; // approach modes 1 and 2; mode 3 takes the rest
    double crossing; // km past the route when the ship reaches the crossing point, less 0.15
};

constexpr LaunchTuning launchTable[craftKindCount] = {
    { 420, 600, 330, 0.014, 1.1, 2.4, 0.35, 1.8, -0.16, 0.05, false, 0, 150, 260, 7, 0.6, 0.4, 0.3 },
    { 300, 420, 50, 0.024, 0.22, 0.55, 0.25, 2.5, -0.04, 0.14, false, 0, 70, 110, 3.5, 0.3, 0.35, 0.23 },
    { 360, 520, 430, 0.011, 0.5, 1.1, 0.3, 2, 0, 0, true, 0.9, 90, 150, 4, 0.5, 0.5, 0.11 },
    { 300, 440, 190, 0.015, 0.17, 0.42, 0.3, 2.5, -0.1, -0.045, false, 0, 70, 110, 3.5, 0.3, 0.35, 0.06 },
    { 260, 380, 0, 0.0025, 0.14, 0.38, 0.2, 2, -0.05, 0.07, false, 0, 60, 95, 2.5, 1, 0, 0.04 },
};

constexpr int swarmKind = 4;
constexpr double swarmLeast = 4, swarmMost = 6;
constexpr double pi = 3.141592653589793;
constexpr int bodyCapacity = 8;

// Linear reading of one column of the flat track (four values a sample).
struct TrackReader
{
    // A reference, so the list must outlive the reader and stay unchanged while it is in use.
    const std::vector<double>& values;
    int n;
    double spacing;

    // Columns are time, x, z and heading. With a spacing of 0.5, t = 1.2 reads 0.4 of the way from
    // sample 2 to sample 3. Times past the end hold the last sample; t must not be negative, which
    // the callers see to.
    double at (double t, int column) const
    {
        const double x = smath::min (n - 1, t / spacing);
        const double lowD = std::floor (x);
        const int low = lowD > 0 ? static_cast<int> (lowD) : 0;
        const int high = std::min (n - 1, low + 1);
        const double a = values[static_cast<std::size_t> (4 * low + column)];
        const double b = values[static_cast<std::size_t> (4 * high + column)];
        return a + (b - a) * (x - lowD);
    }
};

// Takes over only the fields the traffic uses later; the track callback stays with the snapshot
// and is called only during a launch.
void copyShip (const KestrineCraft::Ship& from, CraftTraffic::ShipState& to)
{
    to.x = from.x;
    to.y = from.y;
    to.z = from.z;
    to.heading = from.heading;
    to.speed = from.speed;
    to.referenceAltitude = from.referenceAltitude;
    to.yawRate = from.yawRate;
    to.steerCommand = from.steerCommand;
    to.timeConstant = from.timeConstant;
}

// Each offset gives a separate draw from the one seed, so equal seeds rebuild equal bodies.
void makeBodies (CraftFlight& flight, int kind, double seed)
{
    auto rnd = [seed] (double offset) { return hashUnit (seed + offset); };
    flight.bodies.clear();
    auto fresh = [&flight] {
        CraftBody body;
        body.yaw = flight.heading;
        body.lastApproach = 1e9;
        return body;
    };
    if (kind == swarmKind)
    {
        // A draw of 0.3 gives 4.6, rounded to 5 bodies; the upper figure of 6 stays within the
        // reserved capacity.
        const int n = static_cast<int> (smath::round (swarmLeast + (swarmMost - swarmLeast) * rnd (248)));
        for (int j = 0; j < n; ++j)
        {
            CraftBody body = fresh();
            // Subtracting a half centres the spread on the flight's own position: a draw of 0.75
            // puts the body 0.06 along x.
            body.offset = { (rnd (100 + j) - 0.5) * 0.24, (rnd (200 + j) - 0.5) * 0.11, (rnd (300 + j) - 0.5) * 0.24 };
            body.size = 0.55 + 0.7 * rnd (400 + j);
            body.phase = rnd (500 + j);
            body.yawOffset = 6.283 * rnd (600 + j);
            flight.bodies.push_back (body);
        }
        return;
    }
    CraftBody body = fresh();
    body.size = 1;
    body.phase = rnd (279);
    flight.bodies.push_back (body);
}
} // namespace

CraftTraffic::CraftTraffic()
{
    for (int i = 0; i < craftKindCount; ++i)
    {
        nextLaunch[static_cast<std::size_t> (i)] = launchTable[i].firstLaunch;
        flights[static_cast<std::size_t> (i)].bodies.reserve (bodyCapacity);
    }
    // The candidate trades buffers with a flight at launch, so it needs the same capacity.
    candidate.bodies.reserve (bodyCapacity);
    track.reserve (4 * 721);
    shapes.reserve (64);
    visible.reserve (craftKindCount * bodyCapacity);
}

// The yaw rate decays exponentially from its present value to the commanded one. Each step takes
// the rate at its midpoint and moves along the heading halfway through the turn; height and speed
// stay fixed. From 0 toward 0.1 rad/s with a time constant of 0.7, the first 0.25 s turns about
// 0.004 rad.
void CraftTraffic::predictShipRoute (const ShipState& ship, ShipRoute& route)
{
    // A zero time constant would divide by zero below, so the default takes its place.
    const double tau = ship.timeConstant != 0 ? ship.timeConstant : 0.7;
    const double r0 = ship.yawRate, r1 = ship.steerCommand;
    const double step = ShipRoute::step;
    double x = ship.x, z = ship.z, h = ship.heading;
    route.count = ShipRoute::capacity;
    route.samples[0] = { x, ship.y, z, smath::sin (h), smath::cos (h) };
    for (int i = 0; i + 1 < ShipRoute::capacity; ++i)
    {
        const double delta = (smath::exp (-(i + 0.5) * step / tau) * (r0 - r1) + r1) * step;
        x += smath::sin (h + delta / 2) * ship.speed * step;
        z += smath::cos (h + delta / 2) * ship.speed * step;
        h += delta;
        route.samples[static_cast<std::size_t> (i + 1)] = { x, ship.y, z, smath::sin (h), smath::cos (h) };
    }
}

// Searches for a meeting point on the ship's predicted track and fills the flight only once one is
// found; on false the flight is untouched, though the counter has already moved on.
bool CraftTraffic::launchCraft (int i, const KestrineCraft::Ship& snapshot, CraftFlight& flight)
{
    const LaunchTuning& tune = launchTable[i];
    auto& counter = launchCounter[static_cast<std::size_t> (i)];
    const double seed = static_cast<double> (static_cast<std::int64_t> (i + 1) * 7919 + static_cast<std::int64_t> (counter) * 104729);
    ++counter;
    auto rnd = [seed] (double offset) { return hashUnit (seed + offset); };

    const double factor = rnd (31) < tune.wideChance ? tune.wideFactor : 1;
    double f = (tune.sideLeast + (tune.sideMost - tune.sideLeast) * rnd (93)) * factor;
    if (rnd (62) < 0.5)
        f = -f;
    int g = rnd (124) < 0.55 ? -1 : 1;
    if (g == 1 && tune.speed + 0.008 > ship.speed)
        g = -1; // a craft the ship would not overtake comes toward it

    track.clear();
    if (snapshot.track)
        snapshot.track (track);
    const int n = static_cast<int> (track.size() / 4);
    if (n <= 0)
        return false;
    // The first sample's time is 0, so the second sample's time is the spacing. A lone sample has
    // none and gets 0.5, with a horizon of zero.
    const TrackReader route { track, n, n >= 2 ? track[4] : 0.5 };
    if (! (route.spacing > 0))
        return false;
    const double horizon = (n - 1) * route.spacing;

    const double modeDraw = rnd (310);
    // In the second row the chances are 0.3 and 0.35, so a draw of 0.5 gives mode 2 and 0.7 gives
    // mode 3.
    const int mode = modeDraw < tune.alongChance ? 1 : (modeDraw < tune.alongChance + tune.obliqueChance ? 2 : 3);
    const double meet = tune.meetLeast + (tune.meetMost - tune.meetLeast) * rnd (155);
    const double earliest = 0.6 * tune.meetLeast;
    // Keeps at least 12 s of track beyond the meeting; a track too short for that leaves no time
    // to try and the launch fails.
    const double latest = smath::min (1.5 * tune.meetMost, horizon - 12);

    // The angle whose sine is half the side distance over the distance flown, at most 0.35 rad,
    // then scaled by a draw. A side of 0.4 km and 1.5 km flown give about 0.134 before scaling.
    // The inner limits avoid a zero divisor and keep asin in its domain.
    auto approachAngle = [&] (double t) {
        const double d = t * tune.speed;
        return smath::sign (f) * smath::min (smath::asin (smath::min (std::fabs (f) * 0.5 / smath::max (d, 0.001), 1)), 0.35)
               * rnd (186);
    };

    for (int k = 0; k < 80; ++k)
    {
        // Tries the drawn time first, then 5 s earlier, 5 s later, 10 s earlier and so on outward.
        const int steps = (k + 1) / 2;
        const double P = meet + (k % 2 == 1 ? -steps : steps) * 5.0;
        if (! (P >= earliest && P <= latest))
            continue;
        const double R = route.at (P, 3);
        if (std::fabs (route.at (smath::min (P + 10, horizon), 3) - route.at (smath::max (P - 20, 0), 3)) > 0.35)
            continue; // the route turns here

        const double W = tune.fixedAltitude ? tune.altitudeFixed + ship.referenceAltitude
                                            : ship.y + tune.altitudeLeast + (tune.altitudeMost - tune.altitudeLeast) * rnd (217);
        double X = route.at (P, 1), Z = route.at (P, 2);
        double Q, heading;
        if (mode == 3)
        {
            const double ss = rnd (341) < 0.5 ? -1 : 1;
            // The craft crosses the route before the ship gets there: in the second row by 0.38 /
            // 0.024, or about 15.8 s.
            Q = P - (tune.crossing + 0.15) / tune.speed;
            if (Q < 15)
                continue;
            heading = R + ss * pi / 2;
        }
        else
        {
            Q = P;
            // Moves the meeting point sideways, square to the route: at heading 0, which runs
            // along z, a positive distance adds to x.
            X += smath::cos (R) * f;
            Z -= smath::sin (R) * f;
            if (mode == 2)
            {
                const double s = f >= 0 ? 1 : -1;
                heading = R + pi - s * (0.5 + 0.3 * rnd (372));
            }
            else
            {
                const double a = approachAngle (Q);
                heading = g == 1 ? R + a : R + pi - a;
            }
        }
        // Steps back along the heading to where the craft would be now; at 0.014 km/s and 200 s
        // that is 2.8 km. Starts too close to the ship are passed over.
        const double startX = X - tune.speed * Q * smath::sin (heading);
        const double startZ = Z - tune.speed * Q * smath::cos (heading);
        if (! (smath::hypot (startX - ship.x, startZ - ship.z) >= tune.launchDistance))
            continue;
        if (mode == 1 && g == 1 && ship.speed - tune.speed <= 0.006)
            continue;

        flight.kind = i;
        flight.launchTime = clock;
        flight.passTime = clock + Q;
        // The reference is where the craft will be at the pass time, not where it starts.
        flight.reference = { X, W, Z };
        flight.heading = heading;
        flight.speed = tune.speed;
        flight.fade = 0;
        flight.leaving = false;
        makeBodies (flight, i, seed);
        return true;
    }
    return false;
}

void CraftTraffic::craftUpdate (double dt, const KestrineCraft::Ship& snapshot)
{
    // The ship state and the clock must be current before the loop, since a launch reads both.
    copyShip (snapshot, ship);
    clock += dt;
    bool routeReady = false;
    const double sh = smath::sin (ship.heading), ch = smath::cos (ship.heading);

    for (int i = 0; i < craftKindCount; ++i)
    {
        const auto ui = static_cast<std::size_t> (i);
        if (! hasFlight[ui])
        {
            if (! (clock >= nextLaunch[ui]))
                continue;
            if (! launchCraft (i, snapshot, candidate))
            {
                // Takes back the count so that the retry makes the same draws, now against a later
                // clock and a fresh track.
                --launchCounter[ui];
                nextLaunch[ui] = clock + 15;
                continue;
            }
            bool crowded = false;
            // Two kinds may not pass the ship within 60 s of each other; the newcomer gives way
            // and tries again later.
            for (int j = 0; j < craftKindCount; ++j)
                if (j != i && hasFlight[static_cast<std::size_t> (j)]
                    && std::fabs (flights[static_cast<std::size_t> (j)].passTime - candidate.passTime) < 60)
                    crowded = true;
            if (crowded)
            {
                --launchCounter[ui];
                nextLaunch[ui] = clock + 20;
                continue;
            }
            // Swapping hands over the body buffers without copying and leaves the old ones for the
            // next candidate.
            std::swap (flights[ui], candidate);
            hasFlight[ui] = true;
            ++launches;
        }

        CraftFlight& flight = flights[ui];
        if (! flight.leaving && ! flight.bodies.empty())
        {
            // The first body stands for the whole flight when deciding whether it has gone by.
            const CraftPose pose = bodyPose (flight, flight.bodies[0], clock);
            const double dx = pose.position.x - ship.x, dy = pose.position.y - ship.y, dz = pose.position.z - ship.z;
            // The offset projected on the ship's heading, negative once the craft is behind.
            const double ahead = dx * sh + dz * ch;
            const bool past = clock > flight.passTime;
            if ((past && (ahead < -2.5 || smath::hypot (dx, dy, dz) > 16)) || clock - flight.passTime > 420)
                flight.leaving = true;
        }
        else if (! flight.leaving && clock - flight.passTime > 420)
        {
            flight.leaving = true;
        }

        // A full fade takes 4 s either way, and the flight keeps its slot until it has faded out
        // completely.
        if (flight.leaving)
            flight.fade -= 0.25 * dt;
        else
            flight.fade = smath::min (flight.fade + 0.25 * dt, 1);

        if (flight.leaving && flight.fade <= 0)
        {
            hasFlight[ui] = false;
            const LaunchTuning& tune = launchTable[i];
            // The rest starts when the fade ends: in the first row a draw of 0.5 gives 510 s.
            nextLaunch[ui] = clock + tune.restLeast
                             + (tune.restMost - tune.restLeast) * hashUnit (i + static_cast<double> (launchCounter[ui]) * 977);
            continue;
        }
        if (! (dt > 0))
            continue;
        const CraftSlot& slot = slots[ui];
        if (! slot.loaded || slot.hards.empty())
            continue; // flies its straight line
        // The route is the same for every kind, so it is predicted once per update, and only if
        // some flight steers.
        if (! routeReady)
        {
            predictShipRoute (ship, route);
            routeReady = true;
        }
        SteerContext context { slot, clock, ship.steerCommand, launchCounter[ui], shapes, &steerCounts };
        for (std::size_t b = 0; b < flight.bodies.size(); ++b)
            steerBody (flight, flight.bodies[b], static_cast<int> (b), route, dt, context);
    }
}

const std::vector<CraftInstance>& CraftTraffic::visibleCraft()
{
    visible.clear();
    for (int i = 0; i < craftKindCount; ++i)
    {
        const auto ui = static_cast<std::size_t> (i);
        // A flight whose model is not loaded still runs its course but is not drawn.
        if (! hasFlight[ui] || ! slots[ui].loaded)
            continue;
        const CraftFlight& flight = flights[ui];
        for (const auto& body : flight.bodies)
        {
            const CraftPose pose = bodyPose (flight, body, clock);
            CraftInstance instance;
            instance.kind = i;
            instance.position = pose.position;
            instance.rotation = pose.rotation;
            instance.size = pose.size;
            instance.phase = pose.phase;
            instance.jet = pose.jet;
            instance.fade = smath::max (flight.fade, 0);
            instance.distance = smath::hypot (pose.position.x - ship.x, pose.position.y - ship.y, pose.position.z - ship.z);
            visible.push_back (instance);
        }
    }
    // Farthest first; a stable insertion sort (the list is a handful long and must not allocate).
    for (std::size_t a = 1; a < visible.size(); ++a)
    {
        const CraftInstance item = visible[a];
        std::size_t b = a;
        // The strict comparison leaves equal distances in kind and body order: 3, 5, 4 becomes 5,
        // 4, 3.
        while (b > 0 && visible[b - 1].distance < item.distance)
        {
            visible[b] = visible[b - 1];
            --b;
        }
        visible[b] = item;
    }
    return visible;
}
} // namespace scene
