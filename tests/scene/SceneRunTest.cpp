// Whole scripted sessions of the scene model as the driver runs it.
#include "SceneFixtures.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using scenefixtures::Checksum;
using scenefixtures::SessionDriver;

// Fifteen minutes at 60 frames a second, with a storm from minute 5 to minute 10: the same bits
// every run and in every build, and no allocation per frame once running (but the placing of
// a new aerostat station, once every eleven minutes or so).
TEST (SceneRun, FifteenMinutesGiveTheSameBitsAndAllocateNothing)
{
    SessionDriver driver;
    Checksum sum;
    std::uint64_t allocations = 0;
    std::size_t stationsAtStart = 0;
    int qualityChanges = 0, lastQuality = 0;
    bool counting = false;
    while (driver.view->world.t < 15 * 60)
    {
        if (! counting && driver.view->world.t >= 120)
        {
            counting = true;
            stationsAtStart = driver.view->world.stationCache.size();
        }
        if (counting)
        {
            qvtest::AudioThreadGuard guard;
            driver.step (driver.nextDt());
            allocations += guard.allocations();
        }
        else
        {
            driver.step (driver.nextDt());
        }
        driver.addTo (sum);
        qualityChanges += driver.view->quality != lastQuality;
        lastQuality = driver.view->quality;
    }
    const auto& view = *driver.view;
    const auto stationsPlaced = view.world.stationCache.size() - stationsAtStart;
    std::printf ("[ scene    ] bolts %d, craft launches %llu, quality changes %d, stations placed %zu, allocations %llu; checksum 0x%016llx\n",
                 view.world.boltCount, static_cast<unsigned long long> (view.craft.launches), qualityChanges, stationsPlaced,
                 static_cast<unsigned long long> (allocations), static_cast<unsigned long long> (sum.value));
    EXPECT_GT (view.world.boltCount, 100);
    EXPECT_GT (view.craft.launches, 3u);
    EXPECT_GT (qualityChanges, 0);
    EXPECT_GT (view.world.s, 800) << "the ship keeps to its route";
    EXPECT_LE (allocations, stationsPlaced);
    EXPECT_EQ (sum.value, 0x50cca57c3a1d94bcull) << "the scene no longer runs to the same bits";
}

namespace
{
bool finite3 (const double* v) { return std::isfinite (v[0]) && std::isfinite (v[1]) && std::isfinite (v[2]); }
double dot (const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
} // namespace

// Ten minutes in, every clock and the ship's place on the route are moved on by a week (running
// a week of frames would take hours); two more minutes of frames must then give finite records
// in their ranges, with the ship still on its route and the corridor map round it.
TEST (SceneRun, AWeekOnTheRecordsStayFiniteAndInRange)
{
    SessionDriver driver;
    while (driver.view->world.t < 600)
        driver.step (driver.nextDt());

    constexpr double week = 7 * 24 * 3600.0;
    auto& view = *driver.view;
    auto& w = view.world;
    const double offset = w.heading - scene::routeHeading (w.s);
    w.t += week;
    w.s += week;
    w.routePoint (w.s, w.x, w.z);
    w.heading = scene::routeHeading (w.s) + offset;
    view.audioClock += week;
    view.lastAudioBolt += week;
    auto& craft = view.craft;
    craft.clock += week;
    for (std::size_t k = 0; k < craft.flights.size(); ++k)
    {
        craft.nextLaunch[k] += week;
        craft.flights[k].passTime += week;
        craft.flights[k].launchTime += week;
    }
    craft.hasFlight.fill (false);

    for (int frame = 0; frame < 2 * 60 * 60; ++frame)
    {
        driver.step (driver.nextDt());
        const auto& p = driver.params;
        ASSERT_TRUE (finite3 (p.position) && finite3 (p.right) && finite3 (p.up) && finite3 (p.forward)) << frame;
        ASSERT_NEAR (dot (p.right, p.right), 1, 1e-9);
        ASSERT_NEAR (dot (p.forward, p.forward), 1, 1e-9);
        ASSERT_NEAR (dot (p.right, p.forward), 0, 1e-9);
        ASSERT_NEAR (dot (p.up, p.forward), 0, 1e-9);
        ASSERT_TRUE (std::fabs (p.jitter[0]) < 1 && std::fabs (p.jitter[1]) < 1);
        ASSERT_TRUE (p.historyWeight > 0 && p.historyWeight <= 1);
        ASSERT_TRUE (p.frameNumber >= 0 && p.frameNumber < 1024);
        for (double strength : driver.sky.strengths)
            ASSERT_TRUE (strength >= 0 && strength <= 1) << frame;
        for (const auto& colour : driver.sky.palette)
            for (float c : colour)
                ASSERT_TRUE (c >= 0 && c <= 1.2f);
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE (std::isfinite (driver.sky.radii[k]) && std::isfinite (driver.sky.channels[k][0]));
        ASSERT_TRUE (finite3 (driver.lights.sunlight) && finite3 (driver.lights.ambient) && std::isfinite (driver.lights.flashA[3]));
        const double flash = scene::flashAtShip (view);
        ASSERT_TRUE (flash >= 0 && flash <= 1);
        ASSERT_TRUE (std::isfinite (view.gaugeValue (0)));
        ASSERT_TRUE (std::fabs (view.gaugeValue (1)) <= 20);
        ASSERT_TRUE (std::fabs (view.gaugeValue (2)) <= 1);
        ASSERT_TRUE (view.gaugeValue (3) > 50 && view.gaugeValue (3) < 57);
        ASSERT_TRUE (std::fabs (view.gaugeValue (6)) <= 47);
        ASSERT_TRUE (w.stationAlpha >= 0 && w.stationAlpha <= 1);
        for (const auto& c : craft.visibleCraft())
            ASSERT_TRUE (std::isfinite (c.position.x) && std::isfinite (c.distance) && c.fade >= 0 && c.fade <= 1);
    }
    // Still on the route, and the corridor map round the ship shows it.
    EXPECT_LT (std::hypot (w.x - w.routePointX, w.z - w.routePointZ), 1.0);
    const int col = static_cast<int> ((w.x - w.corridorX) / 0.32), row = static_cast<int> ((w.z - w.corridorZ) / 0.32);
    ASSERT_TRUE (col >= 0 && col < 128 && row >= 0 && row < 128);
    EXPECT_LE (w.corridorMap[static_cast<std::size_t> (row * 128 + col)], 80);
    EXPECT_GT (w.t, week + 700);
    std::printf ("[ scene    ] a week on: ship at (%.1f, %.1f) km, route parameter %.0f, station %d placed, %d bolts\n", w.x, w.z, w.s,
                 static_cast<int> (w.stationCache.rbegin()->first), w.boltCount);
}
