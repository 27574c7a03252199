/*
 * Simulates the flight along an endless winding route, with its storms, lightning, plumes and
 * stations. The route is a heading formula summed into a table of points that grows on demand, and
 * its parameter counts seconds at cruise speed. Each advance eases the weather, lets the autopilot
 * and stick turn the ship, moves it, and only then updates the route parameter and what hangs on
 * it: the route window, the corridor map, the weather around the ship and the nearest station.
 * Stations, plumes and bolt shapes come from hashes or seeded draws, so equal inputs give equal
 * scenes.
 */
#include "scene/KestrineWorld.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double stationSpacing = 647.0588235294117; // 22 km in cruise-seconds

std::uint32_t byteOf (std::uint32_t v, int i) { return (v >> (8 * i)) & 0xffu; }

struct Point
{
    double x, y, z;
};

// Xorshift step scaled to 0 up to but not including 1. A state of 0 would stay 0 for good, so a
// seed must not be 0.
double drawOf (std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 4294967296.0;
}

// Every pair (a, b) becomes a, m, b per round, m displaced by the length times roughness.
int displaceMidpoints (Point* points, int count, int rounds, double roughness, std::uint32_t& state)
{
    // Each round turns n points into 2n - 1, so 2 points reach 17 after four rounds. The caller's
    // array needs room for the result as well.
    Point next[17];
    for (int round = 0; round < rounds; ++round)
    {
        int n = 0;
        for (int i = 0; i + 1 < count; ++i)
        {
            const Point a = points[i], b = points[i + 1];
            // The shift scales with the length of the pair, so later rounds add ever finer detail.
            // Vertically it is at most 0.4 of the sideways limit.
            const double len = smath::hypot (b.x - a.x, b.y - a.y, b.z - a.z);
            // The order of the draws is part of the shape: changing it changes every bolt grown
            // from a given seed.
            const double rx = drawOf (state);
            const double ry = drawOf (state);
            const double rz = drawOf (state);
            next[n++] = a;
            next[n++] = { (a.x + b.x) / 2 + len * roughness * (2 * rx - 1), (a.y + b.y) / 2 + len * roughness * (0.8 * ry - 0.4),
                          (a.z + b.z) / 2 + len * roughness * (2 * rz - 1) };
        }
        // The loop writes just the first point of each pair, so the end point is added here. Both
        // ends keep their place through all rounds.
        next[n++] = points[count - 1];
        std::copy (next, next + n, points);
        count = n;
    }
    return count;
}
} // namespace

// One full turn every 1200 s with two slower and faster swings on top. At 0 it gives 0.55, the
// heading the constructor starts from.
double routeHeading (double s)
{
    return 0.55 + twoPi * s / 1200 + 0.55 * smath::sin (twoPi * s / 420) + 0.22 * smath::sin (twoPi * s / 150 + pi);
}

// Exact derivative of routeHeading, so a change to one needs the same change in the other; the
// autopilot adds it as the turn the route itself asks for.
double routeTurnRate (double s)
{
    return twoPi / 1200 + 0.55 * (twoPi / 420) * smath::cos (twoPi * s / 420) + 0.22 * (twoPi / 150) * smath::cos (twoPi * s / 150 + pi);
}

// Every step can be undone, so different inputs give different hashes. Zero stays zero.
std::uint32_t mixHash (std::uint32_t n)
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    return n;
}

