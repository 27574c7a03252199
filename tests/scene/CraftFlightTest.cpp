/*
 * Checks how a single flight steers round the ship's hull, from the geometry helpers up to whole
 * avoidances and last-moment dodges. The tests build a flight with flightOf and a predicted ship
 * track with routeOf, then let a Steering object run steerBody over the flight's bodies step by
 * step. Steering carries the rigs, clock and counters from one step to the next, so a test that
 * tries several cases makes a new one for each. Positions are in kilometres and speeds in
 * kilometres per second, while shape radii, hull distances and margins are in metres.
 */
#include "CraftFixtures.h"

#include "scene/CraftFlight.h"
#include "scene/CraftTraffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scene;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The single body's yaw must equal the flight's heading, or the craft would start out pointing
// away from its direction of travel. Fields not set here, such as passTime, keep their defaults.
CraftFlight flightOf (int kind, Vec3 reference, double heading, double speed)
{
    CraftFlight f;
    f.kind = kind;
    f.reference = reference;
    f.heading = heading;
    f.speed = speed;
    CraftBody body;
    body.yaw = heading;
    f.bodies.push_back (body);
    return f;
}

// Our ship at the origin heading along +z at cruise speed, turning at the given rate.
ShipRoute routeOf (double steer = 0)
{
    CraftTraffic::ShipState ship;
    ship.speed = 0.034;
    ship.yawRate = steer;
    ship.steerCommand = steer;
    ShipRoute route;
    CraftTraffic::predictShipRoute (ship, route);
    return route;
}

// Stands in for the traffic loop with one flight at a time. The clock, the counts and the scratch
// list of shapes live as long as the object, so successive steps continue one scenario.
struct Steering
{
    CraftSlots slots;
    std::vector<CraftShape> shapes;
    SteerCounts counts;
    double clock = 0;
    double shipSteer = 0;

    Steering() { craftfixtures::loadAllKinds (slots); }

    void step (CraftFlight& flight, const ShipRoute& route, double dt, int counter = 1)
    {
        // The clock moves before the bodies are steered, so steerBody sees the time at the end of
        // the step. The tests rely on this when they compare endedAt with the clock or build a
        // pose at s.clock.
        clock += dt;
        SteerContext context { slots[static_cast<std::size_t> (flight.kind)], clock, shipSteer, counter, shapes, &counts };
        for (std::size_t b = 0; b < flight.bodies.size(); ++b)
            steerBody (flight, flight.bodies[b], static_cast<int> (b), route, dt, context);
    }
};
} // namespace

TEST (CraftFlight, HashAttitudeAndHullDistance)
{
    EXPECT_EQ (hashUnit (0), 0.11478774505667388);
    // Input that is not finite must hash like 0. Other values lose their fraction and wrap to 32
    // bits: -2.7 becomes -2 and then 4294967294, and 4294967296 + 5 becomes 5, the same as 5.9.
    EXPECT_EQ (hashUnit (notANumber), hashUnit (0));
    EXPECT_EQ (hashUnit (std::numeric_limits<double>::infinity()), hashUnit (0));
    EXPECT_EQ (hashUnit (-1), hashUnit (4294967295.0));
    EXPECT_EQ (hashUnit (-2.7), hashUnit (4294967294.0));
    EXPECT_EQ (hashUnit (4294967296.0 + 5), hashUnit (5.9));
    EXPECT_NE (hashUnit (1), hashUnit (2));

    for (double yaw : { 0.0, 0.7, -2.0 })
    {
        const Mat3 m = attitudeMatrix (yaw, 0, 0);
        // In a craft's own axes the nose is -y and the top +z. Without tilt they must land on (sin
        // yaw, 0, cos yaw) and on the world's +y, which is the heading convention the ship uses
        // too.
        const Vec3 nose = m * Vec3 { 0, -1, 0 };
        const Vec3 top = m * Vec3 { 0, 0, 1 };
        EXPECT_NEAR (nose.x, std::sin (yaw), 1e-15);
        EXPECT_NEAR (nose.z, std::cos (yaw), 1e-15);
        EXPECT_NEAR (top.y, 1, 1e-15);
    }
    const Mat3 m = attitudeMatrix (0.3, 0.2, -0.1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // The columns must stay orthonormal with both tilts in play, otherwise posed shapes
            // would be stretched or skewed.
            const Vec3 a = m.c[i], b = m.c[j];
            EXPECT_NEAR (a.x * b.x + a.y * b.y + a.z * b.z, i == j ? 1 : 0, 1e-15);
        }

    EXPECT_EQ (hullDistance (0, 0, 0), 0);
    // These values pin the hull box. At x = 20 only the half width of 14 is exceeded, by 6. The
    // next point is 3 past the side, 4 above the top at 28 and 4 past the end at 10, so 9 + 16 +
    // 16 = 41.
    EXPECT_EQ (hullDistance (20, 5, -30), 6);
    EXPECT_EQ (hullDistance (-17, 32, 14), std::sqrt (41.0));
    EXPECT_TRUE (std::isnan (hullDistance (notANumber, 0, 0)));
}

