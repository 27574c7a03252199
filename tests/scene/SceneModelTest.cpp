/*
 * Runs the scene model without a window and compares its public fields with figures worked out in
 * the tests. Each test builds its own KestrineWorld or KestrineView, moves it on with advance in
 * fixed steps, and often writes a field such as peak, storm or boltAgeA first to reach the state
 * it wants. The route tests recompute points and stations from the same formulas as the model. The
 * frame tests pass a view to frameParams, frameRecord and sceneLights and check the values a frame
 * would be drawn with. Later checks within a test build on the state the earlier ones left.
 */
#include "scene/KestrineView.h"
#include "scene/KestrineWorld.h"
#include "scene/SceneFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace scene;

namespace
{
std::unique_ptr<KestrineView> makeView (KestrineView::Options options = {})
{
    return std::make_unique<KestrineView> (options);
}

// Projects the offset from the route point at s onto the direction across the route. The route
// steps by (sin, cos) of its heading in x and z, so (cos, -sin) points to its right and a positive
// result means right of the route. With a heading of 0 the route runs along +z and the result is
// simply px - rx.
double lateralOf (KestrineWorld& w, double s, double px, double pz)
{
    double rx, rz;
    w.routePoint (s, rx, rz);
    const double theta = routeHeading (s);
    return (px - rx) * std::cos (theta) - (pz - rz) * std::sin (theta);
}
} // namespace

TEST (SceneRoute, PointsHeadingsAndTheAutopilot)
{
    KestrineWorld w;
    EXPECT_EQ (routeHeading (0), 0.55);
    double x, z;
    w.routePoint (0, x, z);
    EXPECT_EQ (x, 0);
    EXPECT_EQ (z, 0);
    // Behind the start the route runs straight back along its first heading: 10 units of 0.034 km
    // make the 0.34 below.
    w.routePoint (-10, x, z);
    EXPECT_DOUBLE_EQ (x, -0.34 * std::sin (0.55));
    EXPECT_DOUBLE_EQ (z, -0.34 * std::cos (0.55));
    // The route is summed in whole steps of s, each using the heading at its middle: 0.5 for the
    // first step, 1.5 for the second. The half step left over at 2.5 is 0.017 long and takes the
    // heading at its own middle, 2.25.
    const double p1x = 0.034 * std::sin (routeHeading (0.5)), p1z = 0.034 * std::cos (routeHeading (0.5));
    const double p2x = p1x + 0.034 * std::sin (routeHeading (1.5)), p2z = p1z + 0.034 * std::cos (routeHeading (1.5));
    w.routePoint (2.5, x, z);
    EXPECT_NEAR (x, p2x + 0.017 * std::sin (routeHeading (2.25)), 1e-15);
    EXPECT_NEAR (z, p2z + 0.017 * std::cos (routeHeading (2.25)), 1e-15);

    // On the route and heading along it: the route's turn plus the wobble.
    const double s = 100, t = 12;
    w.routePoint (s, x, z);
    const double wobble = 0.009 * std::sin (0.047 * t + 1.3) + 0.014 * std::sin (0.11 * t);
    EXPECT_NEAR (w.autopilot (t, x, z, routeHeading (s), s), routeTurnRate (s) + wobble, 1e-15);
    // A heading error of -2.5 wraps to 3.78: the correction is +0.06, not -0.06.
    EXPECT_NEAR (w.autopilot (t, x, z, routeHeading (s) + 2.5, s), routeTurnRate (s) + wobble + 0.06, 1e-15);
}

TEST (SceneRoute, StationsStandOffTheRouteOnAlternateSides)
{
    KestrineWorld w;
    for (int k = 1; k <= 6; ++k)
    {
        const auto st = w.stationAt (k);
        const std::uint32_t h = mixHash (static_cast<std::uint32_t> (k + 1000));
        // The station's place along the route, in units of s. One byte of the hash spreads it over
        // 0 to 8 km beyond 22 k + 6, so station 1 lies 28 to 36 km out, which is s = 824 to 1059
        // after dividing by 0.034 km per unit.
        const double D = (8.0 * ((h >> 8) & 0xff) / 255 + 22.0 * k + 6) / 0.034;
        // Clear of the route by 2.5 km for 700 cruise-seconds either way.
        for (double o = D - 700; o <= D + 700; o += 10)
        {
            double rx, rz;
            w.routePoint (o, rx, rz);
            EXPECT_GE (std::hypot (rx - st[0], rz - st[2]), 2.5) << k;
        }
        EXPECT_GE (st[1], 0.25);
        EXPECT_LE (st[1], 0.55);
        // The side is checked for the first two stations, where one must lie right and the other
        // left.
        if (k <= 2)
        {
            EXPECT_EQ (lateralOf (w, D, st[0], st[2]) > 0, k == 1) << "station 1 right, station 2 left";
        }
    }
}

