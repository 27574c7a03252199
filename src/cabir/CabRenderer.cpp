/*
 * Computes a cabinet's impulse response by building its spectrum bin by bin and transforming it
 * back to time. Renderer::prepare turns the resolved cabinet into sources, mirror images, filters
 * and noise spectra, and registers their delays in one phase table, which it builds last.
 * Renderer::bin then only reads that state and sums cone points, edges, rear, port, horn, room and
 * tails for one frequency, so bins can be shared out among tasks. render picks the transform
 * length, fills the upper half of the spectrum by symmetry, then cuts and fades the result.
 */
#include "cabir/CabRenderer.h"

#include "cabir/AcousticModels.h"
#include "cabir/SynthTools.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace cabir::synth
{
namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double c0 = speedOfSound;
// The literals 14 and 784 below come from these values: 14 = 2 * 7, and 784 = 7 * 7 * 16. Changing
// either count means changing them too, in conePoints, ringWeights and bin.
constexpr int ringCount = 7;
constexpr int pointsPerRing = 16;

using V3 = std::array<double, 3>;

double distance (const V3& a, const V3& b)
{
    return std::sqrt ((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The negative sign makes this a delay of tau seconds under the transform convention used here.
Complex phasor (double omega, double tau) { return std::polar (1.0, -omega * tau); }

// Delay phasors exp(-j omega_k tau) of every delay of a render. Bin k's value is a
// coarse row (k / fine) times a fine row (k % fine): it depends on k alone, whatever
// the task split, and costs one complex multiply instead of a sine and a cosine.
class PhaseTable
{
public:
    // Returns the index by which bin finds the phasor. Delays must be added before build, since
    // later ones would have no column in the tables.
    size_t add (double tau)
    {
        taus.push_back (tau);
        return taus.size() - 1;
    }

    void build (double omegaPerBin, size_t bins)
    {
        binOmega = omegaPerBin;
        const size_t S = taus.size();
        fine = 1;
        // Finds the smallest power of two whose square covers bins 0..bins. For 4096 bins, 64
        // squared is one short of 4097, so fine becomes 128 and 128 + 33 rows replace 4097.
        while (fine * fine < bins + 1)
            fine <<= 1;
        // The extra row is for the last bin: 4096 / 128 = 32 must be a valid row index.
        const size_t coarseRows = bins / fine + 1;
        // Above 64 MiB the tables stay empty, which at() takes as the sign to compute each phasor
        // directly.
        if ((fine + coarseRows) * S * sizeof (Complex) > (size_t (64) << 20))
            return; // very long renders: direct evaluation
        fineRows.resize (fine * S);
        coarseRowsData.resize (coarseRows * S);
        for (size_t j = 0; j < fine; ++j)
            for (size_t i = 0; i < S; ++i)
                fineRows[j * S + i] = phasor (double (j) * binOmega, taus[i]);
        for (size_t m = 0; m < coarseRows; ++m)
            for (size_t i = 0; i < S; ++i)
                coarseRowsData[m * S + i] = phasor (double (m * fine) * binOmega, taus[i]);
    }

    // Points into the table's storage, so it is valid only while the table lives and isn't built
    // again.
    struct Row
    {
        const PhaseTable& table;
        size_t k;
        const Complex* coarse;
        const Complex* fine;

        Complex operator[] (size_t i) const
        {
            return coarse != nullptr ? coarse[i] * fine[i] : phasor (double (k) * table.binOmega, table.taus[i]);
        }
    };

    Row at (size_t k) const
    {
        if (fineRows.empty())
            return { *this, k, nullptr, nullptr };
        const size_t S = taus.size();
        // Phases add when phasors multiply. With fine = 128, bin 300 is coarse row 2 (bin 256)
        // times fine row 44.
        return { *this, k, &coarseRowsData[(k / fine) * S], &fineRows[(k % fine) * S] };
    }

private:
    std::vector<double> taus;
    std::vector<Complex> fineRows, coarseRowsData;
    size_t fine = 1;
    double binOmega = 0;
};
using Phases = PhaseTable::Row;

struct ConePoint
{
    // Position in metres, share of the cone area, radius as a fraction of the cone's, and angle.
    // The baffle is the plane z = 0 with the microphone on the positive side.
    V3 pos;
    double weight, t, phi;
    int ring;
};

// Samples the cone at the middle radius of 7 rings of equal width. The points of a ring are
// adjacent in the result, and bin relies on this when it divides a point's index by pointsPerRing.
std::vector<ConePoint> conePoints (const ResolvedCab& cab, const XY& centre)
{
    std::vector<ConePoint> points;
    points.reserve (ringCount * pointsPerRing);
    const double R = cab.effective_radius_m;
    for (int i = 0; i < ringCount; ++i)
        for (int j = 0; j < pointsPerRing; ++j)
        {
            const double t = (2.0 * i + 1) / 14.0;
            // Odd rings are turned by half a step, 11.25 degrees, so points don't line up along
            // radii.
            const double phi = (j + (i % 2 == 1 ? 0.5 : 0.0)) * 2 * pi / pointsPerRing;
            // The cone is deepest at its centre and reaches the baffle plane at the rim. Ring i
            // covers (2i + 1) / 49 of the area, split over 16 points, so the weights sum to 1.
            points.push_back ({ { centre[0] + R * t * std::cos (phi), centre[1] + R * t * std::sin (phi),
                                  -cab.cone_depth_fraction_of_radius * R * (1 - t) },
                                (2.0 * i + 1) / 784.0, t, phi, i });
        }
    return points;
}

V3 micPosition (const ResolvedCab& cab)
{
    // Offsets are measured from the first driver, in cone radii. The list must not be empty;
    // render and arrivalTime check that first.
    const auto& d0 = cab.driver_xy.front();
    const double R = cab.effective_radius_m;
    return { d0[0] + R * cab.mic_radial_offset_fraction, d0[1] + R * cab.mic_vertical_offset_fraction, cab.mic_distance_m };
}

V3 micAxis (const ResolvedCab& cab)
{
    const double ox = cab.mic_radial_offset_fraction, oy = cab.mic_vertical_offset_fraction;
    const double rho = std::hypot (ox, oy);
    // With the microphone on the driver's axis there is no direction towards the centre, so the
    // tilt goes towards -x by convention.
    const double ux = rho <= 1e-6 ? -1.0 : -ox / rho;
    const double uy = rho <= 1e-6 ? 0.0 : -oy / rho;
    const double tilt = cab.mic_axis_tilt_deg * pi / 180;
    // A unit vector: tilt 0 looks straight at the baffle, and a positive tilt turns it towards the
    // centre of the first driver. For offsets (0.5, 0) and 45 degrees it is about (-0.71, 0,
    // -0.71).
    return { std::sin (tilt) * ux, std::sin (tilt) * uy, -std::cos (tilt) };
}

// One radiating point as the microphone sees it: everything of the pattern and
// the path that does not depend on frequency.
struct SourceView
{
    // lossLn is the natural log of the full off-axis loss and fullLoss its exponential. Despite
    // its name, invR2 is 1 / (r + 0.02), not an inverse square.
    double cosTheta = 1, invR2 = 0, lossLn = 0, fullLoss = 1, invDist = 0;
    size_t phase = 0; // delay in the render's phase table
};

struct Mic
{
    const ResolvedCab& cab;
    V3 pos, axis;
    double tref = 0;
    PhaseTable* phases = nullptr;

    // Registers a delay as a side effect, so it may be called only before the phase table is
    // built. extraPath lengthens the delay and lowers the level but leaves angle and proximity
    // alone. A given delay is used as it stands, so the caller must already have subtracted tref.
    SourceView view (const V3& source, double extraPath = 0, std::optional<double> delay = {}) const
    {
        const V3 v { source[0] - pos[0], source[1] - pos[1], source[2] - pos[2] };
        const double r = std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        SourceView s;
        // Rounding could push the quotient just past 1, where acos gives NaN, hence the clamp. A
        // source at the microphone itself counts as on axis.
        s.cosTheta = r > 0 ? std::clamp ((v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2]) / r, -1.0, 1.0) : 1.0;
        const double deg = std::acos (s.cosTheta) * 180 / pi;
        // Bends the angle so that u is 0 on axis, 2.5 at 60 degrees, 4 at 90 and 6 at 180.
        // mic_off_axis[0] is thus the loss in dB at 90 degrees: a value of 8 gives 5 dB at 60
        // degrees and 12 dB at 180.
        const double u = deg <= 60 ? 2.5 * deg / 60 : (deg <= 90 ? 2.5 + 1.5 * (deg - 60) / 30 : 4 + 2 * (deg - 90) / 90);
        s.lossLn = -cab.mic_off_axis[0] / 4 * u * std::log (10.0) / 20;
        s.fullLoss = std::exp (s.lossLn);
        // The added 2 cm keeps the proximity term finite when the source touches the microphone.
        s.invR2 = 1 / (r + 0.02);
        const double path = std::max (r + extraPath, 1e-4);
        s.invDist = 1 / path;
        s.phase = phases->add (delay ? *delay : path / c0 - tref);
        return s;
    }
};

// Per-frequency constants of the microphone pattern; same result as micResponse.
struct MicBin
{
    Complex proxCoef;
    double weight = 0;
    bool figure8 = false;

    // Needs f > 0, because the proximity term divides by the wave number.
    MicBin (const ResolvedCab& cab, double f)
    {
        const Complex hp = cab.proximity_corner_hz <= 0 ? Complex (1.0)
                                                        : Complex (0, f / cab.proximity_corner_hz) / Complex (1, f / cab.proximity_corner_hz);
        const double k = 2 * pi * f / c0;
        // The term rises as frequency falls, like 1 / f. Below the corner the high-pass falls at
        // the same rate, so the product levels off instead of growing without limit.
        proxCoef = hp * (0.55 * cab.proximity_strength) / Complex (0, k);
        const double top = std::log2 (cab.mic_off_axis[1] / 1000);
        const double octaves = std::log2 (f / 1000);
        // The loss sets in from 1 kHz and is complete at mic_off_axis[1], measured in octaves.
        // With 8000 there, top is 3 and 2 kHz gets a third of it. At 1000 or below there is no
        // ramp, and the full loss applies above 1 kHz.
        weight = top > 0 ? std::clamp (octaves / top, 0.0, 1.0) : (octaves > 0 ? 1.0 : 0.0);
        figure8 = cab.figure8;
    }

    Complex pattern (const SourceView& s) const
    {
        const Complex prox = 1.0 + proxCoef * s.invR2;
        // A figure-of-eight has no off-axis loss here; its response changes sign for sources
        // behind it.
        if (figure8)
            return prox * s.cosTheta;
        // The loss scales in dB, hence the exponent. The two end cases skip the exponential, which
        // matters because this runs for each source in each bin.
        const double loss = weight <= 0 ? 1.0 : (weight >= 1 ? s.fullLoss : std::exp (s.lossLn * weight));
        // A cardioid: half pressure, half gradient. Proximity lifts only the gradient half.
        return (0.5 + 0.5 * s.cosTheta * prox) * loss;
    }

    // pattern / distance x delay
    Complex path (const SourceView& s, const Phases& phases) const { return pattern (s) * s.invDist * phases[s.phase]; }
};

// A direct source and its floor image with their scales.
struct Imaged
{
    // The second view is meaningful only when count is 2. sum applies scale[1] alone, because
    // scale[0] stays 1.
    SourceView view[2];
    double scale[2] { 1, 0 };
    int count = 1;

    Complex sum (const MicBin& mb, const Phases& phases) const
    {
        Complex s = mb.path (view[0], phases);
        if (count > 1)
            s += scale[1] * mb.path (view[1], phases);
        return s;
    }
};

struct RoomImage
{
    SourceView view;
    double order, reflection; // order of reflection, floor factor
    double sinA;
    bool inFront;
};

struct Driver
{
    XY centre;
    double gain = 1;
    double piston = 0;                   // sum of weight / distance at the live microphone
    std::vector<Imaged> points;          // 112
    std::vector<size_t> jitter;          // per point, phase of the jitter delay
    std::vector<BreakupMode> modes;
    std::vector<std::vector<double>> shapes; // [mode][point]
    Imaged cap;
    Imaged rear, backWall;
    double rearShade[2] {}, wallShade[2] {};
    SourceView edges[4];
    std::vector<RoomImage> frontImages, rearImages;
};

// FNV-1a over whole 32-bit words instead of bytes. Values are rounded to thousandths first, so
// rounding noise in the inputs rarely changes the seed, and equal inputs give equal noise.
uint32_t fnvWords (std::initializer_list<double> values)
{
    uint32_t h = 0x811c9dc5u;
    for (double v : values)
    {
        h ^= static_cast<uint32_t> (std::llround (v * 1000 + 1000000));
        h *= 16777619u;
    }
    return h;
}

// Repeatable noise in the range -1 to 1. The state must not be zero: it would stay zero and yield
// -1 on each call.
struct XorShift
{
    uint32_t h;
    double next()
    {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        return h * 0x1p-31 - 1;
    }
};

// Weight of one point in each ring, the same value conePoints stores. Multiplied by 16 points and
// summed over the rings this makes 1.
std::vector<double> ringWeights()
{
    std::vector<double> w (ringCount);
    for (int i = 0; i < ringCount; ++i)
        w[size_t (i)] = (2.0 * i + 1) / 784.0;
    return w;
}

size_t sampleCount (double sampleRate, double ms)
{
    const double v = std::round (sampleRate * ms / 1000);
    // Non-finite, zero and negative durations give 0. The cap is applied before the cast, since
    // converting a double that is too large is undefined. 50 ms at 48000 Hz gives 2400.
    return std::isfinite (v) && v > 0 ? static_cast<size_t> (std::min (v, double (maxRenderLength))) : 0;
}

Spectrum noiseTail (uint32_t state, double decayMs, double fs, size_t n)
{
    Spectrum x (n);
    XorShift rng { state };
    double energy = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double tMs = double (i) * 1000 / fs;
        // Silent for the first millisecond, then faded in until 6 ms, so the tail doesn't mask the
        // direct sound. One random number is drawn per sample even while the gain is zero.
        const double v = std::exp (-tMs / decayMs) * rng.next() * std::clamp ((tMs - 1) / 5, 0.0, 1.0);
        x[i] = v;
        energy += v * v;
    }
    // Scales the tail to unit energy, so the level applied in bin doesn't depend on decay time or
    // length. A transform too short to reach the fade-in has no energy and stays silent.
    const double scale = energy > 0 ? 1 / std::sqrt (energy) : 0;
    for (auto& v : x)
        v *= scale;
    fft (x, false);
    return x;
}

// Call prepare once and then bin as often as needed. bin is const and changes no members, so
// several tasks may call it at the same time.
class Renderer
{
public:
    // The microphone holds a pointer to this object's own phase table, so a Renderer must not be
    // copied or moved: the copy would register delays in the original.
    Renderer (const ResolvedCab& c, size_t n) : cab (c), N (n), mic { c, micPosition (c), micAxis (c), 0, &phases } {}

    void prepare();
    Complex bin (size_t k) const;

    const ResolvedCab& cab;
    size_t N;
    PhaseTable phases;
    Mic mic;

private:
    Imaged imaged (const V3& p, double extraPath = 0) const
    {
        Imaged s;
        s.view[0] = mic.view (p, extraPath);
        if (cab.floor_reflection > 0)
        {
            // Mirrors the height in the floor plane: with floorY = -0.5, a source at 0.1 has its
            // image at -1.1. extraPath applies to both.
            s.view[1] = mic.view ({ p[0], 2 * floorY - p[1], p[2] }, extraPath);
            s.scale[1] = cab.floor_reflection;
            s.count = 2;
        }
        return s;
    }

    std::vector<RoomImage> roomImages (const V3& source, double axisSign) const;
    // How closed the back is: 1 for a closed box, 0 for an open one, and the given fraction for a
    // half-open one.
    double closedShare() const { return cab.open_back ? (cab.half_back ? cab.half_back_closed_fraction : 0.0) : 1.0; }

    double fs = 48000, floorY = 0, fStep = 1;
    std::vector<Driver> drivers;
    std::vector<double> ringW = ringWeights();
    double pistonRef = 0;
    Spectrum coil;
    Imaged port, horn;
    double portScale = 0, hornScale = 0, helmholtzHz = 0, cavityNull = 0;
    std::vector<Biquad> bodyEq, presenceEq, hornEq;
    std::vector<size_t> echoPhases;
    bool room = false;
    Spectrum roomLow, roomHigh, topSpec, boxSpec;
    double boxTailLevel = 0;
    SourceView diffuse[6];
};

// Mirrors a source in the six room surfaces, up to second order. axisSign is the way the source
// faces, 1 for the front and -1 for the rear.
std::vector<RoomImage> Renderer::roomImages (const V3& s, double axisSign) const
{
    // The room in cabinet coordinates, with the origin at the centre of the baffle. The back wall
    // lies room_back_m behind the rear of the box.
    const double lo[3] { cab.room_side_m - cab.room_width_m / 2, floorY, -cab.baffle_depth_m - cab.room_back_m };
    const double hi[3] { lo[0] + cab.room_width_m, floorY + cab.room_height_m, lo[2] + cab.room_length_m };
    auto coordinate = [&] (int axis, int n)
    {
        const double span = hi[axis] - lo[axis];
        switch (n)
        {
            // One reflection mirrors the coordinate in a wall; two reflections in opposite walls
            // shift it by twice the span without mirroring.
            case 1: return 2 * hi[axis] - s[size_t (axis)];
            case -1: return 2 * lo[axis] - s[size_t (axis)];
            case 2: return s[size_t (axis)] + 2 * span;
            case -2: return s[size_t (axis)] - 2 * span;
            default: return s[size_t (axis)];
        }
    };

    std::vector<RoomImage> images;
    for (int nx = -2; nx <= 2; ++nx)
        for (int ny = -2; ny <= 2; ++ny)
            for (int nz = -2; nz <= 2; ++nz)
            {
                const int order = std::abs (nx) + std::abs (ny) + std::abs (nz);
                // Order 0 is the source itself, which bin already sums in more detail.
                if (order == 0 || order > 2)
                    continue;
                // An index of -1 means one floor bounce. Both +2 and -2 mean one bounce on the
                // floor and one on the ceiling.
                const int floorBounces = (ny == -1 || std::abs (ny) == 2) ? 1 : 0;
                const double floorFactor = floorBounces ? cab.floor_reflection : 1.0;
                // With no floor reflection these images would add nothing, so they don't take up
                // columns in the phase table.
                if (floorFactor == 0)
                    continue;
                const V3 p { coordinate (0, nx), coordinate (1, ny), coordinate (2, nz) };
                // An odd number of reflections along z turns the source round; two restore its
                // direction.
                const double sign = (std::abs (nz) % 2 == 1) ? -axisSign : axisSign;
                const double d = std::max (distance (p, mic.pos), 1e-4);
                // Cosine of the angle between the image's facing direction and the line to the
                // microphone. Its sign decides which directivity bin uses.
                const double cosA = (mic.pos[2] - p[2]) * sign / d;
                images.push_back ({ mic.view (p), double (order), floorFactor, std::sqrt (std::max (0.0, 1 - cosA * cosA)), cosA > 0 });
            }
    return images;
}

// Time from the nearest cone point of any driver to p. Driver gains play no part, and an empty
// list gives 0.
double arrivalFrom (const ResolvedCab& cab, const V3& p)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& centre : cab.driver_xy)
        for (const auto& pt : conePoints (cab, centre))
            best = std::min (best, distance (p, pt.pos) / c0);
    return std::isfinite (best) ? best : 0.0;
}

