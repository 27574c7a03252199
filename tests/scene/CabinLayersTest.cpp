/*
 * Checks how cabin pictures become cropped, scaled and premultiplied layers, and how layers are
 * then placed and turned. Picture cases paint pixels in memory with blank and put, then run them
 * through prepare, which wraps the picture in a loader and calls prepareCabinLayer with fresh
 * buffers. The results are compared with values worked out by hand or with a full scan of the same
 * pixels. Layout and angle cases need no picture.
 */
#include "scene/CabinLayers.h"
#include "scene/SceneFrame.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{
using namespace scene;

// Every byte starts at zero, so the picture is fully transparent until put paints on it.
LayerPicture blank (int w, int h)
{
    LayerPicture p;
    p.width = w;
    p.height = h;
    p.pixels.assign (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4, 0);
    return p;
}

// Overwrites one pixel with straight RGBA and blends nothing. The index is not checked, so x and y
// must lie inside the picture.
void put (LayerPicture& p, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    auto* q = &p.pixels[(static_cast<std::size_t> (y) * static_cast<std::size_t> (p.width) + static_cast<std::size_t> (x)) * 4];
    q[0] = r;
    q[1] = g;
    q[2] = b;
    q[3] = a;
}

CabinLayerResult prepare (const LayerPicture& picture, int index, float scale, bool answer = true)
{
    LayerPicture loaded;
    std::vector<std::uint8_t> scaled;
    // The picture is handed over even when answer is false, so a refusal has to come from the
    // return value and not from missing pixels.
    const PictureLoader loader = [&] (const std::string& name, LayerPicture& out)
    {
        EXPECT_EQ (name, layerNames()[static_cast<std::size_t> (index)]);
        out = picture;
        return answer;
    };
    return prepareCabinLayer (loader, index, scale, 7, loaded, scaled);
}

TEST (CabinLayers, ScaleFollowsTheOutputInEighthsUpAtOnceDownOnlyBelowFourFifths)
{
    struct Step
    {
        int width;
        float requested;
    };
    // Each width is judged against the scale left by the step before, so the order matters. 1700 /
    // 1672 is about 1.017 and rounds up to 1.125. Back at 1672 the wanted 1.0 is still above 0.9,
    // four fifths of 1.125, so 1.125 stays, while 1000 wants 0.625 and drops at once. Widths 100
    // and 9000 meet the limits of 0.25 and 2.
    const Step steps[] = { { 1672, 1.0f }, { 1700, 1.125f }, { 1672, 1.125f }, { 1000, 0.625f },
                           { 418, 0.25f },  { 100, 0.25f },   { 3344, 2.0f },   { 9000, 2.0f } };
    float requested = 0;
    for (const auto& s : steps)
    {
        requested = nextLayerScale (requested, wantedLayerScale (s.width));
        EXPECT_FLOAT_EQ (requested, s.requested) << "width " << s.width;
    }
    EXPECT_FLOAT_EQ (wantedLayerScale (418), 0.25f);
    EXPECT_FLOAT_EQ (wantedLayerScale (3344), 2.0f);
}

TEST (CabinLayers, NeedlesAndTheWheelAreCroppedSymmetricallyAboutThePictureCentre)
{
    LayerPicture p = blank (20, 10);
    put (p, 12, 2, 255, 255, 255, 255); // right of and above the centre
    const auto r = prepare (p, 3, 2.0f);
    ASSERT_TRUE (r.valid);
    // Column 12 mirrors to 19 - 12 = 7 and row 2 to 9 - 2 = 7. The edges are inclusive, so the
    // crop is 6 by 6, and scale 2 keeps the source size.
    EXPECT_EQ (r.box, (LayerBox { 7, 2, 12, 7 }));
    EXPECT_EQ (r.width, 6);
    EXPECT_EQ (r.height, 6);
    ASSERT_EQ (r.pixels.size(), 6u * 6u * 4u);

    const auto front = prepare (p, 2, 2.0f); // a fixed layer keeps its own box
    EXPECT_EQ (front.box, (LayerBox { 12, 2, 12, 2 }));
}