TEST (SceneRoute, TheCorridorMapFollowsTheRoute)
{
    KestrineWorld w;
    for (int i = 0; i < 600; ++i)
        w.advance (0.5);
    const auto& map = w.corridorMap;
    // The ship's own cell lies on the route; the grid's corners are far from it.
    const int col = static_cast<int> ((w.x - w.corridorX) / 0.32), row = static_cast<int> ((w.z - w.corridorZ) / 0.32);
    // The map is stored row by row, 128 cells to a row and 0.32 km to a cell, with corridorX and
    // corridorZ at its low corner. Small bytes mean close to the route and 255 means far from it.
    EXPECT_LE (map[static_cast<std::size_t> (row * 128 + col)], 25);
    int far = 0, near = 0;
    for (auto b : map)
    {
        far += b == 255;
        near += b <= 15;
    }
    EXPECT_GT (far, 128 * 128 / 3);
    EXPECT_GT (near, 30);
    // The map is 128 x 0.32 = 40.96 km wide, so adding 20.48 gives its centre. The centre moves in
    // jumps of 2.56 km, eight whole cells, and not with each small move of the ship.
    EXPECT_NEAR (std::fmod (w.corridorX + 20.48, 2.56), 0, 1e-9);

    // A step of no length must leave the clock, the heading and the map exactly as they were
    // built.
    KestrineWorld still;
    const auto before = still.corridorMap;
    still.advance (0);
    EXPECT_EQ (still.t, 0);
    EXPECT_EQ (still.heading, 0.55);
    EXPECT_EQ (still.corridorMap, before);
}

TEST (SceneView, OptionsShapeTheStartingScene)
{
    auto view = makeView();
    // The default sun stands 13 degrees high. Its y component is the sine of that height, and the
    // x component is the sine of the azimuth scaled by the cosine of the height.
    EXPECT_NEAR (view->sun[1], std::sin (13 * M_PI / 180), 1e-15);
    EXPECT_NEAR (view->sun[0], std::sin (51.51267873219528 * M_PI / 180) * std::cos (13 * M_PI / 180), 1e-15);
    EXPECT_EQ (view->quality, 0);
    EXPECT_FALSE (view->qualityPinned);
    EXPECT_EQ (view->paletteMix, 1.0);
    EXPECT_TRUE (view->craft.hasFlight[4]) << "the swarm is placed before the first frame";

    KestrineView::Options o;
    o.hasSun = true;
    // These values lie outside their ranges and must be clamped: 95 degrees becomes 88 and level 7
    // becomes 3. Further down, -5 degrees becomes 2.
    o.sunElevation = 95;
    o.qualityLevel = 7;
    o.palette = 'b';
    o.effectsOff[5] = true;
    o.craftTraffic = false;
    auto other = makeView (o);
    EXPECT_NEAR (other->sun[1], std::sin (88 * M_PI / 180), 1e-15);
    EXPECT_EQ (other->quality, 3);
    EXPECT_TRUE (other->qualityPinned);
    EXPECT_EQ (other->paletteMix, 0.72);
    // Level and target are both 0, so an effect switched off in the options starts dark instead of
    // fading out from 1.
    EXPECT_EQ (other->world.effectLevel[5], 0);
    EXPECT_EQ (other->world.effectTarget[5], 0);
    EXPECT_EQ (other->world.effectLevel[4], 1);
    EXPECT_EQ (other->effectGates[1], 0) << "level 3 drops rays";
    EXPECT_EQ (other->effectGates[0], 1);
    EXPECT_FALSE (other->craft.hasFlight[4]);
    o.sunElevation = -5;
    EXPECT_NEAR (makeView (o)->sun[1], std::sin (2 * M_PI / 180), 1e-15);

    // A name that is not recognised gives -1, while "plume" gives 5, an index into effectLevel.
    EXPECT_EQ (KestrineView::effectIndex ("Glory"), -1);
    EXPECT_EQ (KestrineView::effectIndex ("plume"), 5);
    // Index 7 is out of range and refused. For index 2 the level is 0 straight after the call,
    // with no advance in between to fade it.
    EXPECT_FALSE (view->setEffect (7, false, true));
    EXPECT_TRUE (view->setEffect (2, false, true));
    EXPECT_EQ (view->world.effectLevel[2], 0);
}