void Renderer::prepare()
{
    fs = cab.sample_rate;
    const double R = cab.effective_radius_m;
    const double W = cab.baffle_width_m, H = cab.baffle_height_m, D = cab.baffle_depth_m;
    floorY = -H / 2 - cab.floor_gap_m;
    fStep = 115 / W;
    room = cab.room_width_m > 0;

    // Must be set before the first view, because views subtract it from their delays. A reference
    // of zero or more lets several renders share one time origin; a negative one puts the first
    // arrival at time zero.
    mic.tref = cab.reference_arrival_s >= 0 ? cab.reference_arrival_s : arrivalFrom (cab, mic.pos);

    // Rear shading constants.
    const double aEq = std::sqrt (W * H / pi);
    const double dMic = std::max (0.005, cab.mic_distance_m);
    const double cp = (aEq - std::atan (aEq / dMic) * dMic) * 2 / pi;
    // Shades a rear source by its path length, relative to a baffle treated as a disc of equal
    // area. The factor is held between 0.2 and 1, so the rear never vanishes entirely.
    auto shade = [&] (const SourceView& v) { return std::clamp (1 - (1 / v.invDist) * cp / (D * D), 0.2, 1.0); };

    const XY first = cab.driver_xy.front();
    // Midway points for diffraction: left and right at the first driver's height, bottom and top
    // at its x. All drivers share them.
    const V3 edges[4] { { -W / 2, first[1], 0 }, { W / 2, first[1], 0 }, { first[0], -H / 2, 0 }, { first[0], H / 2, 0 } };

    for (size_t i = 0; i < cab.driver_xy.size(); ++i)
    {
        Driver d;
        d.centre = cab.driver_xy[i];
        // The gain and mode lists may be shorter than the driver list: a missing gain counts as 1,
        // missing modes as none.
        d.gain = i < cab.driver_gains.size() ? cab.driver_gains[i] : 1.0;
        if (i < cab.driver_modes.size())
            d.modes = cab.driver_modes[i];

        const auto pts = conePoints (cab, d.centre);
        for (size_t j = 0; j < pts.size(); ++j)
        {
            d.points.push_back (imaged (pts[j].pos));
            d.piston += pts[j].weight / std::max (distance (mic.pos, pts[j].pos), 1e-4);
            if (cab.cone_decouple_floor > 0)
            {
                // Scrambles the driver and point indices into a fixed pseudo-random delay between
                // 0 and cone_floor_jitter_ms, so repeated renders are identical. The list stays
                // empty without a decoupled floor, and bin then doesn't read it.
                uint32_t h = static_cast<uint32_t> (i * 7919 + 1 + j * 104729);
                h ^= h >> 16;
                h *= 0x7feb352du;
                h ^= h >> 15;
                h *= 0x846ca68bu;
                h ^= h >> 16;
                d.jitter.push_back (phases.add (h * 0x1p-32 * cab.cone_floor_jitter_ms * 0.001));
            }
        }
        for (const auto& m : d.modes)
        {
            std::vector<double> shape (pts.size());
            // A mode's amplitude at each point: a cosine along the radius times one round the
            // cone. With angular order 0 the second factor is 1 and the asymmetry is ignored.
            for (size_t j = 0; j < pts.size(); ++j)
                shape[j] = std::cos (m.radial_order * pi * pts[j].t + m.radial_phase)
                           * (m.angular_order != 0 ? std::cos (m.angular_order * pts[j].phi + m.angular_phase) + m.asymmetry : 1.0);
            d.shapes.push_back (std::move (shape));
        }

        d.cap = imaged ({ d.centre[0], d.centre[1], -cab.cone_depth_fraction_of_radius * R });
        if (cab.open_back)
        {
            d.rear = imaged ({ d.centre[0], d.centre[1], -D });
            // The rear source mirrored in the wall behind the cabinet: with a depth of 0.3 and a
            // wall 0.5 away it sits at z = -1.3.
            d.backWall = imaged ({ d.centre[0], d.centre[1], -D - 2 * cab.back_wall_m });
            for (int img = 0; img < 2; ++img)
            {
                d.rearShade[img] = shade (d.rear.view[img]);
                d.wallShade[img] = shade (d.backWall.view[img]);
            }
        }
        for (int e = 0; e < 4; ++e)
        {
            const V3 c { d.centre[0], d.centre[1], 0 };
            // The delay covers driver to edge to microphone, while the angle is that of the edge.
            // It is passed in ready-made because view would count only the second leg.
            d.edges[e] = mic.view (edges[e], 0, (distance (edges[e], c) + distance (mic.pos, edges[e])) / c0 - mic.tref);
        }
        if (room)
        {
            d.frontImages = roomImages ({ d.centre[0], d.centre[1], 0 }, 1);
            if (cab.open_back)
                d.rearImages = roomImages ({ d.centre[0], d.centre[1], -D }, -1);
        }
        drivers.push_back (std::move (d));
    }

    // (a) voice-coil inductance roll-off, minimum phase
    coil.assign (N, Complex (1.0));
    if (cab.coil_corner_hz > 0)
    {
        std::vector<double> mag (N / 2 + 1);
        // Falls by 3 dB per octave well above the corner, half the slope of a first-order filter.
        // At the corner the gain is 2^-0.25 = 0.84, or -1.5 dB.
        for (size_t k = 0; k <= N / 2; ++k)
            mag[k] = std::pow (1 + std::pow (double (k) * fs / double (N) / cab.coil_corner_hz, 2), -0.25);
        coil = minimumPhase (mag, N);
    }

    // (b) piston level at the reference microphone: the horn level is set against it
    const V3 refPos { first[0] + R * cab.reference_mic_offset_fraction, first[1], cab.reference_mic_distance_m };
    for (const auto& p : conePoints (cab, first))
        pistonRef += p.weight / std::max (distance (refPos, p.pos), 1e-4);

    // (c) horn
    if (cab.horn_present)
    {
        const V3 hornPos { cab.horn_xy[0], cab.horn_xy[1], -cab.horn_extra_acoustic_depth_m };
        horn = imaged (hornPos);
        hornScale = std::pow (10.0, cab.horn_level_db / 20);
        // Multiplying by the distance cancels the horn's own 1 / distance at the reference
        // position, so horn_level_db there is relative to the cone's piston level.
        if (cab.horn_at_mic_given)
            hornScale *= pistonRef * std::max (distance (refPos, hornPos), 1e-4);
    }

    if (cab.ported)
    {
        // A rear port is modelled in the baffle plane, with the way round the box added as extra
        // path.
        const double extra = cab.port_rear ? W / 2 + D : 0.0;
        port = imaged ({ cab.equivalent_port_xy[0], cab.equivalent_port_xy[1], 0 }, extra);
        double gains = 0;
        for (const auto& d : drivers)
            gains += d.gain;
        // Port area over cone area, the cone converted to square centimetres: a radius of 0.13 m
        // is about 531, so a port of 106 gives 0.2 for one driver of gain 1.
        portScale = cab.equivalent_port_area_cm2 / (pi * R * R * 10000) * gains;
    }

    // (d) equalisers
    auto design = [&] (const std::vector<Triple>& list, std::vector<Biquad>& out)
    {
        for (const auto& t : list)
            out.push_back (designBiquad ("peak", t[0], t[1], t[2], fs));
    };
    design (cab.body_eq, bodyEq);
    design (cab.mic_presence_eq, presenceEq);
    design (cab.horn_response_eq, hornEq);

    if (cab.half_back)
    {
        const double S = (1 - cab.half_back_closed_fraction) * W * H;
        const double ro = std::sqrt (S / pi);
        // Helmholtz resonance of the box volume with the open part of the back as its neck; the
        // neck length grows with the opening's equivalent radius.
        helmholtzHz = c0 / (2 * pi) * std::sqrt (S / ((1.7 * ro + 0.015) * W * H * D));
    }
    // Frequency at which the depth is half a wavelength. bin uses it to recognise the depth mode,
    // which an open back cannot hold.
    cavityNull = c0 / (2 * D);

    std::vector<double> echoDims;
    switch (cab.box_echo_order)
    {
        case 7: echoDims = { std::sqrt (W * W + H * H + D * D), std::sqrt (W * W + H * H), std::sqrt (W * W + D * D),
                             std::sqrt (H * H + D * D), W, H, D }; break;
        case 1: echoDims = { D }; break;
        default: echoDims = { W, H, D }; break;
    }
    // A round trip takes twice the dimension. tref isn't subtracted, because the echo is relative
    // to the sound already in the box.
    for (double dim : echoDims)
        echoPhases.push_back (phases.add (2 * dim / c0));

    // (f) room tail: exponentially decaying noise whose level follows the room's diffuse field
    if (room)
    {
        const double Wr = cab.room_width_m, Lr = cab.room_length_m, Hr = cab.room_height_m;
        const double V = Wr * Lr * Hr, S = 2 * (Hr * Wr + Lr * Wr + Hr * Lr);
        // The tail ramps in between these two times, from half the smallest dimension to twice the
        // largest, while the image sources carry the early reflections.
        const double t0 = std::min ({ Wr, Lr, Hr }) / 2 / c0, t1 = 2 * std::max ({ Wr, Lr, Hr }) / c0;
        // The microphone position is rounded to quarter metres, so small moves keep the same
        // noise: 0.30 and 0.35 share a seed, 0.40 doesn't.
        const uint32_t seed = fnvWords ({ std::round (4 * mic.pos[0]), std::round (4 * mic.pos[1]), std::round (4 * mic.pos[2]), Wr, Lr, Hr });
        const size_t count = sampleCount (fs, cab.length_ms);
        const V3 apex { first[0], first[1], -cab.cone_depth_fraction_of_radius * R };
        const double r = distance (mic.pos, apex);

        auto tail = [&] (double absorption)
        {
            const double alpha = std::clamp (absorption, 0.01, 0.99);
            // Sabine's formula. A 5 x 4 x 2.5 m room has a volume of 50 and a surface of 85, so an
            // absorption of 0.2 gives about 0.47 s.
            const double t60 = 0.161 * V / (alpha * S);
            std::vector<double> s (count);
            // Both tails start from the same seed, so they differ in decay and level but not in
            // their random sequence, and blending them in bin doesn't mix unrelated noise.
            XorShift rng { seed };
            double energy = 0;
            for (size_t i = 0; i < count; ++i)
            {
                const double t = double (i) / fs;
                // 6.91 is ln 1000, so the amplitude falls by 60 dB in t60.
                s[i] = rng.next() * std::exp (-6.91 * t / t60) * std::clamp ((t - t0) / (t1 - t0), 0.0, 1.0);
                energy += s[i] * s[i];
            }
            // Dividing by the energy normalises the noise before its level is set. That level
            // rises with the square of the distance and falls with the room constant alpha * S /
            // (1 - alpha).
            const double g = energy > 0 ? std::sqrt (std::exp (-6.9 * (t1 + t0) / t60) * cab.room_tail * 8 * pi * r * r
                                                     / (alpha * S / (1 - alpha)) / energy)
                                        : 0.0;
            Spectrum x (N);
            for (size_t i = 0; i < std::min (count, N); ++i)
                x[i] = s[i] * g;
            fft (x, false);
            return x;
        };
        roomLow = tail (cab.room_absorption);
        roomHigh = tail (cab.room_absorption_high);

        const V3 dirs[6] { { 3, 0, 0 }, { -3, 0, 0 }, { 0, 3, 0 }, { 0, -3, 0 }, { 0, 0, 3 }, { 0, 0, -3 } };
        // Six directions around the microphone, 3 m away, sample its pattern for diffuse sound.
        // Only the pattern of these views is used, not their delays.
        for (int i = 0; i < 6; ++i)
            diffuse[i] = mic.view ({ mic.pos[0] + dirs[i][0], mic.pos[1] + dirs[i][1], mic.pos[2] + dirs[i][2] });
    }

    // Box and top tails.
    const uint32_t boxHash = fnvWords ({ W, H, D, double (cab.driver_xy.size()) });
    if (cab.top_tail[0] > 0)
        topSpec = noiseTail (0u ^ boxHash, cab.top_tail[2], fs, N);
    if (cab.box_tail[0] > 0)
    {
        // The changed seed keeps this noise different from the top tail's, while the same box
        // still gets the same noise each time.
        boxSpec = noiseTail (0x9e3779b9u ^ boxHash, cab.box_tail[4], fs, N);
        boxTailLevel = (1 - closedShare()) * cab.box_tail[1] + closedShare() * cab.box_tail[0];
    }

    // Must come last, after all views, jitter delays and echo delays have been registered.
    phases.build (2 * pi * fs / double (N), N / 2);
}