TEST (CabinLayers, AreaScalingAveragesPremultipliedPixels)
{
    // A 4 x 2 picture at scale 1 (half size): two output pixels, each the mean of a 2 x 2 block.
    LayerPicture p = blank (4, 2);
    put (p, 0, 0, 255, 0, 0, 255);
    put (p, 1, 0, 255, 0, 0, 255);
    put (p, 0, 1, 255, 0, 0, 255);
    put (p, 1, 1, 255, 0, 0, 128); // premultiplied: 128
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            put (p, x, y, 0, 200, 100, 51); // premultiplied (40, 20)
    const auto r = prepare (p, 2, 1.0f);
    ASSERT_TRUE (r.valid);
    ASSERT_EQ (r.width, 2);
    ASSERT_EQ (r.height, 1);
    // In the first block alpha averages to (3 * 255 + 128) / 4 = 223.25, stored as 223, and
    // premultiplied red matches it. Averaging straight colours would leave red at 255.
    const std::vector<std::uint8_t> want { 223, 0, 0, 223, 0, 40, 20, 51 };
    EXPECT_EQ (r.pixels, want);

    // A third of a pixel's share: 3 source columns into 2 outputs.
    LayerPicture q = blank (3, 1);
    for (int x = 0; x < 3; ++x)
        put (q, x, 0, 0, 0, 0, 255);
    put (q, 1, 0, 0, 0, 0, 0);
    q.pixels[3] = 255;
    q.pixels[7] = 90;
    // Each output covers 1.5 source columns, so its own column weighs 2/3 and the shared middle
    // one 1/3.
    const auto s = prepare (q, 2, 4.0f / 3.0f); // f = 2/3
    ASSERT_EQ (s.width, 2);
    EXPECT_EQ (s.pixels[3], 200); // 255 * 2/3 + 90 / 3 rounded
    EXPECT_EQ (s.pixels[7], 200);
}

TEST (CabinLayers, BadPicturesAreInvalidAndEmptyOnesValidWithNothingToUpload)
{
    EXPECT_FALSE (prepare (blank (4, 4), 0, 1.0f, false).valid) << "the loader said no";

    LayerPicture shortOne = blank (4, 4);
    shortOne.pixels.pop_back();
    EXPECT_FALSE (prepare (shortOne, 0, 1.0f).valid) << "one byte short";

    // Sides whose byte count wraps in 32 bits, and sides beyond the limit, with a buffer that
    // a 32-bit product would call consistent.
    LayerPicture wraps;
    // 65536 * 16384 * 4 is exactly 2^32, which wraps to 0 and would match the empty pixel buffer.
    wraps.width = 65536;
    wraps.height = 16384;
    EXPECT_FALSE (consistentPicture (wraps));
    EXPECT_FALSE (prepare (wraps, 0, 1.0f).valid);
    LayerPicture wide = blank (1, 1);
    wide.width = 20000;
    wide.height = 0;
    EXPECT_FALSE (consistentPicture (wide));

    const auto empty = prepare (blank (8, 8), 5, 1.0f);
    EXPECT_TRUE (empty.valid);
    EXPECT_EQ (empty.width, 0);
    EXPECT_TRUE (empty.pixels.empty());
}

TEST (CabinLayers, TheDashboardsWindowSkipsTheDrumsAndGivesTheSceneBand)
{
    // Opaque everywhere but rows 100..1191 and the drum windows.
    LayerPicture dash = blank (3344, 1882);
    for (int y = 0; y < dash.height; ++y)
        for (int x = 0; x < dash.width; ++x)
            put (dash, x, y, 30, 30, 30, (y >= 100 && y <= 1191) ? 0 : 255);
    for (int y = 1380; y < 1456; ++y)
        for (int x = 470; x < 600; ++x)
            put (dash, x, y, 0, 0, 0, 0);
    const auto r = prepare (dash, 0, 1.0f);
    ASSERT_TRUE (r.valid);
    ASSERT_TRUE (r.hasWindow);
    // The drum openings reach down to row 1455, so counting them would push maxY past 1191.
    EXPECT_EQ (r.window, (LayerBox { 0, 100, 3343, 1191 }));
    const SceneBand band = sceneBandOf (r.window);
    EXPECT_EQ (band, (SceneBand { 46, 600 }));
    EXPECT_EQ (r.width, 1672);
    EXPECT_EQ (r.height, 941);
}