TEST (CraftFlight, CollidersAndVerticalClearance)
{
    const RouteSample ship { 0, 0, 0, 0, 1 }; // heading 0: lateral = x, forward = z
    // A capsule alongside the hull, 20 m to the right, from 100 m behind to 100 m ahead.
    const CraftShape beside { { 0.020, 0, -0.1 }, { 0.020, 0, 0.1 }, 2, true };
    // The capsule's axis is 20 m out; less the hull's half width of 14 and the radius of 2 that
    // leaves 4 m.
    EXPECT_NEAR (collidersDistance ({ &beside, 1 }, {}, ship), 4, 1e-6);
    // Shifted 1 km ahead its nearest point is its end.
    EXPECT_NEAR (collidersDistance ({ &beside, 1 }, { 0, 0, 1 }, ship), std::hypot (6.0, 900.0 - 10) - 2, 1e-6);
    EXPECT_EQ (collidersDistance ({}, {}, ship), 1e9);

    // A 1 m sphere in the hull must rise until its bottom is 12 m above the hull's top (28 m).
    const CraftShape inside { { 0, 0, 0 }, {}, 1, false };
    // The sphere's bottom starts at -1 m and must reach 28 + 12 = 40, a rise of 41 m. The answer
    // may overshoot by about 3 cm but never fall short, since falling short would break the
    // margin.
    const double rise = verticalClearance ({ &inside, 1 }, {}, ship, 1, 12);
    EXPECT_GE (rise, 0.041);
    EXPECT_LT (rise, 0.041 + 0.004 / 128);
    // Downward the hull ends at -10 m, so the sphere's top has to go from +1 to -22, which is 23
    // m.
    const double sink = verticalClearance ({ &inside, 1 }, {}, ship, -1, 12);
    EXPECT_GE (sink, 0.023);
    EXPECT_LT (sink, 0.023 + 0.004 / 128);
    EXPECT_EQ (verticalClearance ({ &inside, 1 }, { 0, 0.5, 0 }, ship, 1, 12), 0);
    // Never clear (NaN radius): blocked for all 200 steps reads 0.8 km.
    const CraftShape broken { { 0, 0, 0 }, {}, notANumber, false };
    EXPECT_EQ (verticalClearance ({ &broken, 1 }, {}, ship, 1, 12), 0.8);
}