// Fills 32 vertices: the trunk in 0..16, then three branches of five. The fourth component is
// brightness, 0 at the trunk's top and falling along each branch. Equal seeds and ends give equal
// bolts.
void boltChannel (std::uint32_t seed, const double top[3], const double bottom[3], BoltVertices& out)
{
    // Zero would lock the generator, so it is replaced by 1.
    std::uint32_t state = seed == 0 ? 1 : seed;
    Point trunk[17] = { { top[0], top[1], top[2] }, { bottom[0], bottom[1], bottom[2] } };
    displaceMidpoints (trunk, 2, 4, 0.3, state);
    for (int i = 0; i < 17; ++i)
        out[static_cast<std::size_t> (i)] = { static_cast<float> (trunk[i].x), static_cast<float> (trunk[i].y),
                                              static_cast<float> (trunk[i].z), i == 0 ? 0.0f : 1.0f };
    constexpr float branchBrightness[5] = { 0, 0.52f, 0.44f, 0.36f, 0.28f };
    for (int b = 0; b < 3; ++b)
    {
        // The draw is below 1, so branches leave the trunk at points 3 to 11, clear of both ends.
        const Point start = trunk[3 + static_cast<int> (std::floor (9 * drawOf (state)))];
        const double angle = twoPi * drawOf (state);
        const double length = (0.25 + 0.2 * drawOf (state)) * std::fabs (bottom[1] - top[1]);
        const double drop = (0.5 + 0.3 * drawOf (state)) * length;
        // The branch reaches 0.7 of its length sideways in a random direction and drops 0.5 to 0.8
        // of it. Two rounds make the five points read below.
        Point branch[17] = { start, { start.x + 0.7 * length * smath::cos (angle), start.y - drop, start.z + 0.7 * length * smath::sin (angle) } };
        displaceMidpoints (branch, 2, 2, 0.32, state);
        for (int j = 0; j < 5; ++j)
            out[static_cast<std::size_t> (17 + 5 * b + j)] = { static_cast<float> (branch[j].x), static_cast<float> (branch[j].y),
                                                               static_cast<float> (branch[j].z), branchBrightness[j] };
    }
}

KestrineWorld::KestrineWorld (bool stormOn, const double* sunVector)
{
    corridorMap.assign (corridorSize * corridorSize, 0);
    corridorDistances.assign (corridorSize * corridorSize, 0.0);
    routeTable.reserve (2 * 65536);
    // The table is flat pairs of x and z, one pair per whole second. This first pair is the
    // origin, which routePoint extends from, so it must be there before any lookup.
    routeTable.push_back (0);
    routeTable.push_back (0);
    routeSin = smath::sin (0.55);
    routeCos = smath::cos (0.55);
    if (sunVector != nullptr)
        std::copy (sunVector, sunVector + 3, sun);
    effectLevel.fill (1.0f);
    effectTarget.fill (1.0f);
    storm = stormOn ? 1 : 0;
    stormEased = stormMid = stormOn ? 1 : 0;
    climbKm = climbMid = 3.0 * storm;
    refreshRouteWindow();
    nearestStation();
}

void KestrineWorld::routePoint (double at, double& px, double& pz)
{
    // Before the start the route is a straight line along its first heading, so a negative
    // parameter gives a point behind the origin.
    if (! (at > 0) || ! std::isfinite (at))
    {
        const double v = std::isfinite (at) ? at : 0; // NaN (and a runaway infinity) as 0
        px = cruiseSpeed * v * smath::sin (routeHeading (0));
        pz = cruiseSpeed * v * smath::cos (routeHeading (0));
        return;
    }
    const double nd = std::floor (at);
    const auto n = static_cast<std::size_t> (nd);
    // Extends the table up to entry n + 1, one second at a time, using the heading at the middle
    // of each second. A parameter of 2.5 needs entries 0 to 3, and a far jump pays for all the
    // seconds between.
    while (routeTable.size() / 2 <= n + 1)
    {
        const std::size_t m = routeTable.size() / 2 - 1;
        const double h = routeHeading (static_cast<double> (m) + 0.5);
        const double nx = routeTable[2 * m] + cruiseSpeed * smath::sin (h);
        const double nz = routeTable[2 * m + 1] + cruiseSpeed * smath::cos (h);
        routeTable.push_back (nx);
        routeTable.push_back (nz);
    }
    const double f = at - nd;
    // The heading at the middle of the partial step makes the result meet the next table entry as
    // f nears 1, so there is no jump at whole seconds.
    const double h = routeHeading (nd + f / 2);
    px = routeTable[2 * n] + cruiseSpeed * f * smath::sin (h);
    pz = routeTable[2 * n + 1] + cruiseSpeed * f * smath::cos (h);
}

