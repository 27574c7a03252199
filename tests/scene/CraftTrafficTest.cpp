/*
 * Runs the whole craft traffic against a synthetic ship: launching, retrying, leaving, draw order
 * and an hour-long run compared bit by bit. Each frame moves the ship first and then hands its
 * snapshot to craftUpdate, after which flights, timers and visible craft can be read. Tests that
 * need a known scene call quiet to hold back launches and write flights straight into the slots. A
 * flight takes part only while its hasFlight entry is set, so that goes with each placed flight.
 */
#include "CraftFixtures.h"

#include "scene/CraftTraffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace scene;
using craftfixtures::SyntheticShip;

namespace
{
struct Checksum
{
    // Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so the order
    // of the values matters as well as the values.
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 0x100000001b3ull;
    }
    // Sums the raw bits, so a change in the last place of a double shows, and 0 and -0 differ.
    void add (double v) { add (&v, sizeof v); }
    // Callers wrap their ints in std::int64_t, because a plain int would fit both overloads
    // equally well and not compile.
    void add (std::int64_t v) { add (&v, sizeof v); }
};

// No flights due for a long time, so a test can place its own.
void quiet (CraftTraffic& traffic)
{
    // Call this before the first craftUpdate, which otherwise places the swarm of kind 4 at once.
    for (auto& t : traffic.nextLaunch)
        t = 1e9;
}

// The reference is where the craft is at passTime; at other times it lies along the heading by
// speed times the difference.
CraftFlight straightFlight (int kind, Vec3 reference, double heading, double speed, double passTime)
{
    CraftFlight f;
    f.kind = kind;
    f.reference = reference;
    f.heading = heading;
    f.speed = speed;
    f.passTime = passTime;
    CraftBody body;
    body.yaw = heading;
    f.bodies.push_back (body);
    return f;
}
} // namespace

TEST (CraftTraffic, TheSwarmIsPlacedBeforeTheFirstFrame)
{
    CraftTraffic traffic;
    craftfixtures::loadAllKinds (traffic.slots);
    SyntheticShip ship;
    // A step of zero seconds is enough to place the swarm, and it leaves the fade at 0.
    traffic.craftUpdate (0, ship.snapshot());
    ASSERT_TRUE (traffic.hasFlight[4]);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (traffic.hasFlight[static_cast<std::size_t> (i)]);
    const auto& swarm = traffic.flights[4];
    EXPECT_GE (swarm.bodies.size(), 4u);
    EXPECT_LE (swarm.bodies.size(), 6u);
    EXPECT_EQ (swarm.fade, 0);
    EXPECT_EQ (traffic.launchCounter[4], 1);
    EXPECT_GT (swarm.passTime, 0.6 * 60);
    const auto& visible = traffic.visibleCraft();
    ASSERT_EQ (visible.size(), swarm.bodies.size());
    for (std::size_t i = 1; i < visible.size(); ++i)
        EXPECT_GE (visible[i - 1].distance, visible[i].distance);

    ship.advance (0.5);
    traffic.craftUpdate (0.5, ship.snapshot());
    // Half a second gives 0.125, so a craft takes 4 s to fade in fully.
    EXPECT_EQ (traffic.flights[4].fade, 0.125);
}

TEST (CraftTraffic, LaunchesTooCloseInTimeAreRetriedLater)
{
    CraftTraffic traffic;
    craftfixtures::loadAllKinds (traffic.slots);
    quiet (traffic);
    // Both kinds fall due in the same update, so they compete for the same stretch of time.
    traffic.nextLaunch[1] = traffic.nextLaunch[3] = 0;
    SyntheticShip ship;
    traffic.craftUpdate (0, ship.snapshot());
    ASSERT_TRUE (traffic.hasFlight[1]);
    // Both meet the ship 70..110 s ahead: the higher kind gives way and keeps its counter.
    EXPECT_FALSE (traffic.hasFlight[3]);
    EXPECT_EQ (traffic.nextLaunch[3], 20);
    // The counter moves only when a launch succeeds, so the later try starts from the same number.
    EXPECT_EQ (traffic.launchCounter[3], 0);

    // Without a track no launch can be placed: retried 15 s later with the same counter.
    CraftTraffic blind;
    quiet (blind);
    blind.nextLaunch[2] = 0;
    auto snapshot = ship.snapshot();
    snapshot.track = nullptr;
    blind.craftUpdate (0, snapshot);
    EXPECT_FALSE (blind.hasFlight[2]);
    EXPECT_EQ (blind.nextLaunch[2], 15);
    EXPECT_EQ (blind.launchCounter[2], 0);
}