// Response at bin k. It depends on k and the prepared state alone, so neither the order of bins
// nor the number of tasks matters.
Complex Renderer::bin (size_t k) const
{
    const double f = double (k) * fs / double (N);
    const double omega = 2 * pi * f;
    const MicBin mb (cab, f);
    const auto row = phases.at (k);
    const double closed = closedShare();

    // 1. enclosure
    const auto [cone, portOut] = boxResponse (cab, f);
    Complex enclosure = cone, transfer = 0;
    if (cab.open_back)
    {
        const auto [load, duct] = openBackPath (cab, f);
        // A half-open back applies the open-back load in proportion to its opening: with a quarter
        // closed, the factor is 1 + 0.75 * (load - 1).
        enclosure *= cab.half_back ? 1.0 + (1 - cab.half_back_closed_fraction) * (load - 1.0) : load;
        transfer = duct;
    }

    // 2. resonances, 3. box echo
    Complex resonance = 1.0;
    for (const auto& m : cab.cavity_modes)
    {
        double share = 1;
        if (cab.open_back)
        {
            // Within 8% of the depth null a mode is dropped for an open back and scaled by the
            // closed fraction for a half-open one. Elsewhere a cavity share of 0.2 with half the
            // back closed gives 1 - 0.8 * 0.5 = 0.6.
            const bool atNull = std::abs (m[0] - cavityNull) <= 0.08 * cavityNull;
            if (cab.half_back)
                share = atNull ? cab.half_back_closed_fraction
                               : 1 - (1 - cab.open_back_cavity_share) * (1 - cab.half_back_closed_fraction);
            else
                share = atNull ? 0.0 : cab.open_back_cavity_share;
        }
        // m holds frequency, Q and gain in dB. The response reaches the full gain where the
        // band-pass is 1 and returns to 1 away from it.
        if (share != 0)
            resonance *= 1.0 + share * (std::pow (10.0, m[2] / 20) - 1) * bandPass2 (f, m[0], m[1]);
    }
    for (const auto& m : cab.panel_modes)
        resonance *= 1.0 + (std::pow (10.0, m[2] / 20) - 1) * bandPass2 (f, m[0], m[1]);
    for (const auto& b : bodyEq)
        resonance *= biquadResponse (b, f, fs);
    const double echoGain = closed * cab.box_echo[0];
    if (echoGain != 0)
    {
        Complex e = 0;
        for (size_t i : echoPhases)
            e += row[i];
        e *= highPass2 (f, cab.box_echo[1], 0.707) * lowPass2 (f, cab.box_echo[2], 0.707) / double (echoPhases.size());
        // Dividing sums the endless series of repeated round trips, each one weaker by echoGain *
        // e, so no loop over echoes is needed.
        resonance /= 1.0 - echoGain * e;
    }

    // 4. baffle step, woofer envelope, dust cap
    const double baffleStep = std::pow (10.0, -cab.baffle_step_depth_db / 20 / (1 + (f / fStep) * (f / fStep)));
    Complex woofer = lowPass2 (f, cab.woofer_lowpass_hz, cab.woofer_envelope_Q);
    if (cab.woofer_lowpass_second[0] > 0)
        woofer *= lowPass2 (f, cab.woofer_lowpass_second[0], cab.woofer_lowpass_second[1]);
    Complex capFilter = 0;
    if (cab.cap_top[0] > 0)
    {
        const Complex hp = highPass2 (f, cab.cap_top[1], 0.707);
        capFilter = cab.cap_top[0] * hp * hp * lowPass2 (f, cab.cap_top[2], cab.cap_top[3]);
    }
    const Complex coilK = coil[k];

    // Cone rings: decoupling towards the rim and the decoupled floor.
    double inv1q[ringCount], floorAmp[ringCount];
    double moving = 0;
    for (int r = 0; r < ringCount; ++r)
    {
        const double t = (2.0 * r + 1) / 14.0;
        // Outer rings stop following the coil first. At cone_decouple_hz the rim ring has t =
        // 13/14 and q = 0.86, so it keeps 0.54 of its motion, while the innermost keeps 0.995.
        const double q = (f * t / cab.cone_decouple_hz) * (f * t / cab.cone_decouple_hz);
        inv1q[r] = 1 / (1 + q);
        // The decoupled part grows as the ring lets go and fades again above its own low-pass.
        floorAmp[r] = cab.cone_decouple_floor > 0
                          ? cab.cone_decouple_floor / (1 + (f / cab.cone_floor_lowpass_hz) * (f / cab.cone_floor_lowpass_hz)) * q / (q + 1)
                          : 0.0;
        moving += ringW[size_t (r)] * pointsPerRing * inv1q[r];
    }
    const double whole = 1.0; // the ring weights sum to the whole cone
    // A lighter moving part is driven harder. With moving = 0.5 the factor is 2 without fixed
    // mass, 1.33 with half the mass fixed, and 1 when all of it is.
    const double norm = cab.cone_fixed_mass_fraction == 0 ? whole / moving
                                                          : 1 / ((1 - cab.cone_fixed_mass_fraction) * moving / whole + cab.cone_fixed_mass_fraction);
    // Wave number times the radius of a piston with the area still moving, so directivity widens
    // as the rim decouples.
    const double kEff = omega * cab.effective_radius_m * std::sqrt (moving / whole) / c0;

    Complex rearFilter = 0;
    if (cab.open_back)
        rearFilter = cab.half_back ? (1 - cab.half_back_closed_fraction) * transfer * lowPass2 (f, helmholtzHz, cab.half_back_Q)
                                   : transfer * lowPass1 (f, cab.open_back_lowpass_hz);
    const double lowWeight = 1 / (1 + (f / fStep) * (f / fStep));

    // Blends the two absorptions by octaves from 1 kHz to 4 kHz; 2 kHz lies halfway. The bounds
    // keep the square root below real and above zero.
    const double roomAbsorption = std::clamp (cab.room_absorption + (cab.room_absorption_high - cab.room_absorption)
                                                  * std::clamp (std::log2 (f / 1000) / 2, 0.0, 1.0), 0.0, 0.99);
    const double wallReflection = std::sqrt (1 - roomAbsorption);
    auto roomSum = [&] (const std::vector<RoomImage>& images)
    {
        Complex sum = 0;
        // Images facing away get the piston's sideways value, lowered further as frequency rises.
        const double behind = kEff > 0 ? 2 * besselJ1 (kEff) / kEff / std::sqrt (std::pow (omega * cab.effective_radius_m / c0, 2) + 1) : 1.0;
        for (const auto& im : images)
        {
            double directivity = behind;
            if (im.inFront)
            {
                const double x = kEff * im.sinA;
                // The piston pattern 2 J1(x) / x tends to 1 on axis; the test avoids 0 / 0 there.
                directivity = x > 1e-9 ? 2 * besselJ1 (x) / x : 1.0;
            }
            sum += std::pow (wallReflection, im.order) * im.reflection * directivity * mb.path (im.view, row);
        }
        return sum;
    };

    Complex total = 0, drives = 0;
    std::vector<Complex> modeGain;
    for (const auto& d : drivers)
    {
        modeGain.resize (d.modes.size());
        for (size_t m = 0; m < d.modes.size(); ++m)
            modeGain[m] = bandPass2 (f, d.modes[m].frequency_hz, d.modes[m].q) * d.modes[m].residue;

        Complex pointSum = 0, velocitySum = 0;
        for (size_t p = 0; p < d.points.size(); ++p)
        {
            // Works because conePoints lists the points ring by ring.
            const int ring = int (p) / pointsPerRing;
            Complex v = inv1q[ring];
            if (floorAmp[ring] != 0)
                v += floorAmp[ring] * row[d.jitter[p]];
            for (size_t m = 0; m < modeGain.size(); ++m)
                v += modeGain[m] * d.shapes[m][p];
            v *= ringW[size_t (ring)];
            // velocitySum collects the motion without the path to the microphone and drives edges
            // and room; pointSum adds each point's own path.
            velocitySum += v;
            pointSum += v * d.points[p].sum (mb, row);
        }

        const Complex chain = d.gain * enclosure * resonance * baffleStep * coilK;
        Complex direct = pointSum * norm * woofer;
        // The cap is added after the cone's norm and low-pass, so neither affects it, but it still
        // passes through the common chain below.
        if (cab.cap_top[0] > 0)
            direct += capFilter * d.cap.sum (mb, row);
        const Complex drive = velocitySum * norm * woofer * chain;
        total += direct * chain;
        drives += drive;

        // 9. baffle-edge diffraction, inverted and delayed, against the driver's level at the microphone
        const double edgeLevel = std::pow (10.0, cab.diffraction_total_amplitude_db / 20) / 4;
        const Complex edgeDrive = edgeLevel * drive * d.piston * lowPass2 (f, cab.diffraction_lowpass_hz, 0.707);
        // d.piston already contains the level at the microphone, so only pattern and delay are
        // applied here, not 1 / distance.
        for (const auto& e : d.edges)
            total -= edgeDrive * mb.pattern (e) * row[e.phase];

        if (room)
            total += drive * roomSum (d.frontImages);

        // 6. rear radiation of open and half-open backs, inverted
        if (cab.open_back)
        {
            // The minus sign reflects that the back of the cone pushes while the front pulls.
            // Resonances, baffle step and the woofer low-pass aren't applied to this path.
            const Complex rearDrive = -d.gain * enclosure * coilK * rearFilter;
            Complex rear = 0;
            for (int img = 0; img < d.rear.count; ++img)
            {
                // When the option is on, shading fades out at low frequencies: a shade of 0.4
                // becomes 0.7 at fStep and nears 1 well below it.
                auto shaded = [&] (double s) { return cab.open_back_full_below_step ? s + (1 - s) * lowWeight : s; };
                rear += d.rear.scale[img] * shaded (d.rearShade[img]) * mb.path (d.rear.view[img], row);
                if (cab.back_wall_m > 0)
                    rear += cab.back_wall_reflection * d.backWall.scale[img] * shaded (d.wallShade[img]) * mb.path (d.backWall.view[img], row);
            }
            total += rearDrive * rear;
            if (room)
                total += rearDrive * roomSum (d.rearImages);
        }
    }

    // 7. port
    if (cab.ported)
        total += portScale * portOut * lowPass2 (f, cab.port_high_frequency_leakage_lowpass_hz, 0.707) * coilK * port.sum (mb, row);

    // 8. horn
    if (cab.horn_present)
    {
        Complex h = highPass2 (f, cab.horn_crossover_hz, cab.horn_filter_Q) * lowPass2 (f, cab.horn_lowpass_hz, 0.707) * hornScale;
        for (const auto& b : hornEq)
            h *= biquadResponse (b, f, fs);
        total += h * horn.sum (mb, row);
    }

    // 10. tails, following the level reached so far
    const double M = std::abs (total);
    Complex tails = 0;
    if (! topSpec.empty())
        tails += cab.top_tail[0] * M * highPass2 (f, cab.top_tail[1], 0.707) * topSpec[k];
    if (! boxSpec.empty())
        tails += boxTailLevel * M * std::abs (highPass2 (f, cab.box_tail[2], 0.707) * lowPass2 (f, cab.box_tail[3], 0.707)) * boxSpec[k];
    if (room)
    {
        // Moves from the low to the high tail between 500 Hz and 4 kHz; at 1 kHz the high one has
        // a third.
        const double b = std::clamp (std::log2 (f / 500) / 3, 0.0, 1.0);
        const double ka = kEff;
        // Diffuse level of a piston relative to a small source. It tends to 1 at low ka, where the
        // formula would lose precision by subtracting nearly equal numbers, so 1 is used outright.
        const double e = ka < 0.05 ? 1.0 : std::sqrt (2 * (1 - besselJ1 (2 * ka) / ka)) / ka;
        double sens = 0;
        for (const auto& v : diffuse)
            sens += std::norm (mb.pattern (v));
        tails += (roomLow[k] * (1 - b) + roomHigh[k] * b) * std::abs (drives) * e * std::sqrt (sens / 6);
    }
    total += tails;

    // 11. microphone
    Complex micFilter = cab.mic_top_corner_hz > 0 ? lowPass1 (f, cab.mic_top_corner_hz) : lowPass2 (f, cab.mic_lowpass_hz, 0.707);
    // The microphone's filters act on the whole sum, tails included.
    micFilter *= highPass2 (f, cab.mic_highpass_hz, 0.707);
    for (const auto& b : presenceEq)
        micFilter *= biquadResponse (b, f, fs);
    return total * micFilter;
}

} // namespace