double KestrineWorld::advanceRouteParam (double at, double sx, double sz, double h, double dt)
{
    const double theta = routeHeading (at);
    double px, pz;
    routePoint (at, px, pz);
    // The first term is the progress made by flying at an angle to the route. The second pulls the
    // parameter towards the ship's true place along it at half the gap per second: a ship one
    // cruise-second ahead adds dt / 2. This also takes up any difference between actual and cruise
    // speed.
    return at + dt * smath::cos (h - theta)
           + ((sz - pz) * smath::cos (theta) + (sx - px) * smath::sin (theta)) * (dt / 2) / cruiseSpeed;
}

double KestrineWorld::autopilot (double time, double sx, double sz, double h, double at)
{
    const double wobble = 0.009 * smath::sin (0.047 * time + 1.3) + 0.014 * smath::sin (0.11 * time);
    const double theta = routeHeading (at);
    double px, pz;
    routePoint (at, px, pz);
    // Distance to the side of the route, positive on its right when heading is measured from +z to
    // +x. It bends the wanted heading back by 0.35 rad per km, at most 0.5.
    const double lateral = smath::clamp (0.35 * ((sx - px) * smath::cos (theta) - (sz - pz) * smath::sin (theta)), -0.5, 0.5);
    double error = theta - lateral - h;
    // Wraps the error into -pi..pi, so the ship does not unwind the full turns the route heading
    // gathers.
    error -= twoPi * std::floor (error / twoPi + 0.5);
    // Errors below -2 turn the other way round: -2.5 becomes about 3.78. A ship facing nearly
    // backwards thus keeps one turning direction instead of flipping at pi.
    if (error < -2)
        error += twoPi;
    // The correction is held to 0.06 rad/s, which it reaches at an error of 0.5.
    return wobble + routeTurnRate (at) + smath::clamp (0.12 * error, -0.06, 0.06);
}

void KestrineWorld::refreshRouteWindow()
{
    const double a = s / 40;
    const double b = std::floor (a);
    const double f = a - b;
    for (int i = 0; i < windowSegments; ++i)
    {
        double x0, z0, x1, z1;
        // The knots lie 40 s apart and the ship's parameter falls in segment 2, so two segments
        // trail behind it.
        routePoint ((b - 2 + i) * 40, x0, z0);
        routePoint ((b - 1 + i) * 40, x1, z1);
        const float fx = static_cast<float> (x0), fz = static_cast<float> (z0);
        const float dx = static_cast<float> (x1 - x0), dz = static_cast<float> (z1 - z0);
        routeSegments[static_cast<std::size_t> (i)] = { fx, fz, dx, dz };
        // One over the squared length, ready for the projection in buildCorridorMap. The floor
        // keeps a zero-length segment from dividing by zero.
        routeInverseLengths[static_cast<std::size_t> (i)] = static_cast<float> (1 / smath::max (1e-9, static_cast<double> (dx) * dx + static_cast<double> (dz) * dz));
    }
    // As the ship crosses a segment, the first fade rises smoothly from 0 to 3 while the last
    // falls from 3 to 0; halfway both are 1.5. Added to the distances, they let the window's end
    // segments recede and approach instead of popping when it shifts.
    startFade = 3 * (3 - 2 * f) * f * f;
    endFade = 3 * (1 - (3 - 2 * f) * f * f);
    routePoint (s, routePointX, routePointZ);
    const double theta = routeHeading (s);
    routeSin = smath::sin (theta);
    routeCos = smath::cos (theta);
    // The map is rebuilt when the half-second count changes, not every frame. It reads the
    // segments and fades, so they must be set first.
    const double epoch = std::floor (2 * t);
    if (std::isfinite (epoch) && static_cast<std::int64_t> (epoch) != corridorEpoch)
    {
        corridorEpoch = static_cast<std::int64_t> (epoch);
        buildCorridorMap();
    }
}