TEST (CraftFlight, KindsWithoutHardShapesNeverAvoid)
{
    Steering s;
    // Without hard shapes there is nothing to measure, so lastApproach must read 1e9, the value
    // collidersDistance gives for an empty list, and the course stays as it was.
    s.slots[1].hards.clear();
    auto flight = flightOf (1, { 0, 0.005, 0.05 }, 3.14159, 0.024); // on a collision course
    const auto before = flight.bodies[0];
    const auto route = routeOf();
    for (int i = 0; i < 120; ++i)
        s.step (flight, route, 1.0 / 60);
    EXPECT_FALSE (flight.bodies[0].avoid.engaged);
    EXPECT_EQ (flight.bodies[0].displacement.y, before.displacement.y);
    EXPECT_EQ (flight.bodies[0].lastApproach, 1e9);
    EXPECT_EQ (s.counts.avoidances + s.counts.dodges, 0u);
}

TEST (CraftFlight, DeadAheadCraftDodgesAwayFromTheTurn)
{
    // Head-on, 400 m ahead, level with the hull's middle: the side comes from the ship's turn.
    for (double steer : { 0.02, -0.02, 0.0 })
    {
        Steering s;
        s.shipSteer = steer;
        auto flight = flightOf (1, { 0, 0.009, 0.4 }, 3.141592653589793, 0.024);
        // The route is straight in all three cases, so a difference in side can come only from
        // shipSteer.
        const auto route = routeOf (0);
        s.step (flight, route, 1.0 / 60, 7);
        const auto& body = flight.bodies[0];
        ASSERT_TRUE (body.avoid.engaged) << steer;
        EXPECT_LT (body.lastApproach, 50);
        // Positive steering swings the ship's nose toward +x, so the craft must go to -x. With no
        // steering the side comes from a hash of the step's counter, 7, and the body's index, 0,
        // which makes it repeatable.
        double side = steer > 0 ? -1 : 1;
        if (steer == 0)
            side = hashUnit (7 * 131 + 0) < 0.5 ? -1 : 1;
        EXPECT_EQ (body.avoid.side.x > 0 ? 1 : -1, side) << steer;
        EXPECT_EQ (body.avoid.vertical, flightTuning (1).levelDirection);
    }
}

TEST (CraftFlight, AvoidanceEndsOnlyWhenClearAndTheJetHasSettled)
{
    const auto route = routeOf();
    for (int kind : { 1, 4 })
    {
        Steering s;
        // More than 4 km from the ship nothing can start an avoidance, so the one set by hand
        // below can only run out.
        auto flight = flightOf (kind, { 3, 0, 3 }, 0, 0.01); // far away
        auto& body = flight.bodies[0];
        body.avoid.engaged = true;
        body.avoid.side = { 1, 0, 0 };
        body.avoid.vertical = -1;
        if (kind == 4)
            body.jetLevel = body.jetCharge = 1;
        for (int i = 0; i < 5; ++i)
            s.step (flight, route, 0.5);
        EXPECT_TRUE (body.avoid.engaged) << "2.5 s is not yet beyond 2.5 s";
        s.step (flight, route, 0.5);
        EXPECT_EQ (body.avoid.engaged, kind == 4) << kind;
        if (kind == 4)
        {
            // The limit of 20 s stops the loop if the avoidance never ends. Leaving it at the very
            // step that ended the avoidance is what lets endedAt be compared with the clock
            // exactly.
            while (body.avoid.engaged && s.clock < 20)
                s.step (flight, route, 0.5);
            EXPECT_LT (body.jetLevel, 0.05);
        }
        EXPECT_TRUE (body.last.engaged);
        EXPECT_EQ (body.last.endedAt, s.clock);
        EXPECT_EQ (body.last.vertical, -1);
    }
}