TEST (SceneView, PlucksStrikeBoltsButNotTooOften)
{
    auto view = makeView();
    // The first frame runs with no level at all, so the peak of 1 in the next frame is a clear
    // rise.
    view->peak = 0;
    view->advance (1.0 / 60);
    EXPECT_EQ (view->world.boltCount, 0);
    view->peak = 1.0f;
    view->advance (1.0 / 60);
    EXPECT_EQ (view->world.boltCount, 1);
    // The new bolt has age 0 after the very step that struck it, so it is not aged until the next
    // one. The same step uses up the peak and leaves it at 0.
    EXPECT_EQ (view->world.boltAgeA, 0);
    EXPECT_EQ (view->peak, 0);
    EXPECT_EQ (view->boltBlink, 1);
    // Clearing the smoothed level makes the second peak as sharp a rise as the first. What holds
    // the bolt back is then the time since the last one, a single frame of about 0.017 s.
    view->smoothedLevel = 0; // a second rise within 0.14 s
    view->peak = 1.0f;
    view->advance (1.0 / 60);
    EXPECT_EQ (view->world.boltCount, 1);
}

TEST (SceneView, StormBoltsAndPlumes)
{
    for (double eased : { 0.2, 0.5 })
    {
        KestrineWorld w;
        w.storm = 1;
        int bolts = 0;
        double last = 0, longest = 0, shortest = 1e9;
        // One minute of frames. With gaps of at most about 4.5 s it must hold some thirteen bolts,
        // so the check for more than 10 leaves a margin.
        for (int i = 0; i < 60 * 60; ++i)
        {
            // Written again before each step, so that whatever advance does to these values does
            // not carry over and the storm stays at the chosen strength.
            w.stormMid = w.stormEased = eased;
            w.storm = eased > 0.3 ? 1 : 0;
            const int before = w.boltCount;
            w.advance (1.0 / 60);
            if (w.boltCount != before)
            {
                // The first bolt has no earlier one to measure a gap from.
                if (bolts > 0)
                {
                    longest = std::max (longest, w.t - last);
                    shortest = std::min (shortest, w.t - last);
                }
                ++bolts;
                last = w.t;
            }
        }
        if (eased < 0.3)
            EXPECT_EQ (bolts, 0);
        else
        {
            EXPECT_GT (bolts, 10);
            // Bolts fall on frames, so a gap may miss its limits of 1.2 and 4.5 s by one frame's
            // length.
            EXPECT_GE (shortest, 1.2 - 1.0 / 60);
            EXPECT_LE (longest, 4.5 + 1.0 / 60);
        }
    }

    KestrineWorld w;
    while (w.t < 39)
        w.advance (0.25);
    EXPECT_EQ (w.plume.strength, 0);
    EXPECT_EQ (w.plume.current, -1);
    // The limit of 100 s ends the loop if no plume comes, and the check on w.t below then fails
    // instead of hanging. The first plume is due between 40 and 80 s, and one step of 0.25 s may
    // pass before it is seen.
    while (w.plume.current < 0 && w.t < 100)
        w.advance (0.25);
    EXPECT_GE (w.t, 40);
    EXPECT_LE (w.t, 80.25);
}