void KestrineWorld::buildCorridorMap()
{
    // The origin moves in steps of 2.56, so the cells keep their places in the world while the
    // ship moves within a step. For x = 3 it is 2.56 - 20.48 = -17.92.
    const double ox = 2.56 * smath::round (x / 2.56) - 20.48;
    const double oz = 2.56 * smath::round (z / 2.56) - 20.48;
    corridorX = ox;
    corridorZ = oz;
    // Four is the farthest distance the map can tell and encodes to 255, so cells no segment
    // reaches read as far away.
    std::fill (corridorDistances.begin(), corridorDistances.end(), 4.0);
    auto cellRange = [] (double low, double high, double origin, int& first, int& last) {
        // The half cell is there because distances are taken at cell centres. Clamping comes
        // before the cast, so a segment far off the map cannot overflow the int; it shrinks to
        // border cells, which the distance test still judges correctly.
        first = static_cast<int> (std::clamp (std::floor ((low - origin) / corridorCell - 0.5), 0.0, 127.0));
        last = static_cast<int> (std::clamp (std::ceil ((high - origin) / corridorCell - 0.5), 0.0, 127.0));
    };
    for (int i = 0; i < windowSegments; ++i)
    {
        const double d = i == 0 ? startFade : (i == windowSegments - 1 ? endFade : 0);
        if (! (d < 4))
            continue;
        // Beyond this reach the distance plus fade could not go below 4, so those cells need no
        // visit.
        const double r = 4 - d;
        const auto& seg = routeSegments[static_cast<std::size_t> (i)];
        const double x0 = seg[0], z0 = seg[1], dx = seg[2], dz = seg[3];
        const double inverse = routeInverseLengths[static_cast<std::size_t> (i)];
        int c0, c1, r0, r1;
        cellRange (std::min (x0, x0 + dx) - r, std::max (x0, x0 + dx) + r, ox, c0, c1);
        cellRange (std::min (z0, z0 + dz) - r, std::max (z0, z0 + dz) + r, oz, r0, r1);
        for (int row = r0; row <= r1; ++row)
        {
            const double cz = oz + (row + 0.5) * corridorCell;
            for (int col = c0; col <= c1; ++col)
            {
                const double cx = ox + (col + 0.5) * corridorCell;
                // Projects the cell centre on the segment and clamps to its ends, so u = 0 is the
                // start and u = 1 the end.
                const double u = smath::clamp (((cx - x0) * dx + (cz - z0) * dz) * inverse, 0, 1);
                const double distance = smath::hypot (cx - x0 - u * dx, cz - z0 - u * dz) + d;
                double& cell = corridorDistances[static_cast<std::size_t> (row * corridorSize + col)];
                if (distance < cell)
                    cell = distance;
            }
        }
    }
    // Scales 0..4 to 0..255: a distance of 1 is 63.75 and is stored as 64.
    for (std::size_t i = 0; i < corridorDistances.size(); ++i)
        corridorMap[i] = static_cast<std::uint8_t> (smath::clamp (smath::round (corridorDistances[i] * 0.25 * 255), 0, 255));
}

// Stations lie 22 km apart along the route, each shifted by 6 to 14 km. Neighbours are therefore
// at least 14 km apart and the parameter grows with k, which the search in nearestStation relies
// on.
double KestrineWorld::stationParam (int k)
{
    const std::uint32_t h = mixHash (static_cast<std::uint32_t> (k + 1000));
    return (8.0 * byteOf (h, 1) / 255 + 22.0 * k + 6) / cruiseSpeed;
}

