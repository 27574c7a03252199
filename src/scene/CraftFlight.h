#pragma once

#include "scene/CraftFiles.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The bodies of a craft flight: where one is drawn at a time, and how it steers each frame
// to keep its hard shapes clear of the ship's hull (sideways and vertical avoidance, banking,
// pitching, turning, a jellyfish's jet, and a last-moment dodge).
// Kilometres, km/s, radians and seconds; distances to the hull in metres.
namespace scene
{
struct Vec3
{
    double x = 0, y = 0, z = 0;
};

// A 3 x 3 matrix as three columns.
struct Mat3
{
    Vec3 c[3];
};

inline Vec3 operator* (const Mat3& m, const Vec3& v)
{
    return { m.c[0].x * v.x + m.c[1].x * v.y + m.c[2].x * v.z,
             m.c[0].y * v.x + m.c[1].y * v.y + m.c[2].y * v.z,
             m.c[0].z * v.x + m.c[1].z * v.y + m.c[2].z * v.z };
}

Mat3 operator* (const Mat3& a, const Mat3& b);

struct CraftPose
{
    Vec3 position; // km
    Mat3 rotation; // the craft's frame into the world
    double size = 1, phase = 0, jet = 0;
};

struct CraftBody
{
    Vec3 offset; // km from the flight's path
    double size = 1;
    double phase = 0;
    double yawOffset = 0; // jellyfish
    Vec3 displacement; // km, the sum of the avoidance motion
    Vec3 avoidVelocity; // km/s

    struct Avoidance
    {
        Vec3 side; // horizontal unit vector
        double vertical = 0; // +1 up, -1 down
        double timeClear = 0;
        bool engaged = false;
    } avoid;

    struct LastAvoidance
    {
        Vec3 side;
        double vertical = 0;
        double endedAt = 0; // traffic clock
        bool engaged = false;
    } last;

    double jetLevel = 0, jetCharge = 0, tiltX = 0, tiltZ = 0;
    double yaw = 0, yawRate = 0, bank = 0, pitch = 0;
    double lastApproach = 1e9; // metres
    double urgency = 0;
};

struct CraftFlight
{
    std::int32_t kind = 0;
    double launchTime = 0;
    double passTime = 0;
    Vec3 reference;
    double heading = 0;
    double speed = 0;
    std::vector<CraftBody> bodies;
    double fade = 0;
    bool leaving = false;
};

// One sample of the ship's predicted route: position and heading as sine and cosine.
struct RouteSample
{
    double x = 0, y = 0, z = 0, sinH = 0, cosH = 1;
};

// 121 samples 0.25 s apart: the next 30 seconds of the ship.
struct ShipRoute
{
    static constexpr int capacity = 121;
    static constexpr double step = 0.25;
    std::array<RouteSample, capacity> samples {};
    int count = 0;
};

// A hard shape in the world: ends in km, radius in metres.
struct CraftShape
{
    Vec3 a, b;
    double radius = 0;
    bool capsule = false;
};

// How each kind flies round the ship.
struct FlightTuning
{
    double avoidDistance; // r0, metres
    double lookAhead; // seconds
    double sideSpeed; // m/s at full urgency
    double leastVerticalSpeed; // m/s
    double accelLimit; // m/s^2
    double verticalLimit; // m/s
    double levelDirection; // +1 up, -1 down when level with the hull
    double yawLimit; // rad; 0: no yaw steering
    double yawRateLimit; // rad/s
    double jetStrength; // m/s; 0: no jet
};

const FlightTuning& flightTuning (int kind);

// The ship's hull box in the ship's frame, metres, and its bounding sphere.
namespace hull
{
inline constexpr double lateral = 14, upLow = -10, upHigh = 28, forwardLow = -55, forwardHigh = 10;
inline constexpr double centreUp = 9, centreForward = -22.5;
double sphereRadius();
} // namespace hull

// The integer hash behind all craft randomness: the integer part of x (0 when x is not
// finite) modulo 2^32, mixed, scaled to [0, 1).
double hashUnit (double x);

// x - 2pi round(x / 2pi), halves up.
double wrapAngle (double x);

Mat3 attitudeMatrix (double yaw, double bank, double pitch);
CraftPose bodyPose (const CraftFlight& flight, const CraftBody& body, double clock);
// The slot's hard shapes placed by the pose at time t (into out, which is cleared first).
void craftColliders (const CraftSlot& slot, const CraftPose& pose, double t, std::vector<CraftShape>& out);
double hullDistance (double lateral, double up, double forward);
// Least distance (metres) of the shapes, shifted by shift (km), from the hull at the sample;
// 1e9 without shapes, NaN when anything is NaN.
double collidersDistance (std::span<const CraftShape> shapes, Vec3 shift, const RouteSample& sample);

struct Approach
{
    double distance = 1e9; // metres
    int index = 0; // route sample
};

Approach closestApproach (std::span<const CraftShape> shapes, const CraftPose& pose, double margin, Vec3 velocity,
                          const ShipRoute& route, int n, double cutoff);
// How far (km) the shapes must rise (direction +1) or sink (-1) from shift to be clearance
// metres clear of the hull at the sample.
double verticalClearance (std::span<const CraftShape> shapes, Vec3 shift, const RouteSample& sample, double direction,
                          double clearance);

struct SteerCounts
{
    std::uint64_t avoidances = 0;
    std::uint64_t dodges = 0;
};

// What a body's steering needs besides its flight.
struct SteerContext
{
    const CraftSlot& slot;
    double clock;
    double shipSteer; // the ship's steer command, rad/s
    std::int32_t launchCounter; // of the body's kind
    std::vector<CraftShape>& shapes; // scratch, reused
    SteerCounts* counts = nullptr;
};

// One frame of steering; nothing happens for a kind without hard shapes.
void steerBody (const CraftFlight& flight, CraftBody& body, int bodyIndex, const ShipRoute& route, double dt,
                SteerContext& context);
} // namespace scene