TEST (CabinLayers, LayoutsAndAnglesFollowTheInstrumentTables)
{
    CabinLayerResult r;
    r.valid = true;
    r.width = r.height = 1;
    // Inclusive edges make this 40 by 80 picture pixels. Layout units are half as fine, so the
    // centre is (10 + 50) / 4 = 15 across and the half width 40 / 4 = 10.
    r.box = { 10, 20, 49, 99 };
    r.index = 2;
    auto l = layoutOf (r);
    EXPECT_EQ (l.kind, 0);
    EXPECT_DOUBLE_EQ (l.centreX, 15);
    EXPECT_DOUBLE_EQ (l.centreY, 30);
    EXPECT_DOUBLE_EQ (l.halfWidth, 10);
    EXPECT_DOUBLE_EQ (l.halfHeight, 20);
    r.index = 1;
    l = layoutOf (r);
    EXPECT_EQ (l.kind, 1);
    EXPECT_DOUBLE_EQ (l.centreX, 836);
    r.index = 8;
    l = layoutOf (r);
    EXPECT_EQ (l.kind, 7);
    EXPECT_DOUBLE_EQ (l.centreX, 1088);
    EXPECT_DOUBLE_EQ (l.centreY, 707);
    r.index = 12;
    l = layoutOf (r);
    EXPECT_DOUBLE_EQ (l.centreX, 286);
    EXPECT_DOUBLE_EQ (l.halfWidth, 11);
    EXPECT_DOUBLE_EQ (l.halfHeight, 17);
    r.width = 0;
    EXPECT_FALSE (layoutOf (r).recorded) << "nothing delivered, nothing recorded";

    struct Case
    {
        int kind;
        double value, degrees;
    };
    const Case cases[] = {
        { 3, 30, -28.5 },  // incline held at its stop
        { 3, 0, 0 },       //
        { 2, 450, -90 },   // compass: -450 mod 360
        { 2, 90, -90 },    //
        { 7, 0.4, 0 },     // gas_main: -24 less its base of -24
        { 7, 1, 144 },     //
        { 8, 50, 40 },     // tuner
        { 5, 15, 180 },    // alt_short: 540 mod 360
        { 4, 1, 160 },     // vario: 430 less its base of 270
        { 0, 5, 0 },       // fixed
    };
    for (const auto& c : cases)
        EXPECT_NEAR (cabinLayerAngle (c.kind, 0, c.value), c.degrees, 1e-9) << "kind " << c.kind << " value " << c.value;
    // Kind 1 takes its angle from the second argument, which the table above leaves at 0.
    EXPECT_DOUBLE_EQ (cabinLayerAngle (1, 33, 0), 33);
}
} // namespace

namespace
{
TEST (CabinLayers, TheRowScanFindsTheBoxesOfTheFullScan)
{
    // Random sparse alpha with a cut-out: the prepared boxes equal scanAlphaBounds's.
    std::uint32_t seed = 12345;
    auto next = [&seed] { seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5; return seed; };
    for (int round = 0; round < 20; ++round)
    {
        LayerPicture p = blank (3344 / 8, 1882 / 8);
        for (int i = 0; i < 40; ++i)
            put (p, static_cast<int> (next() % 418), static_cast<int> (next() % 235), 1, 2, 3, static_cast<std::uint8_t> (next() % 3 == 0 ? 255 : next() % 255));
        // A maximum of -1 marks a box in which nothing was found, which is what the maxX tests
        // below rely on. The sign rectangles must be excluded here too, or the full scan could
        // report openings that the prepared layer leaves out.
        scene::AlphaBounds full { { INT_MAX, INT_MAX, -1, -1 }, { INT_MAX, INT_MAX, -1, -1 }, {} };
        for (const auto& r : scene::signRects (p.width))
            full.excluded.push_back (r);
        scene::scanAlphaBounds (p.pixels.data(), p.width, 0, p.height, full);
        const auto r = prepare (p, 0, 2.0f);
        ASSERT_TRUE (r.valid);
        if (full.opaque.maxX >= 0)
            EXPECT_EQ (r.box, (LayerBox { full.opaque.minX, full.opaque.minY, full.opaque.maxX, full.opaque.maxY }));
        ASSERT_EQ (r.hasWindow, full.open.maxX >= 0);
        if (r.hasWindow)
            EXPECT_EQ (r.window, (LayerBox { full.open.minX, full.open.minY, full.open.maxX, full.open.maxY }));
    }
}
} // namespace