std::array<double, 3> KestrineWorld::stationAt (int k)
{
    // A placement costs up to eight rounds of route lookups, so it is kept by number and worked
    // out once.
    const auto cached = stationCache.find (k);
    if (cached != stationCache.end())
        return cached->second;
    const std::uint32_t h = mixHash (static_cast<std::uint32_t> (k + 1000));
    const double D = stationParam (k);
    double px, pz;
    routePoint (D, px, pz);
    const double theta = routeHeading (D);
    // Even stations start on one side and odd ones on the other, 3.2 to 5 km from the route.
    double side = k % 2 != 0 ? 1 : -1;
    double offset = 3.2 + 1.8 * byteOf (h, 0) / 255;
    double cx = 0, cz = 0;
    for (int attempt = 1; attempt <= 8; ++attempt)
    {
        cx = px + side * offset * smath::cos (theta);
        cz = pz - side * offset * smath::sin (theta);
        bool clear = true;
        // The route can curl back, so the candidate is checked against 700 s of it both ways, in
        // steps of 10 s. A point nearer than 2.5 km rules it out.
        for (int j = 0; j <= 140 && clear; ++j)
        {
            double ox, oz;
            routePoint (D - 700 + 10.0 * j, ox, oz);
            if (smath::hypot (ox - cx, oz - cz) < 2.5)
                clear = false;
        }
        if (clear || attempt == 8)
            break; // after the eighth failure the last candidate stands
        // Failures in turn switch the side and add 1 km. Starting on side 1 at 4 km, the tries run
        // 4, -4, -5, 5, 6, -6, -7, 7.
        if (attempt % 2 == 1)
            side = -side;
        else
            offset += 1;
    }
    const std::array<double, 3> placed { cx, 0.25 + 0.3 * byteOf (h, 2) / 255, cz };
    stationCache.emplace (k, placed);
    return placed;
}

void KestrineWorld::nearestStation()
{
    const double at = std::isfinite (s) ? s : 0;
    // The largest shift is 14 km, so starting one station back is sure to begin at or behind the
    // ship. The loop then stops with station c behind and c + 1 ahead.
    int c = static_cast<int> (std::floor (at / stationSpacing)) - 1;
    while (at >= stationParam (c + 1))
        ++c;
    const double m = (stationParam (c) + stationParam (c + 1)) / 2;
    const auto placed = stationAt (at >= m ? c + 1 : c);
    std::copy (placed.begin(), placed.end(), station);
    // The station swaps at the midpoint between two, where the alpha is 0, so the change is not
    // seen. It reaches 1 at 2.5 km from there and is 0.5 at 1.25 km.
    const double v = smath::clamp (std::fabs (at - m) * cruiseSpeed / 2.5, 0, 1);
    stationAlpha = (3 - 2 * v) * v * v;
}

double KestrineWorld::nextStormDraw() { return drawOf (stormGenerator); }

// Strikes within 0.9 rad of the heading, 0.9 to 3.1 km off plus 1.5 km for each km climbed. Its
// randomness comes from the bolt count and not from the storm's generator, so strikes made on
// demand leave the storm's draw sequence as it was.
void KestrineWorld::strikeBoltA()
{
    const std::int32_t n = boltCount;
    boltCount = n + 1;
    const std::uint32_t v = mixHash (static_cast<std::uint32_t> (n) * 7919u + 7936u);
    const double bearing = heading + 0.9 * (2.0 * byteOf (v, 0) / 255 - 1);
    const double distance = 0.9 + 2.2 * byteOf (v, 1) / 255 + 1.5 * climbKm;
    flashA.x = x + smath::sin (bearing) * distance;
    flashA.y = -1.95 + 0.6 * byteOf (v, 2) / 255;
    flashA.z = z + smath::cos (bearing) * distance;
    flashA.strength = 1;
    flashA.glow = 1;
    // The top is shifted sideways by up to 0.4 and stands at 0.9 in calm weather, rising to 2.4 in
    // full storm.
    const double top[3] = { flashA.x + 0.8 * (((v >> 24) & 0xfu) / 15.0 - 0.5), smath::min (3.25 - 0.8 * stormEased, 0.9 + 1.5 * stormEased),
                            flashA.z };
    const double bottom[3] = { flashA.x, flashA.y, flashA.z };
    boltChannel ((static_cast<std::uint32_t> (n) + 1u) * 104729u + 2119891978u, top, bottom, boltA);
    boltAgeA = 0;
    // A strike may come before the frame's weather step, which would age the bolt at once; the
    // flag makes that step reset the age.
    boltAFresh = true;
}

