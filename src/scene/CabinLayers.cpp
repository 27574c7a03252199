/*
 * Turns the cabin's layer pictures into cropped, scaled pixels and works out where each sits on
 * the stage and how far it turns. prepareCabinLayer loads a picture by index, finds its visible
 * box with scanRows, shrinks that box with resampleLayer and returns the result, from which
 * layoutOf derives the position. wantedLayerScale and nextLayerScale choose the scale beforehand.
 * Pictures have two pixels per stage unit, hence the factors 0.5 and 0.25 throughout. A layer's
 * index decides its treatment, so the index ranges here and the order of layerNames must agree.
 */
#include "scene/CabinLayers.h"

#include "scene/KestrineView.h"
#include "scene/SceneFrame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace scene
{
namespace
{
// Halves go up for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
int roundHalfUp (double v) { return static_cast<int> (std::floor (v + 0.5)); }

// The drums' centres and sizes on the stage.
struct DrumRow
{
    double cx, cy, w, h;
};
constexpr DrumRow drumRows[2] = { { 253, 709, 32, 34 }, { 286, 709, 22, 34 } };

// For each output index, the source indices it covers and their shares of it.
struct AxisWeight
{
    // weights[j] belongs to source index first + j, so a weight of zero still has to keep its
    // place.
    int first = 0;
    std::vector<double> weights;
};

// Splits a source pixels evenly among n outputs. For a = 3 and n = 2 the step is 1.5: output 0
// takes pixels 0 and 1 with weights 2/3 and 1/3, output 1 takes pixels 1 and 2 with 1/3 and 2/3.
std::vector<AxisWeight> areaWeights (int a, int n)
{
    std::vector<AxisWeight> out (static_cast<std::size_t> (n));
    const double step = static_cast<double> (a) / n;
    for (int k = 0; k < n; ++k)
    {
        const double lo = k * step, hi = (k + 1) * step;
        auto& w = out[static_cast<std::size_t> (k)];
        const int first = std::max (0, static_cast<int> (std::floor (lo)));
        // Rounding can push hi slightly past the end of the source, so the last index is capped.
        const int last = std::min (a - 1, static_cast<int> (std::ceil (hi)) - 1);
        w.first = first;
        for (int j = first; j <= last; ++j)
        {
            const double overlap = std::min (hi, j + 1.0) - std::max (lo, static_cast<double> (j));
            // An overlap that exists only through rounding counts as zero, which lets
            // resampleLayer skip that row.
            w.weights.push_back (overlap > 1e-9 ? overlap / step : 0.0);
        }
    }
    return out;
}

// The same boxes as scanAlphaBounds over the whole picture, found from each row's ends inward.
void scanRows (const LayerPicture& p, AlphaBounds& b)
{
    const int W = p.width;
    std::vector<const AlphaBounds::Rect*> cut;
    for (int y = 0; y < p.height; ++y)
    {
        const std::uint8_t* a = p.pixels.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (W) * 4 + 3;
        int x0 = 0, x1 = W - 1;
        while (x0 < W && a[x0 * 4] == 0)
            ++x0;
        if (x0 < W)
        {
            // Needs no bounds check: the scan from the left found a pixel, so this one stops there
            // at the latest. The same holds for o1 below.
            while (a[x1 * 4] == 0)
                --x1;
            b.opaque.minX = std::min (b.opaque.minX, x0);
            b.opaque.maxX = std::max (b.opaque.maxX, x1);
            b.opaque.minY = std::min (b.opaque.minY, y);
            b.opaque.maxY = y;
        }
        cut.clear();
        // Only rectangles crossing this row are kept, which shortens the test made for each pixel.
        for (const auto& r : b.excluded)
            if (r.y0 <= y && y <= r.y1)
                cut.push_back (&r);
        const auto open = [&] (int x)
        {
            if (a[x * 4] == 255)
                return false;
            for (const auto* r : cut)
                if (r->x0 <= x && x <= r->x1)
                    return false;
            return true;
        };
        int o0 = 0, o1 = W - 1;
        while (o0 < W && ! open (o0))
            ++o0;
        if (o0 < W)
        {
            while (! open (o1))
                --o1;
            b.open.minX = std::min (b.open.minX, o0);
            b.open.maxX = std::max (b.open.maxX, o1);
            b.open.minY = std::min (b.open.minY, y);
            b.open.maxY = y;
        }
    }
}

std::uint8_t capped (double v) { return static_cast<std::uint8_t> (std::min (255, std::max (0, static_cast<int> (std::floor (v + 0.5))))); }
} // namespace

// The sides are limited first and the product is taken in 64 bits, so the byte count cannot
// overflow. The buffer must match it exactly, since later loops index it without checks.
bool consistentPicture (const LayerPicture& p)
{
    if (p.width <= 0 || p.height <= 0 || p.width > largestLayerPictureSide || p.height > largestLayerPictureSide)
        return false;
    const std::int64_t bytes = static_cast<std::int64_t> (p.width) * p.height * 4;
    return static_cast<std::int64_t> (p.pixels.size()) == bytes;
}

const std::array<std::string, cabinLayerTotal>& layerNames()
{
    // The position is the layer index used elsewhere: 1 is the wheel, 3 to 9 are the needles, 11
    // and 12 the drums. Reordering the names would give pictures the wrong treatment.
    static const std::array<std::string, cabinLayerTotal> names {
        "dashboard",      "wheel",          "front",        "needle_compass", "needle_incline",
        "needle_vario",   "needle_alt_short", "needle_alt_long", "needle_gas_main", "needle_tuner",
        "glass",          "drum_note",      "drum_sharp",
    };
    return names;
}

float wantedLayerScale (int outputWidth)
{
    const double display = outputWidth / stageWidth;
    // Rounds up to the next eighth, so small changes of the window keep the same scale: 0.8
    // becomes 0.875. The 0.001 stops a tiny excess over an exact eighth from costing a whole step.
    const double b = std::ceil (display * 8 - 0.001) * 0.125;
    return static_cast<float> (std::clamp (b, 0.25, 2.0));
}

// Grows at once but shrinks only below 80 percent, so resizing back and forth does not prepare the
// layers again each time. With 1.0 requested, 0.875 keeps 1.0 and 0.75 replaces it. A requested
// scale of zero or less takes the wanted one.
float nextLayerScale (float requested, float wanted)
{
    if (requested <= 0 || wanted > requested + 0.001f || wanted < 0.8f * requested)
        return wanted;
    return requested;
}

// The box has inclusive corners and must lie inside the picture. Colours are multiplied by alpha
// before they are averaged, so that fully transparent pixels do not tint the edges.
void resampleLayer (const LayerPicture& src, const LayerBox& box, int outW, int outH, std::vector<std::uint8_t>& out)
{
    const int bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
    const auto stride = static_cast<std::size_t> (src.width) * 4;
    out.resize (static_cast<std::size_t> (outW) * static_cast<std::size_t> (outH) * 4);
    auto premultiplied = [] (const std::uint8_t* p, int c) { return c == 3 ? p[3] : (p[c] * p[3] + 127) / 255; };

    // At equal size no averaging is needed, and the pixels are copied with integer arithmetic.
    if (outW == bw && outH == bh)
    {
        for (int y = 0; y < bh; ++y)
        {
            const std::uint8_t* s = src.pixels.data() + static_cast<std::size_t> (box.y0 + y) * stride + static_cast<std::size_t> (box.x0) * 4;
            std::uint8_t* d = out.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (outW) * 4;
            for (int x = 0; x < bw; ++x, s += 4, d += 4)
                for (int c = 0; c < 4; ++c)
                    d[c] = static_cast<std::uint8_t> (premultiplied (s, c));
        }
        return;
    }

    // Rows of the box are scaled across one at a time as the output rows need them; a row
    // shared by two output rows is kept from the one before.
    const auto columns = areaWeights (bw, outW);
    const auto rows = areaWeights (bh, outH);
    const auto rowValues = static_cast<std::size_t> (outW) * 4;
    std::vector<int> line (static_cast<std::size_t> (bw) * 4);
    std::vector<double> across (rowValues), kept (rowValues), sum (rowValues);
    int keptRow = -1;
    const auto scaleAcross = [&] (int y, std::vector<double>& into)
    {
        const std::uint8_t* s = src.pixels.data() + static_cast<std::size_t> (box.y0 + y) * stride + static_cast<std::size_t> (box.x0) * 4;
        for (int x = 0; x < bw * 4; x += 4)
        {
            // The row is premultiplied once up front, because neighbouring output columns can
            // share a source pixel.
            const int a = s[x + 3];
            line[static_cast<std::size_t> (x)] = (s[x] * a + 127) / 255;
            line[static_cast<std::size_t> (x + 1)] = (s[x + 1] * a + 127) / 255;
            line[static_cast<std::size_t> (x + 2)] = (s[x + 2] * a + 127) / 255;
            line[static_cast<std::size_t> (x + 3)] = a;
        }
        for (int k = 0; k < outW; ++k)
        {
            const auto& w = columns[static_cast<std::size_t> (k)];
            double c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            const int* p = &line[static_cast<std::size_t> (w.first) * 4];
            for (std::size_t j = 0; j < w.weights.size(); ++j, p += 4)
            {
                const double wj = w.weights[j];
                c0 += wj * p[0];
                c1 += wj * p[1];
                c2 += wj * p[2];
                c3 += wj * p[3];
            }
            double* d = &into[static_cast<std::size_t> (k) * 4];
            d[0] = c0;
            d[1] = c1;
            d[2] = c2;
            d[3] = c3;
        }
    };
    for (int k = 0; k < outH; ++k)
    {
        const auto& w = rows[static_cast<std::size_t> (k)];
        std::fill (sum.begin(), sum.end(), 0.0);
        for (std::size_t j = 0; j < w.weights.size(); ++j)
        {
            const int y = w.first + static_cast<int> (j);
            const double wj = w.weights[j];
            if (wj == 0.0)
                continue;
            const std::vector<double>* row = &kept;
            // Scaling 3 rows to 2 needs rows 0 and 1, then 1 and 2; row 1 is still kept from the
            // first output row, so three rows are scaled instead of four.
            if (y != keptRow)
            {
                scaleAcross (y, across);
                row = &across;
            }
            for (std::size_t x = 0; x < rowValues; ++x)
                sum[x] += wj * (*row)[x];
            if (row == &across)
            {
                // The swap turns the fresh row into the kept one without copying and frees the
                // older buffer for the next.
                std::swap (across, kept);
                keptRow = y;
            }
        }
        std::uint8_t* d = out.data() + static_cast<std::size_t> (k) * rowValues;
        for (std::size_t x = 0; x < rowValues; ++x)
            d[x] = capped (sum[x]);
    }
}

// An invalid result means that the index, the loader, the picture or the memory failed. A valid
// one without pixels means the picture is wholly transparent. loaded and scaled are working
// buffers of the caller, reused from call to call.
CabinLayerResult prepareCabinLayer (const PictureLoader& loader, int index, float scale, int generation, LayerPicture& loaded,
                                    std::vector<std::uint8_t>& scaled)
{
    CabinLayerResult r;
    r.index = index;
    r.generation = generation;
    r.scale = scale;
    if (! loader || index < 0 || index >= cabinLayerTotal)
        return r;
    // Reset so that a loader that reports success without setting a size fails the consistency
    // check instead of passing with old dimensions.
    loaded.width = loaded.height = 0;
    bool ok = false;
    try
    {
        ok = loader (layerNames()[static_cast<std::size_t> (index)], loaded);
    }
    catch (...)
    {
        ok = false;
    }
    if (! ok || ! consistentPicture (loaded))
        return r;
    r.valid = true;

    const int W = loaded.width, H = loaded.height;
    AlphaBounds bounds { { INT_MAX, INT_MAX, -1, -1 }, { INT_MAX, INT_MAX, -1, -1 }, {} };
    // The sign rectangles are left out of the search, so see-through pixels there do not widen the
    // window.
    if (index == 0)
        for (const auto& rect : signRects (W))
            bounds.excluded.push_back (rect);
    scanRows (loaded, bounds);
    if (index == 0 && bounds.open.maxX >= 0)
    {
        r.window = { bounds.open.minX, bounds.open.minY, bounds.open.maxX, bounds.open.maxY };
        r.hasWindow = true;
    }
    if (bounds.opaque.maxX < 0)
        return r; // nothing to upload

    LayerBox box { bounds.opaque.minX, bounds.opaque.minY, bounds.opaque.maxX, bounds.opaque.maxY };
    // The box grows to the wider side: in a picture 100 wide, columns 20 to 70 become 20 to 79,
    // centred on 49.5 like the picture itself.
    if (index == 1 || (index >= 3 && index <= 9))
    {
        // These turn about the picture's centre: keep it in the middle of the box.
        box.x0 = std::min (box.x0, W - 1 - box.x1);
        box.x1 = W - 1 - box.x0;
        box.y0 = std::min (box.y0, H - 1 - box.y1);
        box.y1 = H - 1 - box.y0;
    }
    r.box = box;

    // Capped at full size, so a picture is never enlarged. A scale of 0.875 gives 0.4375, and a
    // box 101 pixels wide becomes 44.
    const double f = std::min (static_cast<double> (scale) * 0.5, 1.0);
    const int bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
    int outW = bw, outH = bh;
    if (f < 0.999)
    {
        // At least one pixel is kept, as a thin layer could otherwise round to nothing.
        outW = std::max (1, roundHalfUp (bw * f));
        outH = std::max (1, roundHalfUp (bh * f));
    }
    try
    {
        resampleLayer (loaded, box, outW, outH, scaled);
    }
    catch (const std::bad_alloc&)
    {
        scaled.clear();
        r.valid = false;
        return r;
    }
    r.width = outW;
    r.height = outH;
    // Do not rely on what scaled holds after this; resampleLayer sizes it anew in the next call.
    r.pixels = std::move (scaled);
    return r;
}

CabinLayerLayout layoutOf (const CabinLayerResult& r)
{
    CabinLayerLayout l;
    if (! r.valid || r.width <= 0 || r.box.empty())
        return l;
    const LayerBox& b = r.box;
    l.recorded = true;
    l.box = b;
    // Half the size in stage units is a quarter of the pixel count: columns 20 to 79 are 60
    // pixels, so 30 units wide with a half width of 15 and the centre at 25.
    l.halfWidth = (b.x1 - b.x0 + 1) * 0.25;
    l.halfHeight = (b.y1 - b.y0 + 1) * 0.25;
    l.centreX = (b.x0 + b.x1 + 1) * 0.25;
    l.centreY = (b.y0 + b.y1 + 1) * 0.25;
    if (r.index == 1)
    {
        l.kind = 1;
        // The box was made symmetric about the picture's centre, so putting its centre on the
        // pivot makes the layer turn about the right point.
        l.centreX = wheelPivotX;
        l.centreY = wheelPivotY;
    }
    else if (r.index >= 3 && r.index <= 9)
    {
        // Index 3 is needle row 0 and gets kind 2; cabinLayerAngle subtracts 2 to find the same
        // row again.
        const NeedleRow& row = needleTable()[static_cast<std::size_t> (r.index - 3)];
        l.kind = r.index - 1;
        l.centreX = row.centreX;
        l.centreY = row.centreY;
    }
    else if (r.index == 11 || r.index == 12)
    {
        const DrumRow& d = drumRows[r.index - 11];
        l.centreX = d.cx;
        l.centreY = d.cy;
        l.halfWidth = d.w * 0.5;
        l.halfHeight = d.h * 0.5;
    }
    return l;
}

// Rounds outward to whole stage rows and adds a margin of 4. Pixel rows 101 to 400 give 50 to 201,
// and so 46 to 205 before the limits of the stage apply.
SceneBand sceneBandOf (const LayerBox& window)
{
    const int top = static_cast<int> (std::floor (window.y0 * 0.5));
    const int bottom = static_cast<int> (std::ceil ((window.y1 + 1) * 0.5));
    return { std::max (0, top - 4), std::min (static_cast<int> (stageHeight), bottom + 4) };
}

double cabinLayerAngle (int kind, double yokeDegrees, double v)
{
    if (kind == 1)
        return yokeDegrees;
    if (kind < 2 || kind >= 2 + needleCount)
        return 0;
    const int r = kind - 2;
    const NeedleRow& n = needleTable()[static_cast<std::size_t> (r)];
    // A straight line through the row's two points, continued beyond them. From 0 to 100 over -90
    // to 90 degrees, v = 75 gives 45. The two values must differ, or the division has no meaning.
    double angle = n.lowAngle + (n.highAngle - n.lowAngle) * (v - n.lowValue) / (n.highValue - n.lowValue);
    // The limit applies to the dial angle, so it has to come before base is subtracted.
    if (r == 1)
        angle = std::clamp (angle, -28.5, 28.5);
    angle -= n.base;
    // These needles can go round more than once; fmod drops whole turns and keeps the sign, so
    // -370 becomes -10.
    if (r == 0 || r == 3 || r == 4)
        angle = std::fmod (angle, 360.0);
    return angle;
}
} // namespace scene
