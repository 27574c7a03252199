#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// The flight and weather state of the scene: our ship flying itself along an endless winding
// route past aerostat stations, the corridor map round the route, the wind drift, lightning
// and the volcanic plume. Kilometres, seconds, radians; y up; a heading h points along
// (sin h, 0, cos h).
namespace scene
{
// The route's heading and turn rate at the route parameter s (cruise-seconds).
double routeHeading (double s);
double routeTurnRate (double s);
// The scene's 32-bit integer mixer.
std::uint32_t mixHash (std::uint32_t n);

struct Flash
{
    double x = 0, y = 0, z = 0, strength = 0, glow = 0; // glow: A's afterglow, B's glow
};

using BoltVertices = std::array<std::array<float, 4>, 32>; // x, y, z, brightness (0 starts a strip)

struct KestrineWorld
{
    static constexpr double cruiseSpeed = 0.034; // km/s
    static constexpr int corridorSize = 128;
    static constexpr double corridorCell = 0.32; // km
    static constexpr int windowSegments = 15;
    static constexpr int effectCount = 7; // glory, rays, billows, mammatus, streaks, plume, bolt

    double t = 0;
    double x = 0, z = 0;
    double heading = 0.55;
    double yawRate = 0, bank = 0;
    double pitchTerm = 0, yawJitter = 0;
    std::int32_t storm = 0;
    double stormEased = 0, stormMid = 0;
    double speed = cruiseSpeed;
    double steer = 0;
    double climbKm = 0, climbMid = 0, climbRate = 0;
    std::int32_t shipMarker = 1;
    double steerCommand = 0;
    double s = 0; // route parameter
    double autopilotRate = 0;
    double lowWind[3] = {}, highWind[3] = {};
    Flash flashA, flashB;
    BoltVertices boltA {}, boltB {};
    double boltAgeA = 9, boltAgeB = 9;
    double station[3] = {};
    double stationAlpha = 0;
    double routePointX = 0, routePointZ = 0;
    double routeSin = 0, routeCos = 1;
    std::array<std::array<float, 4>, windowSegments> routeSegments {}; // x, z, dx, dz
    std::array<float, windowSegments> routeInverseLengths {};
    double startFade = 0, endFade = 0;
    std::vector<std::uint8_t> corridorMap;
    double corridorX = 0, corridorZ = 0;
    std::int64_t corridorEpoch = -1;
    double sun[3] = { 0, 1, 0 };
    struct Plume
    {
        double baseX = 0, top = 0, baseZ = 0, strength = 0, age = -1;
        std::int32_t current = -1;
        double driftX = 0, driftZ = 0;
    } plume;
    std::array<float, effectCount> effectLevel {}, effectTarget {};
    double stormBoltTimer = 2.0;
    std::int32_t boltCount = 0;
    bool boltAFresh = false;
    std::uint32_t stormGenerator = 0x7e5a0647u;
    std::vector<double> routeTable; // x, z per cruise-second
    std::map<int, std::array<double, 3>> stationCache;
    std::vector<double> corridorDistances;

    // storm: the storm cell's starting state; the route window, corridor map and nearest
    // station are built for s = 0.
    explicit KestrineWorld (bool stormOn = false, const double* sunVector = nullptr);

    // The route point at s, growing the route table as needed.
    void routePoint (double s, double& px, double& pz);
    double advanceRouteParam (double s, double x, double z, double heading, double dt);
    double autopilot (double t, double x, double z, double heading, double s);
    void refreshRouteWindow();
    void buildCorridorMap();
    std::array<double, 3> stationAt (int k);
    void nearestStation();

    // The flight step, then the weather step; nothing for dt <= 0.
    void advance (double dt);
    void weatherStep (double dt);
    // (time ahead, x, z, heading) for ceil(horizon / step) + 1 samples into out (reused).
    void predictTrack (double horizon, double step, std::vector<double>& out);

    void strikeBoltA();
    void strikeBoltB();

private:
    double stationParam (int k);
    double nextStormDraw();
};

// The bolt channel of a seed from top to bottom: a 17-vertex trunk and three 5-vertex branches.
void boltChannel (std::uint32_t seed, const double top[3], const double bottom[3], BoltVertices& out);
} // namespace scene