// The value prepare would choose by itself for this cabinet. Passing it as reference_arrival_s of
// another render keeps the time difference between the two.
double arrivalTime (const ResolvedCab& cab)
{
    if (cab.driver_xy.empty())
        return 0.0;
    return arrivalFrom (cab, micPosition (cab));
}

std::vector<double> render (const ResolvedCab& cab, size_t length, size_t tasks)
{
    // This early exit returns length samples, whereas the normal path returns as many as length_ms
    // calls for.
    if (cab.driver_xy.empty() || length < 2)
        return std::vector<double> (length, 0.0);

    size_t N = 2;
    // The transform needs a power of two: a length of 3000 becomes 4096.
    while (N < length && N < maxRenderLength)
        N <<= 1;
    if (cab.room_width_m > 0 && length > 8192)
    {
        // A room tail that outlasts the transform would wrap round to the start, so long renders
        // with a room get at least 110% of length_ms: 500 ms at 48000 Hz needs 26400 and becomes
        // 32768.
        const double need = cab.length_ms * 1.1 * cab.sample_rate / 1000;
        while (need > double (N) && N < maxRenderLength)
            N <<= 1;
    }

    Renderer r (cab, N);
    r.prepare();

    Spectrum X (N);
    const size_t F = N / 2;
    // Each call writes only its own element, so the tasks need no lock.
    forEachBin (F, [&] (size_t k) { X[k] = r.bin (k); }, tasks);

    // A real signal has a spectrum with mirrored conjugates, so only the lower half is computed.
    for (size_t k = 1; k < F; ++k)
        X[N - k] = std::conj (X[k]);
    // Clears the constant part, after the loop so that nothing overwrites it.
    X[0] = 0;
    fft (X, true);

    const size_t n = std::min (sampleCount (cab.sample_rate, cab.length_ms), N);
    const size_t m = std::min (sampleCount (cab.sample_rate, cab.tail_fade_ms), n);
    std::vector<double> out (n);
    for (size_t i = 0; i < n; ++i)
    {
        out[i] = X[i].real();
        // One bad sample discards the whole result, so callers get silence and never NaN or
        // infinity.
        if (! std::isfinite (out[i]))
            return std::vector<double> (n, 0.0);
    }
    // Half-cosine fade over the last m samples: for m = 4 the gains are 1, 0.85, 0.5 and 0.15.
    // With m = 0 the loop doesn't run, so nothing is divided by zero.
    for (size_t i = n - m; i < n; ++i)
        out[i] *= 0.5 + 0.5 * std::cos (double (i + m - n) * pi / double (m));
    return out;
}

} // namespace cabir::synth