TEST (SceneView, NoteDrumsRollTheShorterOrTheNamedWay)
{
    auto view = makeView();
    view->showNote (0); // C
    EXPECT_EQ (view->letterDrum.target, 1);
    view->showNote (2); // D: forward one face
    EXPECT_EQ (view->letterDrum.target, 2);
    view->showNote (0); // back to C
    EXPECT_EQ (view->letterDrum.target, 1);
    // Six semitones are equally far both ways round the octave, so the letter faces decide: from
    // face 1 to face 4 is 3 forward but 5 back on a drum of 8. An odd face of the sharp drum shows
    // the sharp.
    view->showNote (6); // F sharp, a tritone: the shorter way
    EXPECT_EQ (view->letterDrum.target, 4);
    EXPECT_EQ (view->sharpDrum.target % 2, 1);

    auto other = makeView();
    other->showNote (0);
    const int sharpBefore = other->sharpDrum.target;
    other->showNote (1); // C sharp: same letter, the sharp drum steps on onto an odd face
    EXPECT_EQ (other->letterDrum.target, 1);
    EXPECT_EQ (other->sharpDrum.target, sharpBefore + 1);

    DrumSpring a { 3, 0, 3 }, b { 5, 0, 5 };
    // Sends a drum to its blank face 0 and hands the result back through the reference. noteShown
    // is set to 0 first, so that showing no note (-1) is a change from a note on display.
    auto homeOf = [] (DrumSpring& d) {
        KestrineView::Options quiet;
        quiet.craftTraffic = false;
        KestrineView v (quiet);
        v.letterDrum = d;
        v.noteShown = 0;
        v.showNote (-1);
        d = v.letterDrum;
    };
    homeOf (a);
    EXPECT_EQ (a.target, 0);
    EXPECT_EQ (a.position, 3);
    // From face 5 it is 3 on to face 8 but 5 back to face 0, so the drum rolls on. Face 8 is face
    // 0 again, and taking 8 off both values gives target 0 and position 5 - 8 = -3, with the same
    // 3 faces still to travel.
    homeOf (b);
    EXPECT_EQ (b.target, 0);
    EXPECT_EQ (b.position, -3) << "rolls on to face 8, rebased to 0";
}

TEST (SceneView, GaugesReadTheirValues)
{
    auto view = makeView();
    EXPECT_EQ (view->gaugeValue (5), 0.4);
    view->glowReadout = 1;
    EXPECT_DOUBLE_EQ (view->gaugeValue (5), 0.85);
    view->tunerActive = true;
    view->centsValid = true;
    // The gauge stops at 47 either side, so 80 cents reads 47. Without a valid reading it returns
    // to 0 although tunerCents still holds 80.
    view->tunerCents = 80;
    EXPECT_EQ (view->gaugeValue (6), 47);
    view->centsValid = false;
    EXPECT_EQ (view->gaugeValue (6), 0);

    EXPECT_EQ (needleTable()[5].name, "gas_main");
    EXPECT_DOUBLE_EQ (needleAngle (5, needleTable()[5].defaultValue), 0) << "the gas needle rests upright";
    EXPECT_EQ (needleAngle (0, 90), -90);
    EXPECT_EQ (needleAngle (2, 0), 0);
    EXPECT_EQ (needleAngle (6, 50), 40);
}

TEST (SceneFrame, WindowLensJitterAndHistory)
{
    auto view = makeView();
    SceneWindow window;
    auto p = frameParams (*view, window, 1672, 941, 0, 0, false);
    EXPECT_EQ (p.windowX, 0);
    EXPECT_EQ (p.windowY, 295);
    EXPECT_EQ (p.windowW, 1672);
    EXPECT_EQ (p.windowH, 592);
    // Frame 0 has no earlier picture to blend with, so its weight is 1 and its previous camera
    // equals the current one.
    EXPECT_EQ (p.historyWeight, 1);
    EXPECT_EQ (p.previous.position[0], p.position[0]);
    EXPECT_EQ (p.previous.forward[1], p.forward[1]);
    const auto q = frameParams (*view, window, 1672, 941, 16, 0, false);
    // The jitter pattern repeats within 16 frames, so frame 16 is shifted exactly like frame 0.
    EXPECT_EQ (q.jitter[0], p.jitter[0]);
    EXPECT_EQ (q.jitter[1], p.jitter[1]);
    EXPECT_EQ (q.historyWeight, 0.1);
    // Frame numbers wrap at 1024: 1030 - 1024 = 6.
    EXPECT_EQ (frameParams (*view, window, 1672, 941, 1030, 0, false).frameNumber, 6);
    EXPECT_EQ (frameParams (*view, window, 1672, 941, 3, 3, true).historyWeight, 0.25);

    SceneWindow whole;
    // A window over the full height is centred on the picture, so the view needs no vertical
    // shear. The vertical tangent follows from the picture's shape: 1.125 x 600 / 800 = 0.84375.
    whole.y = 0;
    whole.h = 1;
    const auto full = frameParams (*view, whole, 800, 600, 0, 0, false);
    EXPECT_NEAR (full.shear, 0, 1e-15);
    EXPECT_DOUBLE_EQ (full.tangents[1], 1.125 * 600 / 800);

    KestrineView::Options o;
    o.qualityLevel = 3;
    auto coarse = makeView (o);
    SceneWindow tiny;
    // Even a picture of 4 by 7 pixels at the coarse level keeps a scene of 2 by 2, so no size
    // falls to zero.
    const auto small = frameParams (*coarse, tiny, 4, 7, 0, 0, false);
    EXPECT_EQ (small.windowW, 4);
    EXPECT_EQ (small.sceneW, 2);
    EXPECT_EQ (small.sceneH, 2);
}