void KestrineWorld::strikeBoltB()
{
    // All seven draws are taken first, in separate statements, so their order is fixed and each
    // strike moves the generator on by the same amount.
    const double r1 = nextStormDraw(), r2 = nextStormDraw(), r3 = nextStormDraw(), r4 = nextStormDraw();
    const double r5 = nextStormDraw(), r6 = nextStormDraw(), r7 = nextStormDraw();
    // The next storm bolt follows 1.2 to 4.5 s later.
    stormBoltTimer = 1.2 + 3.3 * r1;
    const double bearing = heading - 1.2 + 2.4 * r2;
    const double distance = 1 + 3.5 * r3 + 4.0 / 3.0 * climbKm;
    flashB.x = x + smath::sin (bearing) * distance;
    flashB.y = -1.9 + 1.3 * r4;
    flashB.z = z + smath::cos (bearing) * distance;
    flashB.strength = (0.7 + 0.6 * r5) * stormEased;
    flashB.glow = 0.5 * stormEased;
    const std::int32_t n = boltCount;
    boltCount = n + 1;
    const double top[3] = { flashB.x - 0.6 + 1.2 * r6, 3.25 - 0.8 * stormEased, flashB.z - 0.6 + 1.2 * r7 };
    const double bottom[3] = { flashB.x, flashB.y, flashB.z };
    boltChannel (static_cast<std::uint32_t> (n) * 7919u + 2119895801u, top, bottom, boltB);
    boltAgeB = 0;
}

void KestrineWorld::weatherStep (double dt)
{
    lowWind[0] += 0.009 * dt;
    lowWind[2] += 0.003 * dt;
    highWind[0] += 0.028 * dt;
    highWind[2] += -0.004 * dt;

    // The fading runs before strikeBoltB can be called below, so a new storm flash starts the
    // frame at its full strength.
    flashA.strength *= smath::exp (-4 * dt);
    flashA.glow *= smath::exp (-dt / 1.5);
    flashB.strength *= smath::exp (-dt / 0.18);
    flashB.glow *= smath::exp (-dt / 0.12);

    boltAgeA += dt;
    boltAgeB += dt;
    if (boltAFresh)
    {
        boltAgeA = 0; // a bolt struck this frame is drawn at age 0
        boltAFresh = false;
    }

    if (stormEased > 0.3)
    {
        stormBoltTimer -= dt;
        if (stormBoltTimer <= 0)
            strikeBoltB();
    }
    else
    {
        // While calm the timer is held to at most 1, so the first bolt comes within about a second
        // of the storm passing 0.3.
        stormBoltTimer = smath::min (stormBoltTimer, 1);
    }

    // One plume in every 360 s period, 14..19 km off the ship.
    const double qd = std::floor ((t - 40) / 360);
    // A negative age means there is no plume, and the range test guards the cast to a 32-bit
    // number.
    plume.age = -1;
    if (qd >= 0 && qd < 2147483647.0)
    {
        const auto q = static_cast<std::int32_t> (qd);
        const std::uint32_t v = mixHash (99u + static_cast<std::uint32_t> (q) * 0x9E3779B1u);
        const double start = 40 + 360.0 * q + 40.0 * byteOf (v, 0) / 255;
        // The place is chosen once per period, from the ship's pose when the start time is
        // reached, and stays fixed while the ship flies on. Starts fall 0 to 40 s into the period.
        if (t >= start && q != plume.current)
        {
            plume.current = q;
            // The bearing is 0.16 to 0.52 rad off the heading, on alternating sides from one
            // period to the next.
            const double bearing = heading + (0.16 + 0.36 * ((v >> 9) & 0xffu) / 255) * (q % 2 != 0 ? 1 : -1);
            const double distance = 14 + 5.0 * ((v >> 17) & 0xffu) / 255;
            plume.baseX = x + smath::sin (bearing) * distance;
            plume.baseZ = z + smath::cos (bearing) * distance;
        }
        if (q == plume.current)
            plume.age = t - start;
    }
    if (plume.age >= 0 && plume.age < 130)
    {
        const double age = plume.age;
        // The top climbs from -1.5 towards 2.8, quickly at first.
        plume.top = 4.3 * (1 - smath::exp (-age / 11)) - 1.5;
        // Fades in over 2.5 s and out over the last 40 s: 0.5 at age 110. A start leaves at least
        // 320 s of its period, so the 130 s always fit.
        plume.strength = smath::min ((130 - age) / 40, 1) * smath::min (age / 2.5, 1);
        plume.driftX = -0.0252 * age;
        plume.driftZ = 0.0036 * age;
    }
    else
    {
        plume.strength = 0;
    }
}

