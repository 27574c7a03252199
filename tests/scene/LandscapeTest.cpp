/*
 * Checks a software-drawn landscape of palette indices, mostly by exact numbers. generate() makes
 * the height, shade and cloud fields and the palette from a seed and a style, setUp() sizes the
 * frame, drawFrame() fills it for a camera position, and copyTo() turns it into an image. Recorded
 * checksums guard whole frames, while the other tests look at single rules such as sizes, seeds,
 * camera height and planets. The frame table also serves the disabled test that writes pictures
 * for viewing.
 */
#include "scene/Landscape.h"
#include "scene/LandscapeMaths.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using dunmere::brisel::Landscape;

namespace
{
// Each byte is mixed in by xor and then multiply, with unsigned wrap-around. Passing an earlier
// result as h continues a hash. The start value is part of every recorded checksum, so changing it
// makes them all fail.
std::uint64_t fnv (const std::uint8_t* data, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// The palette is hashed as it lies in memory, so the result also depends on the machine's byte
// order.
std::uint64_t paletteHash (const Landscape& l)
{
    return fnv (reinterpret_cast<const std::uint8_t*> (l.palette.data()), l.palette.size() * sizeof (std::uint32_t));
}

std::uint64_t frameHash (const Landscape& l) { return fnv (l.frame.data(), l.frame.size()); }

// The first four values go to make() and x and y to drawFrame(). Rows that share a style record
// the same palette checksum even when their seeds differ.
struct FrameCase
{
    int seed, style, rows;
    double aspect;
    int x, y;
    std::uint64_t frame, palette;
};

// Looked at as pictures (the disabled test below writes them) before being recorded here.
const FrameCase frameCases[] = {
    { 1234, 0, 200, 1.6, 1000, 1000, 0x18f8977bb536a0f7ull, 0x3f7962909dddc3b4ull },
    { 1234, 0, 200, 1.6, 1337, 5021, 0xb71748d3a96b5041ull, 0x3f7962909dddc3b4ull },
    { 31337, 0, 600, 2.0, 40000, 65535, 0xfb218006880095a6ull, 0x3f7962909dddc3b4ull },
    { 7, 1, 200, 1.0, 1000, 1000, 0x3da282d51cb6a43aull, 0x896c25c3a3014d66ull },
    { 7, 1, 300, 1.6, 2222, 3333, 0xa02cfc4a3c7e5fb5ull, 0x896c25c3a3014d66ull },
    { 99, 2, 200, 1.0, 1000, 1000, 0x6141e529f5a76caeull, 0x6e9caf0b343afec7ull },
    { 99, 2, 400, 1.6, 60000, 12, 0x940c3eba426be416ull, 0x6e9caf0b343afec7ull },
    { 4242, 3, 200, 1.6, 1000, 1000, 0xb48ce966e6597637ull, 0x26dfe2536e906275ull },
    { 5151, 4, 250, 1.6, 1000, 9000, 0xa161fd631d7b9227ull, 0xaa2dd8209a134648ull },
};

Landscape make (int seed, int style, int rows, double aspect)
{
    Landscape l;
    l.generate (seed, style);
    l.setUp (rows, aspect);
    return l;
}
} // namespace

TEST (Landscape, FramesMatchTheirRecordedChecksums)
{
    for (const auto& c : frameCases)
    {
        auto l = make (c.seed, c.style, c.rows, c.aspect);
        l.drawFrame (c.x, c.y);
        // A mismatch prints a row in the table's own format, ready to replace the old one once the
        // new picture has been looked at.
        if (frameHash (l) != c.frame || paletteHash (l) != c.palette)
            std::printf ("    { %d, %d, %d, %.1f, %d, %d, 0x%016llxull, 0x%016llxull },\n", c.seed, c.style, c.rows, c.aspect, c.x, c.y,
                     static_cast<unsigned long long> (frameHash (l)), static_cast<unsigned long long> (paletteHash (l)));
        EXPECT_EQ (frameHash (l), c.frame) << "seed " << c.seed << " style " << c.style << " rows " << c.rows;
        EXPECT_EQ (paletteHash (l), c.palette) << "seed " << c.seed << " style " << c.style;
    }
}

TEST (Landscape, SizesTheFrameFromTheRowCount)
{
    struct Case
    {
        int wanted, rows, columns, horizon, skyRows, groundBand;
    };
    // Odd row counts drop to the next even one, and anything below 2 becomes 2. The horizon is
    // half the rows, the sky one row less than that, and the ground band a fifth, rounded down: 7
    // gives 6 rows, then 3, 2 and 1.
    const Case cases[] = {
        { 7, 6, 32, 3, 2, 1 },        { 1, 2, 10, 1, 0, 0 },         { -5, 2, 10, 1, 0, 0 },
        { 200, 200, 1070, 100, 99, 40 }, { 601, 600, 3208, 300, 297, 120 }, { 1000, 1000, 5346, 500, 495, 200 },
    };
    for (const auto& c : cases)
    {
        Landscape l;
        l.setUp (c.wanted, 1.6);
        EXPECT_EQ (l.rows, c.rows) << c.wanted;
        EXPECT_EQ (l.columns, c.columns) << c.wanted;
        EXPECT_EQ (l.horizon, c.horizon) << c.wanted;
        EXPECT_EQ (l.skyRows, c.skyRows) << c.wanted;
        EXPECT_EQ (l.groundBand, c.groundBand) << c.wanted;
        EXPECT_EQ (l.frame.size(), static_cast<std::size_t> (c.rows * c.columns));
        EXPECT_EQ (l.columnTop.size(), static_cast<std::size_t> (c.columns));
    }
    Landscape l;
    // An aspect of zero cannot be divided by, so unit and stretch fall back to 1.
    l.setUp (200, 0.0);
    EXPECT_DOUBLE_EQ (l.unit, 1.0);
    EXPECT_DOUBLE_EQ (l.stretch, 1.0);
    // The stretch is the frame's own proportion over the wanted one: 5.35 / 2.675 = 2.
    l.setUp (200, 1070.0 / 200.0 / 2.0);
    EXPECT_DOUBLE_EQ (l.stretch, 2.0);

    // Tiny frames draw without touching anything outside them.
    for (int rows : { 2, 6, 50 })
        for (int style = 0; style < 5; ++style)
        {
            // With 2 rows the sky and the ground band both have no rows at all, so drawing has to
            // cope with empty bands.
            auto tiny = make (3, style, rows, 1.5);
            tiny.drawFrame (1000, 1000);
        }
}

TEST (Landscape, TheImageIsTheFrameThroughThePalette)
{
    auto l = make (1234, 0, 200, 1.6);
    l.drawFrame (1000, 1000);
    juce::Image image;
    l.copyTo (image);
    ASSERT_EQ (image.getWidth(), l.columns);
    ASSERT_EQ (image.getHeight(), l.rows);
    // Rows 99 and 100 lie on either side of the horizon, and row 199 and column 1069 are the last
    // ones, where a wrong stride or size would show.
    for (int row : { 0, 50, 99, 100, 150, 199 })
        for (int column : { 0, 1, 500, 1069 })
            EXPECT_EQ (image.getPixelAt (column, row).getARGB(), l.palette[l.pixel (row, column)]) << row << ", " << column;
    const auto* before = image.getPixelData();
    l.copyTo (image);
    EXPECT_EQ (image.getPixelData(), before) << "an image of the right size is reused";
}

TEST (Landscape, TheSeedDecidesTheLookUpToItsFifteenBits)
{
    for (int style = 0; style < 5; ++style)
    {
        Landscape a, b, c, d;
        a.generate (12345, style);
        b.generate (12345, style);
        // 12345 fits in fifteen bits, and the two added bits lie above them, so this seed must
        // give the same fields.
        c.generate (12345 | 0x8000 | 0x40000, style);
        d.generate (12346, style);
        EXPECT_TRUE (a.heights == b.heights && a.shades == b.shades && a.clouds == b.clouds && a.palette == b.palette);
        EXPECT_TRUE (a.heights == c.heights && a.shades == c.shades && a.clouds == c.clouds && a.ridgeNear == c.ridgeNear);
        EXPECT_FALSE (a.heights == d.heights);
        EXPECT_EQ (a.fillIndex, 97);
        for (auto v : a.clouds)
            ASSERT_TRUE (v >= 64 && v <= 95);
        // Style 2 uses shades up to 127; the others stop at 63, just below the cloud range that
        // starts at 64.
        for (auto v : a.shades)
            ASSERT_LE (v, style == 2 ? 127 : 63);
    }
    Landscape unknown, first;
    // A style that does not exist falls back to style 0, in its palette as well as its fields.
    unknown.generate (12345, 9);
    first.generate (12345, 0);
    EXPECT_EQ (unknown.style, 0);
    EXPECT_TRUE (unknown.palette == first.palette && unknown.heights == first.heights);
}

TEST (Landscape, TheCameraFloatsAboveTheFieldAndIsCappedHigh)
{
    Landscape l;
    l.heights.fill (100);
    EXPECT_EQ (l.cameraHeight (1000, 1000), 100 * 256 + 6400);
    l.heights.fill (230); // 58880 < 0xE700
    EXPECT_EQ (l.cameraHeight (7, 9), 230 * 256 + 6400);
    // At 230 the sum is 58880 + 6400 = 65280, which still fits in 16 bits. At 231 it would be
    // 65536, one too many, so the height is capped at 65535.
    l.heights.fill (231); // 59136 = 0xE700
    EXPECT_EQ (l.cameraHeight (7, 9), 0xFFFF);
    // Halfway between two cells of 100 and 120 in x.
    l.heights.fill (100);
    for (int row = 0; row < 256; ++row)
        l.heights[static_cast<std::size_t> (row * 256 + 63)] = 120;
    // A cell is 16 units wide, so this x lies 8 units past cell 62, halfway from 100 to 120.
    // Column 63 is raised in every row, so y cannot affect the result.
    EXPECT_EQ (l.cameraHeight (62 * 16 + 8, 0), 110 * 256 + 6400);
}

TEST (Landscape, PlanetsStayInsideTheirDiscs)
{
    {
        // Banded planet: centre row 69.6, column 755.741, radius 68.6, cut at row 98 (the
        // terrain may cover its lowest rows). Nothing else in style 1 uses entries 98 and up.
        auto l = make (7, 1, 200, 1070.0 / 200.0);
        // The aspect equals 1070 / 200, so the stretch is 1 and the planet is a true circle in
        // pixels.
        l.drawFrame (1000, 1000);
        int inside = 0;
        for (int row = 0; row < l.rows; ++row)
            for (int column = 0; column < l.columns; ++column)
                if (l.pixel (row, column) >= 98)
                {
                    const double dy = (row - 69.6) / 68.6, dx = (column - 755.741) / 68.6;
                    ASSERT_LE (dx * dx + dy * dy, 1.0 + 1e-9) << row << ", " << column;
                    ASSERT_LE (row, 98);
                    ++inside;
                }
        // The full disc covers about 14,780 pixels, and the cut at row 98 leaves roughly 11,200,
        // so the limit leaves some room for terrain in front.
        EXPECT_GT (inside, 10000);
        // The disc begins at 69.6 - 68.6 = 1.0, where its width is zero.
        EXPECT_LT (l.pixel (1, 755), 98) << "the top row of the disc is empty at this radius";
    }
    {
        // Ringed planet within rows 54..85 and columns 388..454, with ring and body shades.
        auto l = make (99, 2, 200, 1070.0 / 200.0);
        l.drawFrame (1000, 1000);
        int ring = 0, body = 0;
        // Only the 99 sky rows are searched, so pixels of the ground do not count.
        for (int row = 0; row < l.skyRows; ++row)
            for (int column = 0; column < l.columns; ++column)
            {
                const int v = l.pixel (row, column);
                if (v < 194)
                    continue;
                EXPECT_TRUE (row >= 54 && row <= 85 && column >= 388 && column <= 454) << row << ", " << column;
                (v >= 242 ? ring : body) += 1;
            }
        EXPECT_GT (ring, 20);
        EXPECT_GT (body, 200);
    }
}

TEST (Landscape, ThePlainLeavesAtMostASixteenthToOutcrops)
{
    for (int seed : { 1, 99, 4242, 32767 })
    {
        Landscape l;
        l.generate (seed, 2);
        int outcrops = 0;
        for (auto s : l.shades)
        {
            // Outcrops use shades 0 to 31 and the plain 65 to 127. Nothing may fall in between, so
            // one comparison is enough to tell them apart.
            ASSERT_TRUE (s <= 31 || (s >= 65 && s <= 127)) << int (s);
            outcrops += s <= 31 ? 1 : 0;
        }
        // A sixteenth of a 256 x 256 field is 65536 / 16 = 4096.
        EXPECT_LE (outcrops, 4096) << seed;
        EXPECT_GT (outcrops, 0) << seed;
    }
}

TEST (Landscape, LogarithmAndPowerAgreeWithTheLibrary)
{
    namespace lp = dunmere::brisel::landmath;
    double worst = 0;
    auto check = [&worst] (double mine, double reference)
    {
        // The error is relative, so tiny and large results are judged alike. The floor of 1e-300
        // prevents a division by zero when the reference is 0.
        worst = std::max (worst, std::fabs (mine - reference) / std::max (1e-300, std::fabs (reference)));
    };
    for (int i = 1; i <= 40000; ++i)
    {
        const double x = i * 0.0123457, u = i / 40000.0;
        check (lp::log (x), std::log (x));
        // Arguments near 1e-200 test the handling of large negative exponents, which ordinary
        // values do not reach.
        check (lp::log (u * 1e-200), std::log (u * 1e-200));
        check (lp::pow (u, 1.3), std::pow (u, 1.3));
        check (lp::pow (u, 1.0 / 2.2), std::pow (u, 1.0 / 2.2));
        check (lp::pow (u + 0.5, 2.2), std::pow (u + 0.5, 2.2));
    }
    EXPECT_LT (worst, 1e-14);
    EXPECT_EQ (lp::log (1.0), 0.0);
    // The logarithm of 0 is not finite, so a power worked out through it needs its own answer for
    // 0.
    EXPECT_EQ (lp::pow (0.0, 1.3), 0.0);
    EXPECT_EQ (lp::pow (1.0, 1.3), 1.0);
}

// GoogleTest skips names that begin with DISABLED_ unless disabled tests are asked for, so
// ordinary runs need no output folder.
TEST (Landscape, DISABLED_WritesFramesForViewing)
{
    const char* dir = std::getenv ("QV_LANDSCAPE_PNG_DIR");
    ASSERT_NE (dir, nullptr);
    int n = 0;
    for (const auto& c : frameCases)
    {
        auto l = make (c.seed, c.style, c.rows, c.aspect);
        l.drawFrame (c.x, c.y);
        juce::Image image;
        l.copyTo (image);
        const auto file = juce::File (dir).getChildFile ("landscape-" + juce::String (n++) + "-style" + juce::String (c.style) + ".png");
        // A JUCE FileOutputStream writes on from the end of an existing file, so the old picture
        // is deleted first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
