/*
 * Steers craft bodies past a moving ship so that their hard shapes stay off its hull. Each frame
 * steerBody poses a body with bodyPose, places its shapes with craftColliders and asks
 * closestApproach how near they will come along the ship's predicted route. The answer starts,
 * holds or ends an avoidance, which drives the body's velocity, displacement and attitude.
 * emergencyDodge runs last and corrects what the smooth steering leaves too close within the next
 * second. The state kept between frames lives in CraftBody, and bodyPose reads it back.
 */
#include "scene/CraftFlight.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace scene
{
namespace
{
// Indexed by craft kind. Only row 4 has a jet, and its yaw limit is 0: steerBody chooses tilting
// over banking by jetStrength while bodyPose chooses it by kind 4, so the two must stay in step.
// The longest look-ahead, 30 s, needs 4 * 30 + 1 = 121 samples, which just fills ShipRoute.
constexpr FlightTuning tunings[craftKindCount] = {
    // r0, look-ahead, side, least vertical, accel, vertical limit, level, yaw limit, yaw rate, jet
    { 70, 30, 6, 2, 0.8, 15, -1, 0.25, 0.02, 0 },
    { 50, 16, 10, 3, 1.5, 15, 1, 0.12, 0.03, 0 },
    { 60, 25, 6, 2, 1.0, 15, -1, 0.25, 0.025, 0 },
    { 50, 16, 8, 3, 1.2, 15, -1, 0.35, 0.04, 0 },
    { 32, 12, 4, 3, 2.0, 20, 1, 0, 0, 20 },
};

constexpr double twoPi = 6.2831853;
constexpr double dodgeClearance = 12; // metres

Vec3 add (Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vec3 scaled (Vec3 a, double k) { return { a.x * k, a.y * k, a.z * k }; }

struct ShipFrame
{
    double lateral, up, forward;
};

// A world point (km) in the frame of a route sample, metres.
ShipFrame inShipFrame (Vec3 p, const RouteSample& s)
{
    const double dx = (p.x - s.x) * 1000;
    const double dy = (p.y - s.y) * 1000;
    const double dz = (p.z - s.z) * 1000;
    // At heading 0 lateral is dx and forward is dz; at a quarter turn (sinH 1, cosH 0) forward is
    // dx and lateral is -dz. The lateral axis in the world is therefore (cosH, 0, -sinH), which
    // the avoidance side vectors use.
    return { dx * s.cosH - dz * s.sinH, dy, dx * s.sinH + dz * s.cosH };
}

double outside (double v, double low, double high)
{
    return smath::max (smath::max (low - v, v - high), 0.0);
}

double hullDistanceOf (const ShipFrame& f) { return hullDistance (f.lateral, f.up, f.forward); }

// Least hull distance along the segment a..b, by golden-section search, against both ends.
double segmentHullDistance (const ShipFrame& a, const ShipFrame& b)
{
    // The distance to a convex box is a convex function along a straight segment, so the search
    // cannot settle in a false valley. Each step reuses one inner value and computes one new one;
    // 22 steps shrink the bracket to about 0.000025 of the segment.
    auto at = [&] (double u) {
        return hullDistance (a.lateral + (b.lateral - a.lateral) * u, a.up + (b.up - a.up) * u,
                             a.forward + (b.forward - a.forward) * u);
    };
    double lo = 0, hi = 1;
    double c = 0.38196601, d = 0.6180339887;
    double fc = at (c), fd = at (d);
    for (int step = 0; step < 22; ++step)
    {
        if (fc < fd)
        {
            hi = d;
            d = c;
            fd = fc;
            c = lo + 0.38196601 * (hi - lo);
            fc = at (c);
        }
        else
        {
            lo = c;
            c = d;
            fc = fd;
            d = lo + 0.6180339887 * (hi - lo);
            fd = at (d);
        }
    }
    return smath::min (smath::min (fc, fd), smath::min (hullDistanceOf (a), hullDistanceOf (b)));
}

void clearanceProfile (std::span<const CraftShape> shapes, Vec3 velocity, const ShipRoute& route, int n, double direction,
                       double* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = verticalClearance (shapes, scaled (velocity, 0.25 * i), route.samples[static_cast<std::size_t> (i)],
                                    direction, dodgeClearance);
}

// A new burst needs the last one to have faded below 0.3. With the 1.1 s decay in steerBody that
// takes 1.1 * ln (1 / 0.3), about 1.3 s.
void fireJet (CraftBody& body, const FlightTuning& tuning)
{
    if (tuning.jetStrength > 0 && body.jetCharge < 0.3)
        body.jetCharge = 1;
}

// Fixes the directions once, from where the body will be relative to the ship at sample g, not
// from where it is now. They then hold until steerBody ends the avoidance, so the body does not
// waver between two ways round.
void startAvoidance (CraftBody& body, int bodyIndex, const CraftPose& pose, Vec3 velocity, const ShipRoute& route, int g,
                     const FlightTuning& tuning, const SteerContext& context)
{
    const RouteSample& s = route.samples[static_cast<std::size_t> (g)];
    const double t = 0.25 * g;
    const Vec3 p = add (pose.position, scaled (velocity, t));
    const ShipFrame f = inShipFrame (p, s);
    double side = smath::sign (f.lateral);
    if (std::fabs (f.lateral) < 4)
    {
        // Dead ahead: away from the ship's turn, or a side fixed by the launch and the body.
        if (context.shipSteer > 0.01)
            side = -1;
        else if (context.shipSteer < -0.01)
            side = 1;
        else
            side = hashUnit (static_cast<double> (context.launchCounter) * 131 + bodyIndex) < 0.5 ? -1 : 1;
    }
    // Close to the hull's mid height small motions such as the bob could flip the sign, so the
    // kind's own direction is taken. With f.up 15 the height is 6 and the body climbs; with f.up
    // 12 it is 3 and the table decides.
    const double height = f.up - hull::centreUp;
    const double vertical = std::fabs (height) > 5 ? smath::sign (height) : tuning.levelDirection;

    // A threat that returns within 20 s is met with the previous directions, so the body carries
    // on the way it went instead of turning back.
    if (body.last.engaged && context.clock - body.last.endedAt < 20)
    {
        body.avoid.side = body.last.side;
        body.avoid.vertical = body.last.vertical;
    }
    else
    {
        body.avoid.side = { side * s.cosH, 0, -side * s.sinH };
        body.avoid.vertical = vertical;
    }
    body.avoid.timeClear = 0;
    body.avoid.engaged = true;
    fireJet (body, tuning);
    if (context.counts != nullptr)
        ++context.counts->avoidances;
}

void emergencyDodge (CraftBody& body, std::span<const CraftShape> shapes, const CraftPose& pose, Vec3 velocity,
                     const ShipRoute& route, const FlightTuning& tuning, const SteerContext& context)
{
    constexpr int maxSamples = 5; // one second ahead
    const int n = std::min (maxSamples, route.count);
    if (n <= 0)
        return;
    // Searched anew over the first samples, because the nearest point steerBody found may lie many
    // seconds later. Shapes and velocity are still those from the start of the frame.
    const auto approach = closestApproach (shapes, pose, context.slot.reach * body.size + 10, velocity, route, n, 70);
    if (approach.distance >= dodgeClearance)
        return;
    if (context.counts != nullptr)
        ++context.counts->dodges;

    double profile[maxSamples];
    if (! body.avoid.engaged)
    {
        double upNeed = 0, downNeed = 0;
        clearanceProfile (shapes, velocity, route, n, 1, profile);
        for (int i = 0; i < n; ++i)
            upNeed = i == 0 ? profile[0] : smath::max (upNeed, profile[i]);
        clearanceProfile (shapes, velocity, route, n, -1, profile);
        for (int i = 0; i < n; ++i)
            downNeed = i == 0 ? profile[0] : smath::max (downNeed, profile[i]);

        const RouteSample& s = route.samples[0];
        const double lateral = inShipFrame (pose.position, s).lateral;
        const double side = (std::fabs (lateral) < 4 || lateral > 0) ? 1 : -1;
        body.avoid.side = { side * s.cosH, 0, -side * s.sinH };
        body.avoid.vertical = upNeed <= downNeed ? 1 : -1;
        body.avoid.timeClear = 0;
        body.avoid.engaged = true;
        fireJet (body, tuning);
    }

    const double direction = body.avoid.vertical;
    clearanceProfile (shapes, velocity, route, n, direction, profile);
    // What is missing now is made up at once as a jump in position, and the steepest growth after
    // it becomes extra speed. With 0.002 km needed now and 0.010 km at 1 s, the body jumps 2 m and
    // rate is at least 0.008 km/s.
    const double riseNow = profile[0];
    double rate = 0;
    for (int i = 1; i < n; ++i)
        rate = smath::max (rate, (profile[i] - riseNow) / (0.25 * i));
    body.displacement.y += riseNow * direction;
    // Works on the speed along direction, so up and down share one formula. verticalLimit acts as
    // a floor here: with 15 m/s the body leaves with at least 0.015 km/s.
    body.avoidVelocity.y = direction * smath::max (direction * body.avoidVelocity.y + rate, tuning.verticalLimit * 0.001);
}
} // namespace

const FlightTuning& flightTuning (int kind)
{
    return tunings[std::clamp (kind, 0, craftKindCount - 1)];
}

double hull::sphereRadius()
{
    // Half the box's extents: 14, (28 + 10) / 2 = 19 and (10 + 55) / 2 = 32.5, about 40.2 m in
    // all. A change to the hull box must be repeated here, or closestApproach may skip samples
    // that matter.
    static const double radius = smath::hypot (14, 19, 32.5);
    return radius;
}

double hashUnit (double x)
{
    if (! std::isfinite (x))
        x = 0;
    // fmod keeps the sign of its input, and converting a negative double to an unsigned integer is
    // undefined, so negatives are lifted first: -1 becomes 4294967295.
    double k = std::fmod (std::trunc (x), 4294967296.0);
    if (k < 0)
        k += 4294967296.0;
    std::uint32_t h = (static_cast<std::uint32_t> (k) ^ 0x9E3779B9u) * 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h / 4294967296.0;
}

// Gives the shortest equivalent of an angle difference: 4 rad becomes 4 - 6.283 = -2.283.
double wrapAngle (double x)
{
    return x - twoPi * smath::round (x / twoPi);
}

Mat3 operator* (const Mat3& a, const Mat3& b)
{
    return { { a * b.c[0], a * b.c[1], a * b.c[2] } };
}

// The columns are the model's axes in the world. With all angles 0 the model's +z points up and
// its -y along world +z; a turns that -y to (sin a, 0, cos a), the same sense as a flight's
// heading. A positive b raises the model's +x side and a positive c raises its -y end. The
// determinant is -1, so the matrix mirrors as well as turns.
Mat3 attitudeMatrix (double a, double b, double c)
{
    const double ca = smath::cos (a), sa = smath::sin (a);
    const double cb = smath::cos (b), sb = smath::sin (b);
    const double cc = smath::cos (c), sc = smath::sin (c);
    Mat3 m;
    m.c[0] = { -ca * cb, sb, sa * cb };
    m.c[1] = { -(ca * sb * sc + sa * cc), -cb * sc, sa * sb * sc - ca * cc };
    m.c[2] = { ca * sb * cc - sa * sc, cb * cc, -sa * sb * cc - ca * sc };
    return m;
}

CraftPose bodyPose (const CraftFlight& flight, const CraftBody& body, double t)
{
    const double bob = 0.0025 * smath::sin (6.283 * body.phase + 0.31 * t);
    const double l = 0.012 * smath::sin (4 * body.phase + 0.23 * t);
    const double m = 0.008 * smath::sin (0.17 * t + 2 * body.phase);

    CraftPose pose;
    if (flight.kind == 4)
    {
        const Mat3 r0 = attitudeMatrix (0.05 * t + body.yawOffset, l, m);
        const double angle = smath::hypot (body.tiltX, body.tiltZ);
        pose.rotation = r0;
        if (angle > 1e-5)
        {
            // Tilted toward the dodge: about the horizontal axis across the tilt.
            const double axisLength = smath::hypot (body.tiltZ, -body.tiltX);
            if (axisLength >= 1e-9)
            {
                // This axis carries world up toward (tiltX, tiltZ): a tiltX of 0.3 alone leans it
                // 0.3 rad toward +x.
                const double ux = body.tiltZ / axisLength, uy = 0, uz = -body.tiltX / axisLength;
                const double co = smath::cos (angle), si = smath::sin (angle), k = 1 - co;
                Mat3 tilt;
                tilt.c[0] = { co + ux * ux * k, uy * ux * k + uz * si, uz * ux * k - uy * si };
                tilt.c[1] = { ux * uy * k - uz * si, co + uy * uy * k, uz * uy * k + ux * si };
                tilt.c[2] = { ux * uz * k + uy * si, uy * uz * k - ux * si, co + uz * uz * k };
                // The tilt comes after the slow turn, in world axes, so the lean keeps pointing
                // along the dodge while the body turns.
                pose.rotation = tilt * r0;
            }
        }
    }
    else
    {
        pose.rotation = attitudeMatrix (body.yaw, body.bank + l, body.pitch + m);
    }

    const double along = t - flight.passTime;
    pose.position.x = flight.speed * smath::sin (flight.heading) * along + flight.reference.x + body.offset.x + body.displacement.x;
    pose.position.y = flight.reference.y + body.offset.y + body.displacement.y + bob;
    pose.position.z = flight.speed * smath::cos (flight.heading) * along + flight.reference.z + body.offset.z + body.displacement.z;
    pose.size = body.size;
    pose.phase = body.phase;
    pose.jet = smath::min (1.4 * body.jetLevel, 1);
    return pose;
}

void craftColliders (const CraftSlot& slot, const CraftPose& pose, double t, std::vector<CraftShape>& out)
{
    out.clear();
    const double scale = pose.size * 0.001;
    for (const auto& hard : slot.hards)
    {
        Vec3 a { hard.a[0], hard.a[1], hard.a[2] };
        Vec3 b { hard.b[0], hard.b[1], hard.b[2] };
        if (hard.movesChannel == 3)
        {
            // The sway channel 3 gives the mesh, with the amount as the place along the strand.
            const auto& chan = slot.chanA[3];
            const double amplitude = chan[0], period = chan[1], wave = chan[2];
            // Both ends get the same offset, so the shape shifts without turning or stretching.
            // The shift is 0 at k = 0 and is made in the model's frame, before the pose's
            // rotation.
            const double k = hard.movesAmount;
            const double phi = twoPi * (t / period - wave * k + pose.phase);
            const double dx = smath::sin (phi) * amplitude * k;
            const double dz = smath::sin (1.3 * phi + 1) * amplitude / 3 * k;
            a.x += dx;
            a.z += dz;
            b.x += dx;
            b.z += dz;
        }
        CraftShape shape;
        shape.a = add (pose.position, scaled (pose.rotation * a, scale));
        shape.b = add (pose.position, scaled (pose.rotation * b, scale));
        shape.radius = hard.radius * pose.size;
        shape.capsule = hard.capsule;
        out.push_back (shape);
    }
}

double hullDistance (double lateral, double up, double forward)
{
    return smath::hypot (outside (lateral, -hull::lateral, hull::lateral), outside (up, hull::upLow, hull::upHigh),
                         outside (forward, hull::forwardLow, hull::forwardHigh));
}

double collidersDistance (std::span<const CraftShape> shapes, Vec3 shift, const RouteSample& sample)
{
    double best = 1e9;
    for (const auto& shape : shapes)
    {
        const ShipFrame a = inShipFrame (add (shape.a, shift), sample);
        double d;
        if (shape.capsule)
            d = segmentHullDistance (a, inShipFrame (add (shape.b, shift), sample));
        else
            d = hullDistanceOf (a);
        // Negative means overlap: hullDistance is 0 anywhere inside the box, so a shape of radius
        // 3 m can go down to -3 but no further.
        best = smath::min (best, d - shape.radius);
    }
    return best;
}

// Moves the shapes at constant velocity and keeps the earliest of equal minima. margin must cover
// the shapes' reach from pose.position in metres, or the bound would skip real hits. When the
// bound rules out every sample the result stays 1e9 with index 0, so the distance is only
// meaningful against values up to the cutoff.
Approach closestApproach (std::span<const CraftShape> shapes, const CraftPose& pose, double margin, Vec3 velocity,
                          const ShipRoute& route, int n, double cutoff)
{
    Approach best;
    n = std::min (n, route.count);
    const double sphere = hull::sphereRadius();
    for (int i = 0; i < n; ++i)
    {
        const RouteSample& s = route.samples[static_cast<std::size_t> (i)];
        const Vec3 shift = scaled (velocity, 0.25 * i);
        const ShipFrame f = inShipFrame (add (pose.position, shift), s);
        // Cheap bound first: samples that cannot beat the best or the cutoff skip the search.
        const double bound = smath::hypot (f.lateral, f.up - hull::centreUp, f.forward - hull::centreForward) - margin - sphere;
        if (smath::min (best.distance, cutoff) < bound)
            continue;
        const double d = collidersDistance (shapes, shift, s);
        if (d < best.distance)
        {
            best.distance = d;
            best.index = i;
        }
    }
    return best;
}

// Walks out in 4 m steps before halving, because the distance is not monotonic: a shape below the
// hull that must rise first gets nearer. For a need of 13 m, 12 m is blocked and 16 m clear, and
// eight halvings leave the answer within about 1.6 cm of 13 m. The result is never over 0.8 km.
double verticalClearance (std::span<const CraftShape> shapes, Vec3 shift, const RouteSample& sample, double direction,
                          double clearance)
{
    if (collidersDistance (shapes, shift, sample) >= clearance)
        return 0;
    constexpr double step = 0.004;
    constexpr int maxSteps = 200;
    auto clearAt = [&] (double offset) {
        Vec3 moved = shift;
        moved.y += direction * offset;
        return collidersDistance (shapes, moved, sample) >= clearance;
    };
    double blocked = 0, clear = maxSteps * step;
    bool found = false;
    for (int k = 1; k <= maxSteps; ++k)
    {
        const double offset = k * step;
        if (clearAt (offset))
        {
            clear = offset;
            found = true;
            break;
        }
        blocked = offset;
    }
    if (! found)
        blocked = (maxSteps - 1) * step; // the last step counts as clear
    for (int halving = 0; halving < 8; ++halving)
    {
        const double mid = (blocked + clear) * 0.5;
        if (clearAt (mid))
            clear = mid;
        else
            blocked = mid;
    }
    return std::max (clear, 0.0);
}

// The order matters: shapes and velocity are taken before the body changes, the avoidance state is
// settled before the target speed is chosen, and the dodge follows the integration so that smooth
// steering cannot undo it in the same frame.
void steerBody (const CraftFlight& flight, CraftBody& body, int bodyIndex, const ShipRoute& route, double dt,
                SteerContext& context)
{
    const CraftSlot& slot = context.slot;
    if (! slot.loaded || slot.hards.empty() || route.count <= 0)
        return;
    const FlightTuning& tuning = flightTuning (flight.kind);
    const double r0 = tuning.avoidDistance;

    const CraftPose pose = bodyPose (flight, body, context.clock);
    craftColliders (slot, pose, context.clock, context.shapes);
    const std::span<const CraftShape> shapes (context.shapes);
    const double h = flight.heading, speed = flight.speed;
    const double sh = smath::sin (h), ch = smath::cos (h);
    const Vec3 velocity { speed * sh + body.avoidVelocity.x, body.avoidVelocity.y, speed * ch + body.avoidVelocity.z };

    const int n = static_cast<int> (smath::round (4 * tuning.lookAhead)) + 1;
    const auto approach = closestApproach (shapes, pose, slot.reach * body.size + 10, velocity, route, n, 1.5 * r0);
    const double d = approach.distance;
    const int g = approach.index;
    body.lastApproach = d;
    const bool threat = d < r0;
    if (threat && ! body.avoid.engaged)
        startAvoidance (body, bodyIndex, pose, velocity, route, g, tuning, context);

    // A lag of about half a second for urgency and yaw rate, capped so that a long frame lands on
    // the goal instead of overshooting.
    const double k = smath::min (2 * dt, 1);
    // Stays zero when no avoidance is engaged or one ends this frame, so the avoidance velocity
    // dies away; the displacement already gained is kept.
    Vec3 target; // m/s
    double accel = tuning.accelLimit;
    if (body.avoid.engaged)
    {
        // An avoidance starts inside r0 but ends only after more than 2.5 s at 1.5 * r0 or beyond,
        // with the jet faded. The gap keeps it from flickering at the border.
        body.avoid.timeClear = d < 1.5 * r0 ? 0 : body.avoid.timeClear + dt;
        if (body.avoid.timeClear > 2.5 && body.jetLevel < 0.05)
        {
            body.last.side = body.avoid.side;
            body.last.vertical = body.avoid.vertical;
            body.last.endedAt = context.clock;
            body.last.engaged = true;
            body.avoid.engaged = false;
        }
        else
        {
            // With r0 50 and d 40 this is 0.2 + 0.4 = 0.6; full urgency comes at d = 20.
            const double u = threat ? smath::min ((r0 - d) / r0 + 0.4, 1) : 0.4;
            body.urgency += (u - body.urgency) * k;
            double sideSpeed = body.urgency * tuning.sideSpeed;
            const double direction = body.avoid.vertical;
            const double currentVertical = body.avoidVelocity.y * 1000 * direction;
            double vertical;
            if (threat)
            {
                const double F = 0.25 * g;
                const double need = verticalClearance (shapes, scaled (velocity, F), route.samples[static_cast<std::size_t> (g)],
                                                       direction, r0);
                // need is what is still missing at the closest sample if the current speed holds,
                // hence the sum. A need of 0.03 km at F = 5 asks for 30 * 1.25 / 5 = 7.5 m/s more.
                // The 0.75 s floor keeps the division finite when the closest sample is the
                // present one.
                vertical = smath::max (tuning.leastVerticalSpeed, need * 1000 * 1.25 / smath::max (F, 0.75) + currentVertical)
                           * direction;
                accel = F < 6 ? 4 * tuning.accelLimit : tuning.accelLimit;
            }
            else
            {
                vertical = smath::max (0.4 * tuning.leastVerticalSpeed, currentVertical) * direction;
            }
            // Clamped before the jet is added, so a burst may pass the vertical limit: at L = 0.5
            // and strength 20 it adds 4 m/s vertically and 10 m/s sideways.
            vertical = smath::clamp (vertical, -tuning.verticalLimit, tuning.verticalLimit);

            const double L = body.jetLevel;
            if (tuning.jetStrength > 0 && L > 0.02)
            {
                vertical += direction * 0.4 * tuning.jetStrength * L;
                sideSpeed += L * tuning.jetStrength;
                accel = smath::max (accel, 30 * L);
            }
            target = { body.avoid.side.x * sideSpeed, vertical, body.avoid.side.z * sideSpeed };
        }
    }

    // Toward the target by at most the acceleration limit.
    Vec3 velocityMs = scaled (body.avoidVelocity, 1000);
    // The limit applies to the change as a whole vector, which keeps its direction; limiting each
    // axis alone would bend it.
    Vec3 change { target.x - velocityMs.x, target.y - velocityMs.y, target.z - velocityMs.z };
    const double length = smath::hypot (change.x, change.y, change.z);
    const double most = accel * dt;
    if (length > most)
        change = scaled (change, most / length);
    velocityMs = add (velocityMs, change);
    body.avoidVelocity = scaled (velocityMs, 0.001);
    body.displacement = add (body.displacement, scaled (body.avoidVelocity, dt));

    // Exponential easing looks much the same at any frame rate; a 16 ms frame covers about 2 % of
    // the gap.
    const double settle = 1 - smath::exp (-dt / 0.8);
    if (tuning.jetStrength > 0)
    {
        body.jetLevel += (body.jetCharge - body.jetLevel) * (1 - smath::exp (-dt / 0.15));
        body.jetCharge *= smath::exp (-dt / 1.1);
        double tx = 0, tz = 0;
        if (body.avoid.engaged)
        {
            const double lean = smath::min (1.4 * body.jetLevel, 1) * 0.3;
            tx = body.avoid.side.x * lean;
            tz = body.avoid.side.z * lean;
        }
        body.tiltX += (tx - body.tiltX) * settle;
        body.tiltZ += (tz - body.tiltZ) * settle;
    }
    else
    {
        body.bank += (smath::clamp (-1.5 * body.yawRate, -0.1, 0.1) - body.bank) * settle;
        const double horizontal = smath::hypot (body.avoidVelocity.x, body.avoidVelocity.z) + speed;
        // Half the climb ratio: 5 m/s up at 50 m/s gives 0.05 rad. The 0.005 km/s floor keeps a
        // nearly still body from pitching fully on a tiny climb.
        body.pitch += (smath::clamp (0.5 * body.avoidVelocity.y / smath::max (horizontal, 0.005), -0.1, 0.1) - body.pitch) * settle;
    }

    if (tuning.yawLimit > 0)
    {
        const double vx = speed * sh + body.avoidVelocity.x, vz = speed * ch + body.avoidVelocity.z;
        const double travel = smath::hypot (vx, vz) > 1e-4 ? smath::atan2 (vx, vz) : h;
        const double wanted = h + smath::clamp (wrapAngle (travel - h), -tuning.yawLimit, tuning.yawLimit);
        // Half the remaining angle per second, so the turn slows as it nears wanted: 0.1 rad asks
        // for 0.05 rad/s, which kind 1 cuts to 0.03.
        const double rateTarget = smath::clamp (0.5 * wrapAngle (wanted - body.yaw), -tuning.yawRateLimit, tuning.yawRateLimit);
        body.yawRate += (rateTarget - body.yawRate) * k;
        body.yaw += body.yawRate * dt;
    }

    emergencyDodge (body, shapes, pose, velocity, route, tuning, context);
}
} // namespace scene