void KestrineWorld::advance (double dt)
{
    // Written this way round, the test turns away NaN as well as zero and negative steps, and the
    // division by dt below depends on it.
    if (! (dt > 0))
        return;
    t += dt;

    const double ks = 1 - smath::exp (-2 * dt);
    // Two lags in a row make the storm start gently as well as end gently. The exponential form
    // keeps the easing nearly independent of the frame rate.
    stormMid += (storm - stormMid) * ks;
    stormEased += (stormMid - stormEased) * ks;

    const double kc = 1 - smath::exp (-dt / 5);
    climbMid += (3.0 * storm - climbMid) * kc;
    const double climbed = climbKm + (climbMid - climbKm) * kc;
    // Taken from the height actually gained, so the pitch and the climb reading agree with
    // climbKm.
    climbRate = (climbed - climbKm) / dt;
    climbKm = climbed;

    const double ke = 1 - smath::exp (-4 * dt);
    for (int i = 0; i < effectCount; ++i)
    {
        auto& level = effectLevel[static_cast<std::size_t> (i)];
        level = static_cast<float> (level + (effectTarget[static_cast<std::size_t> (i)] - level) * ke);
    }

    autopilotRate = autopilot (t, x, z, heading, s);
    // Full stick adds 0.26 rad/s to the autopilot, which is never switched off; the yaw rate
    // follows with a lag of 0.7 s.
    steerCommand = autopilotRate + 0.26 * steer;
    yawRate += (1 - smath::exp (-dt / 0.7)) * (steerCommand - yawRate);
    heading += dt * yawRate;
    // The bank leans against the yaw rate's sign and meets its limit at about 0.25 rad/s.
    bank += (1 - smath::exp (-dt / 0.9)) * (smath::clamp (-1.3 * yawRate, -0.32, 0.32) - bank);
    pitchTerm = 0.008 * smath::sin (0.23 * t)
                + (0.0025 * smath::sin (9.1 * t + 0.4) + 0.0035 * smath::sin (5.7 * t) + 0.008 * smath::sin (1.9 * t + 2)) * stormEased
                + smath::clamp (0.12 * climbRate, -0.035, 0.035);
    yawJitter = (0.0018 * smath::sin (7.3 * t + 1.1) + 0.0012 * smath::sin (13.7 * t)) * stormEased;
    x += smath::sin (heading) * speed * dt;
    z += smath::cos (heading) * speed * dt;
    // The parameter is corrected against the new position, and the calls after it read the new
    // values, so this order matters.
    s = advanceRouteParam (s, x, z, heading, dt);
    refreshRouteWindow();
    weatherStep (dt);
    nearestStation();
}

// Flies copies of the ship's state ahead under the autopilot alone, without the stick. Each sample
// is four numbers: time from now, x, z and heading, the first being the present pose. A horizon of
// 360 with a step of 0.5 gives 721 samples. The flight state is untouched, though the route table
// may grow; a bad step or horizon leaves the list empty.
void KestrineWorld::predictTrack (double horizon, double step, std::vector<double>& out)
{
    out.clear();
    if (! (step > 0) || ! (horizon >= 0))
        return;
    const int n = static_cast<int> (std::ceil (horizon / step));
    double tt = t, px = x, pz = z, h = heading, rate = yawRate, at = s;
    const double follow = 1 - smath::exp (-step / 0.7);
    for (int i = 0; i <= n; ++i)
    {
        out.push_back (i * step);
        out.push_back (px);
        out.push_back (pz);
        out.push_back (h);
        const double command = autopilot (tt, px, pz, h, at);
        rate += follow * (command - rate);
        // The step is far longer than a frame, so the position moves along the heading at the
        // middle of the step, which follows a curve more closely than either end would.
        const double mid = h + rate * step / 2;
        px += smath::sin (mid) * speed * step;
        pz += smath::cos (mid) * speed * step;
        h += rate * step;
        at = advanceRouteParam (at, px, pz, h, step);
        tt += step;
    }
}
} // namespace scene