TEST (SceneFrame, SkyPaletteBoltsAndSigns)
{
    const auto calm = blendPalette (1.0, 0);
    EXPECT_EQ (calm[0][0], 0.97f);
    EXPECT_EQ (calm[18][2], 0.24f);

    auto view = makeView();
    view->world.strikeBoltA();
    // The bolt flickers: full at age 0, dark at 0.05, back at 0.75 by 0.1 and dark again at 0.2.
    // Age 0 must come last, because the light and flash checks after the loop need the bolt at
    // full strength.
    for (double age : { 0.1, 0.05, 0.2, 0.0 })
    {
        view->world.boltAgeA = age;
        const auto sky = frameRecord (*view);
        EXPECT_EQ (sky.channels[0][3], age == 0.1 ? 0.75f : (age == 0 ? 1.0f : 0.0f)) << age;
        EXPECT_GT (sky.radii[0], 0.15f);
    }
    const auto lights = sceneLights (*view, frameRecord (*view));
    EXPECT_EQ (lights.sun[1], view->sun[1]);
    EXPECT_GT (flashAtShip (*view), 0);
    EXPECT_LE (flashAtShip (*view), 1);

    const auto signs = signRects (1672);
    EXPECT_EQ (signs[0].x0, 233);
    EXPECT_EQ (signs[0].y0, 688);
    EXPECT_EQ (signs[0].x1, 273);
    EXPECT_EQ (signs[0].y1, 730);
    // The second sign starts at 271, left of the first one's edge at 273, so the two rectangles
    // overlap by two pixels.
    EXPECT_EQ (signs[1].x0, 271);
    EXPECT_EQ (signs[1].x1, 301);

    // A 4 x 3 picture: opaque pixels at (1, 0) and (2, 2), the rest clear; (0, 1) excluded.
    std::vector<std::uint8_t> px (4 * 3 * 4, 0);
    // Four bytes to a pixel with alpha last: pixel (1, 0) has its alpha at byte 7 and pixel (2, 2)
    // at byte 43.
    px[(0 * 4 + 1) * 4 + 3] = 255;
    px[(2 * 4 + 2) * 4 + 3] = 255;
    // Both bounds start inside out, with minimum 99 and maximum -1, so the first pixel found
    // replaces all four limits.
    AlphaBounds bounds { { 99, 99, -1, -1 }, { 99, 99, -1, -1 }, { { 0, 0, 0, 2 } } };
    scanAlphaBounds (px.data(), 4, 0, 3, bounds);
    EXPECT_EQ (bounds.opaque.minX, 1);
    EXPECT_EQ (bounds.opaque.maxX, 2);
    EXPECT_EQ (bounds.opaque.minY, 0);
    EXPECT_EQ (bounds.opaque.maxY, 2);
    // Pixel (0, 0) is clear too, yet the open bounds start at column 1, since the excluded
    // rectangle keeps column 0 out. On the right they reach the clear pixels of column 3.
    EXPECT_EQ (bounds.open.minX, 1);
    EXPECT_EQ (bounds.open.maxX, 3);
    EXPECT_EQ (bounds.open.maxY, 2);
}