TEST (CraftTraffic, FlightsLeaveOnlyAfterTheirPassAndFadeOut)
{
    CraftTraffic traffic;
    craftfixtures::loadAllKinds (traffic.slots);
    quiet (traffic);
    SyntheticShip ship;
    ship.heading = 0;
    auto drive = [&] (double dt) {
        ship.t += dt;
        ship.z += ship.speed * dt; // straight along +z
        auto s = ship.snapshot();
        // The snapshot takes both values from the winding command, which would contradict the
        // straight path driven here.
        s.yawRate = s.steerCommand = 0;
        traffic.craftUpdate (dt, s);
    };
    // 20 km away and behind, but its pass is still 100 s off.
    traffic.flights[0] = straightFlight (0, { 3, 0.5, -20 }, 0, 0.014, 100);
    // Keeps pace 1 km to the side: never behind, never far.
    traffic.flights[1] = straightFlight (1, { 1, 0, 0 }, 0, 0.034, 0);
    // Kind 1 flies at 0.034, exactly the ship's speed, so position alone gives it no reason to
    // leave.
    traffic.hasFlight[0] = traffic.hasFlight[1] = true;
    // The clock stops at 99, one second before the pass of kind 0; the step of 2 s then takes it
    // to 101.
    for (int i = 0; i < 99; ++i)
        drive (1);
    EXPECT_FALSE (traffic.flights[0].leaving);
    EXPECT_EQ (traffic.flights[0].fade, 1);
    drive (2);
    EXPECT_TRUE (traffic.flights[0].leaving);
    // With its pass at time 0, kind 1 must still be there at 420 s and be leaving at 421, so here
    // time alone ends the flight.
    while (traffic.clock < 420)
        drive (1);
    EXPECT_FALSE (traffic.flights[1].leaving);
    drive (1);
    EXPECT_TRUE (traffic.flights[1].leaving);
    // Fading out also takes about 4 s, after which the slot is free and the next launch is set 300
    // to 420 s ahead.
    for (int i = 0; i < 4; ++i)
        drive (1);
    EXPECT_FALSE (traffic.hasFlight[1]);
    const double rest = traffic.nextLaunch[1] - traffic.clock;
    EXPECT_GE (rest, 300);
    EXPECT_LE (rest, 420);
}

TEST (CraftTraffic, InstancesAreDrawnFarthestFirstInKindAndBodyOrder)
{
    CraftTraffic traffic;
    craftfixtures::loadAllKinds (traffic.slots);
    quiet (traffic);
    // With no speed the flights stay at their reference points. Kinds 1 and 3 lie 1 km to either
    // side of the ship, which gives the exact tie that the order check needs.
    traffic.flights[3] = straightFlight (3, { -1, 0, 0 }, 0, 0, 0);
    traffic.flights[1] = straightFlight (1, { 1, 0, 0 }, 0, 0, 0);
    traffic.flights[0] = straightFlight (0, { 0, 0, 2 }, 0, 0, 0);
    traffic.flights[2] = straightFlight (2, { 0, 0, 5 }, 0, 0, 0);
    for (int k : { 0, 1, 2, 3 })
        traffic.hasFlight[static_cast<std::size_t> (k)] = true;
    // At 5 km this kind would come first in the list if it were drawn.
    traffic.slots[2].loaded = false; // an absent kind is never drawn
    SyntheticShip ship;
    traffic.craftUpdate (0, ship.snapshot());
    const auto& visible = traffic.visibleCraft();
    ASSERT_EQ (visible.size(), 3u);
    EXPECT_EQ (visible[0].kind, 0);
    EXPECT_EQ (visible[1].kind, 1); // equal distance: kind order
    EXPECT_EQ (visible[2].kind, 3);
    EXPECT_EQ (visible[1].distance, visible[2].distance);
    // A craft that has not begun to fade in is still listed.
    EXPECT_EQ (visible[0].fade, 0);
}