TEST (CraftFlight, ANewAvoidanceSoonAfterTheLastRepeatsItsDirections)
{
    // The two ages lie on either side of 20 s, the span within which the old directions are
    // reused.
    for (double ago : { 10.0, 25.0 })
    {
        Steering s;
        s.clock = 100;
        s.shipSteer = 0.02; // a fresh avoidance goes to side -1
        auto flight = flightOf (1, { 0, 0.009, 0.4 }, 3.141592653589793, 0.024);
        // A flight is at its reference point when the clock reads passTime, so both are set to 100
        // to start the craft 400 m ahead.
        flight.passTime = 100;
        auto& body = flight.bodies[0];
        // The remembered side and vertical are both the opposite of what a fresh choice gives
        // here, so the checks can tell repeating from choosing anew.
        body.last = { { 1, 0, 0 }, -1, 100 - ago, true };
        s.step (flight, routeOf(), 1.0 / 60);
        ASSERT_TRUE (body.avoid.engaged);
        if (ago < 20)
        {
            EXPECT_EQ (body.avoid.side.x, 1);
            EXPECT_EQ (body.avoid.vertical, -1);
        }
        else
        {
            EXPECT_LT (body.avoid.side.x, 0);
            EXPECT_EQ (body.avoid.vertical, 1);
        }
    }
}

TEST (CraftFlight, LastMomentDodgeClearsTheHullAtOnce)
{
    // A caravan 15 m off the hull's side, closing sideways at 24 m/s: inside 12 m within the second.
    Steering s;
    // The heading of -90 degrees points along -x. The centre is 62 m out, and the capsule reaches
    // 25 + 8 m ahead of it, to 29 m, which is 15 m from the hull's side at 14.
    auto flight = flightOf (1, { 0.062, 0.009, -0.02 }, -1.5707963267948966, 0.024);
    const auto route = routeOf();
    s.step (flight, route, 1.0 / 60);
    EXPECT_GE (s.counts.dodges, 1u);
    auto& body = flight.bodies[0];
    ASSERT_TRUE (body.avoid.engaged);
    // The pose is built again after the step so that it includes the displacement the dodge has
    // just added. The check allows half a metre of slack on the 12 m margin.
    const auto pose = bodyPose (flight, body, s.clock);
    craftColliders (s.slots[1], pose, s.clock, s.shapes);
    EXPECT_GE (collidersDistance (s.shapes, {}, route.samples[0]), 12 - 0.5);
    EXPECT_NE (body.displacement.y, 0);
}

TEST (CraftFlight, JellyfishNeverYawAndTiltAtMostAFewTenths)
{
    Steering s;
    auto flight = flightOf (4, { 0.01, 0.01, 0.12 }, 3.141592653589793, 0.0025);
    for (int j = 1; j < 5; ++j)
    {
        CraftBody b;
        b.offset = { 0.01 * j - 0.02, 0.002 * j, 0.005 * j };
        b.yaw = flight.heading;
        flight.bodies.push_back (b);
    }
    const auto route = routeOf();
    double mostTilt = 0;
    for (int i = 0; i < 60 * 20; ++i)
    {
        s.step (flight, route, 1.0 / 60);
        for (const auto& b : flight.bodies)
        {
            // Compared exactly: for this kind steering may change the tilts but must leave yaw
            // untouched.
            EXPECT_EQ (b.yaw, flight.heading);
            mostTilt = std::max (mostTilt, std::hypot (b.tiltX, b.tiltZ));
        }
    }
    EXPECT_GT (s.counts.avoidances, 0u);
    // The lower bound shows that tilting took place; without it the upper bound would also hold
    // for a swarm that never reacted.
    EXPECT_GT (mostTilt, 0.01);
    EXPECT_LE (mostTilt, 0.3 + 1e-12);
    // The bell turns by 0.05 rad/s about its own vertical.
    const auto& body = flight.bodies[0];
    auto heading = [] (const Mat3& m) { const Vec3 n = m * Vec3 { 0, -1, 0 }; return std::atan2 (n.x, n.z); };
    // Clearing the tilts in a copy leaves the slow turn as the main change in heading. Ten seconds
    // at 0.05 rad/s give 0.5, and wrapAngle keeps the difference right if atan2 jumps at half a
    // turn.
    CraftBody still = body;
    still.tiltX = still.tiltZ = 0;
    EXPECT_NEAR (wrapAngle (heading (bodyPose (flight, still, 110).rotation) - heading (bodyPose (flight, still, 100).rotation)), 0.5, 0.05);
}