// An hour of traffic along a winding track at 60 frames a second: the same bits every run and
// in every build, and every craft clear of the hull by the last-moment dodge's 12 m. Every
// 150 s a craft of a kind not flying is also put on a collision course with the ship.
TEST (CraftTraffic, AnHourOfTrafficIsDeterministicAndClearOfTheHull)
{
    CraftTraffic traffic;
    craftfixtures::loadAllKinds (traffic.slots);
    SyntheticShip ship;
    traffic.craftUpdate (0, ship.snapshot());
    std::vector<double> track;
    int intruders = 0;

    Checksum sum;
    std::vector<CraftShape> shapes;
    double least = 1e9, leastAt = 0;
    int launchesPerKind[craftKindCount] = {};
    bool had[craftKindCount] = {};
    const double dt = 1.0 / 60;
    for (int frame = 0; frame < 3600 * 60; ++frame)
    {
        ship.advance (dt);
        // The first craft is placed at 75 s and then one every 150 s, 24 in the hour. The index
        // goes up even when its kind is already flying and nothing is placed, so one busy kind
        // cannot hold up the others. Placing comes before craftUpdate so that the new craft is
        // steered in this same frame.
        if (frame % (150 * 60) == 75 * 60)
            craftfixtures::placeIntruder (traffic, ship, intruders++, track);
        traffic.craftUpdate (dt, ship.snapshot());
        // The craft are summed in draw order, so a change in sorting alters the checksum too.
        for (const auto& c : traffic.visibleCraft())
        {
            sum.add (std::int64_t { c.kind });
            sum.add (c.position.x);
            sum.add (c.position.y);
            sum.add (c.position.z);
            sum.add (c.rotation.c[1].x);
            sum.add (c.fade);
            sum.add (c.jet);
        }
        // Measured after the update, so craft and ship are both at the positions of this frame.
        const double d = craftfixtures::leastHullDistance (traffic, shapes);
        if (d < least)
        {
            least = d;
            leastAt = traffic.clock;
        }
        for (int k = 0; k < craftKindCount; ++k)
        {
            const bool has = traffic.hasFlight[static_cast<std::size_t> (k)];
            // Counts each change from absent to present, so the craft placed by the test are
            // included.
            if (has && ! had[k])
                ++launchesPerKind[k];
            had[k] = has;
        }
    }
    for (int k = 0; k < craftKindCount; ++k)
        sum.add (std::int64_t { traffic.launchCounter[static_cast<std::size_t> (k)] });

    std::printf ("[ traffic  ] launches %llu (per kind %d %d %d %d %d), avoidances %llu, dodges %llu\n",
                 static_cast<unsigned long long> (traffic.launches), launchesPerKind[0], launchesPerKind[1], launchesPerKind[2],
                 launchesPerKind[3], launchesPerKind[4], static_cast<unsigned long long> (traffic.steerCounts.avoidances),
                 static_cast<unsigned long long> (traffic.steerCounts.dodges));
    std::printf ("[ traffic  ] least distance from the hull %.3f m at %.2f s; checksum 0x%016llx\n", least, leastAt,
                 static_cast<unsigned long long> (sum.value));
    for (int k = 0; k < craftKindCount; ++k)
        EXPECT_GE (launchesPerKind[k], 4) << k;
    // These two show that craft did come close and were steered away; otherwise the distance check
    // could pass on an empty sky.
    EXPECT_GT (traffic.steerCounts.avoidances, 10u);
    EXPECT_GT (traffic.steerCounts.dodges, 0u);
    EXPECT_GE (least, 12 - 0.5);
    // Any change to motion, fade, jet, draw order or the maths beneath them alters this value.
    // After an intended change, take the new one from the line printed above.
    EXPECT_EQ (sum.value, 0x04472791b2578db8ull) << "the traffic no longer runs to the same bits";
}
