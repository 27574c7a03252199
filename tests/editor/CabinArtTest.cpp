/*
 * Checks the cabin art path from image files to drawable pictures, using small synthetic images
 * whose results can be worked out by hand. Area resizing is compared with a slow direct filter,
 * then layer loading, the lamp glow, the renderer's art bundle and the shared control images are
 * tested in turn. File-based tests write into an ArtFolder and load through its files. The last
 * test instead points the process-wide factory folder source at its own folder, so there the order
 * of setting the source, reloading and getting matters.
 */
#include "CabinTestArt.h"

#include "editor/CabinArt.h"
#include "editor/ViewArt.h"
#include "face/Picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace dunmere::kestrine;
using cabintest::ArtFolder;
using cabintest::Rgba;

namespace
{
// A premultiplied noise image: every colour byte at most its alpha.
juce::Image noiseImage (int w, int h, unsigned seed)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    std::mt19937 rng (seed);
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = d.getPixelPointer (x, y);
            p[3] = (std::uint8_t) (rng() % 256);
            // The + 1 lets a colour byte equal its alpha, and avoids a remainder by zero when
            // alpha is 0.
            for (int c = 0; c < 3; ++c)
                p[c] = (std::uint8_t) (rng() % (p[3] + 1u));
        }
    return image;
}

// The box filter written out directly: each output pixel is the mean of the source over the
// square it covers, with partial pixels weighted by the part covered.
double referenceAt (const juce::Image& src, int ox, int oy, int outW, int outH, int c)
{
    const double sx = (double) src.getWidth() / outW, sy = (double) src.getHeight() / outH;
    // Shrinking 7 columns to 3 gives sx = 2.333, so output column 1 covers 2.333 to 4.667. The min
    // keeps rounding at the last column from pushing x1 past the width, where ceil would then read
    // outside the image.
    const double x0 = ox * sx, x1 = std::min ((ox + 1) * sx, (double) src.getWidth());
    const double y0 = oy * sy, y1 = std::min ((oy + 1) * sy, (double) src.getHeight());
    const juce::Image::BitmapData d (src, juce::Image::BitmapData::readOnly);
    double sum = 0;
    for (int y = (int) std::floor (y0); y < (int) std::ceil (y1); ++y)
        for (int x = (int) std::floor (x0); x < (int) std::ceil (x1); ++x)
        {
            // Overlap of source pixel and covered square, width times height. In the 7 to 3
            // example, columns 2, 3 and 4 weigh 0.667, 1 and 0.667, which add up to sx.
            const double cover = (std::min (x + 1.0, x1) - std::max ((double) x, x0)) * (std::min (y + 1.0, y1) - std::max ((double) y, y0));
            sum += cover * d.getPixelPointer (x, y)[c];
        }
    return sum / (sx * sy);
}
} // namespace

TEST (CabinArt, AreaResizeMatchesADirectBoxFilter)
{
    struct Case { int w, h, outW, outH; };
    const Case cases[] = { { 8, 8, 4, 4 }, { 7, 5, 3, 2 }, { 100, 60, 50, 30 }, { 33, 17, 10, 9 },
                           { 64, 40, 64, 13 }, { 250, 3, 97, 1 }, { 19, 23, 18, 22 }, { 5, 5, 1, 1 } };
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " -> " + juce::String (c.outW) + "x" + juce::String (c.outH));
        const auto src = noiseImage (c.w, c.h, seed++);
        const auto out = resampleArea (src, src.getBounds(), c.outW, c.outH);
        ASSERT_EQ (out.getWidth(), c.outW);
        ASSERT_EQ (out.getHeight(), c.outH);
        const juce::Image::BitmapData d (out, juce::Image::BitmapData::readOnly);
        int worst = 0, off = 0, total = 0;
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                for (int k = 0; k < 4; ++k)
                {
                    const int want = (int) std::lround (std::clamp (referenceAt (src, x, y, c.outW, c.outH, k), 0.0, 255.0));
                    const int diff = std::abs (want - d.getPixelPointer (x, y)[k]);
                    worst = std::max (worst, diff);
                    off += diff != 0;
                    ++total;
                }
        EXPECT_LE (worst, 1);              // float sums may land on the other side of a half
        // At most one channel value in a hundred may differ. Small cases allow none: 5 x 5 to 1 x
        // 1 has only 4 values, so a single difference gives 100 > 4.
        EXPECT_LE (off * 100, total);      // and only rarely
    }
    EXPECT_FALSE (resampleArea (noiseImage (4, 4, 9), { 0, 0, 4, 4 }, 20000, 2).isValid());
}

TEST (CabinArt, LayersAreCroppedPlacedAndScaled)
{
    ArtFolder art;
    // 1200 x 600 art for a 600-unit frame: two pixels per unit. A solid block at (100..299, 40..79).
    const auto block = [] (int x, int y) { return (x >= 100 && x < 300 && y >= 40 && y < 80) ? 0xff804020u : 0u; };
    art.write ("wheel_clean.webp", Rgba (1200, 600, block));
    art.write ("clear_clean.webp", Rgba (64, 64));
    // Visible right up to the bottom-right corner.
    art.write ("edge_clean.webp", Rgba (96, 80, [] (int x, int y) { return (x >= 60 && y >= 50) ? 0xff10ff10u : 0u; }));
    // Starts with the RIFF signature of a WebP file but stops after seven bytes, so it exists and
    // can be read yet not decoded.
    art.write ("broken_clean.webp", std::vector<std::uint8_t> { 'R', 'I', 'F', 'F', 1, 2, 3 });
    const auto files = art.files();
    const LayerFrame frame { 536, 277, 600 };

    const auto full = loadCabinLayer (files, "wheel_clean.webp", frame, 2.0f);
    ASSERT_TRUE (full.image.isValid());
    EXPECT_EQ (full.image.getWidth(), 200); // copied unchanged at the art's own resolution
    EXPECT_EQ (full.image.getHeight(), 40);
    // The crop offset is halved to units and added to the frame's corner: 536 + 100 / 2 = 586 and
    // 277 + 40 / 2 = 297. The size is 200 / 2 by 40 / 2.
    EXPECT_EQ (full.bounds, juce::Rectangle<float> (586, 297, 100, 20));
    EXPECT_EQ (cabintest::pixelAt (full.image, 0, 0), 0xff804020u);
    EXPECT_EQ (cabintest::pixelAt (full.image, 199, 39), 0xff804020u);

    // At one pixel per unit the image halves but the bounds must not move, since they are in
    // design units whatever the picture scale.
    const auto half = loadCabinLayer (files, "wheel_clean.webp", frame, 1.0f);
    EXPECT_EQ (half.image.getWidth(), 100);
    EXPECT_EQ (half.image.getHeight(), 20);
    EXPECT_EQ (half.bounds, full.bounds);
    EXPECT_EQ (cabintest::pixelAt (half.image, 50, 10), 0xff804020u);

    EXPECT_EQ (loadCabinLayer (files, "wheel_clean.webp", frame, 8.0f).image.getWidth(), 200); // never enlarged

    // Two pixels per unit again, 96 for 48. The visible part runs from (60, 50) to the last column
    // and row, so a crop that stops one short would give 35 x 29 instead of 36 x 30. Its corner
    // lands at 10 + 30 and 20 + 25.
    const auto edge = loadCabinLayer (files, "edge_clean.webp", { 10, 20, 48 }, 2.0f);
    ASSERT_TRUE (edge.image.isValid());
    EXPECT_EQ (edge.image.getWidth(), 36);
    EXPECT_EQ (edge.image.getHeight(), 30);
    EXPECT_EQ (edge.bounds, juce::Rectangle<float> (40, 45, 18, 15));

    // Nothing visible, undecodable and absent all give the same result, an invalid image with
    // empty bounds, so a caller needs just one check.
    for (const char* name : { "clear_clean.webp", "broken_clean.webp", "missing_clean.webp" })
    {
        const auto none = loadCabinLayer (files, name, frame, 1.0f);
        EXPECT_FALSE (none.image.isValid()) << name;
        EXPECT_TRUE (none.bounds.isEmpty()) << name;
    }
}

TEST (CabinArt, LampGlowIsAWarmHaloRoundTheLamp)
{
    EXPECT_TRUE (lampGlow (Rgba (2, 2, [] (int, int) { return 0xffffffffu; }).pixels.data(), 2, 2).empty());
    EXPECT_TRUE (lampGlow (Rgba (40, 40).pixels.data(), 40, 40).empty());

    // A round lamp of radius 10 in the middle of a 100 x 80 picture.
    const Rgba lamp (100, 80, [] (int x, int y) { return std::hypot (x - 49.5, y - 39.5) < 10 ? 0xffffffffu : 0u; });
    // The lamp covers columns 40 to 59 and rows 30 to 49. A 40 x 40 result centred on it leaves 10
    // pixels on each side, so glow pixel (20, 20) is picture pixel (50, 40).
    const auto glow = lampGlow (lamp.pixels.data(), lamp.width, lamp.height);
    ASSERT_FALSE (glow.empty());
    EXPECT_EQ (glow.width, 40);  // trimmed to the padded box, lamp still centred
    EXPECT_EQ (glow.height, 40);
    const auto at = [&] (int x, int y) { return glow.pixels.data() + ((std::size_t) y * glow.width + x) * 4; };
    const auto* centre = at (20, 20);
    EXPECT_GE (centre[3], 235); // 0.92 of the lamp plus a little halo
    EXPECT_GT (centre[2], 150); // whitish at its middle
    // Row 7 of the glow is row 27 of the picture, about 12.5 from the lamp's centre and so beyond
    // its radius of 10.
    const auto* halo = at (20, 20 - 13); // outside the lamp: only the blurred halo
    ASSERT_GT (halo[3], 10);
    EXPECT_LT (halo[3], 200);
    // Colours are premultiplied, so dividing by red cancels the halo's strength and leaves its
    // tint, 255 : 200 : 128. The tolerance absorbs byte rounding at low alpha.
    EXPECT_NEAR (halo[1] / (double) halo[0], 200.0 / 255.0, 0.05);
    EXPECT_NEAR (halo[2] / (double) halo[0], 128.0 / 255.0, 0.05);
    for (std::size_t i = 0; i < glow.pixels.size(); i += 4)
        ASSERT_LE (std::max ({ glow.pixels[i], glow.pixels[i + 1], glow.pixels[i + 2] }), glow.pixels[i + 3]); // premultiplied

    ArtFolder art;
    art.write ("wheel_lamp.webp", lamp);
    const auto picture = lampGlowPicture (art.files());
    ASSERT_TRUE (picture.image.isValid());
    // 40 glow pixels at two per unit make 20 units, centred on (836, 577). The factory art test
    // expects the same centre from a lamp picture of another size.
    EXPECT_EQ (picture.bounds, juce::Rectangle<float> (826, 567, 20, 20));
    EXPECT_EQ (cabintest::pixelAt (picture.image, 20, 20) >> 24, (juce::uint32) centre[3]);
    // Replaces the file under the same name; the next call must reflect the new contents, here too
    // small to give a glow.
    art.write ("wheel_lamp.webp", Rgba (2, 2, [] (int, int) { return 0xffffffffu; }));
    EXPECT_FALSE (lampGlowPicture (art.files()).image.isValid());

    // Kept for a look when asked for.
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("CABIN_TEST_PICTURES", {}); dir.isNotEmpty())
    {
        juce::Image shown (juce::Image::ARGB, 60, 40, true);
        juce::Graphics g (shown);
        g.fillAll (juce::Colours::darkslategrey);
        g.drawImageAt (picture.image, 0, 0);
        juce::FileOutputStream os (juce::File (dir).getChildFile ("lamp-glow.png"));
        if (os.openedOk())
            juce::PNGImageFormat().writeImageToStream (shown.rescaled (240, 160), os);
    }
}

TEST (CabinArt, ViewArtReadsNamedPicturesBytesAndTexts)
{
    ArtFolder art;
    art.write ("wheel_clean.webp", Rgba (6, 4, [] (int x, int) { return x < 3 ? 0x80ff0000u : 0xff0000ffu; }));
    art.write ("dashboard.webp", Rgba (3, 2, [] (int, int) { return 0xff00ff00u; }));
    art.write ("craft/rig.txt", std::vector<std::uint8_t> { 'a', 'b', 0, 'c' });
    art.write ("craft/empty.txt", std::vector<std::uint8_t> {});
    art.write ("craft/bad_clean.webp", std::vector<std::uint8_t> { 1, 2, 3 });
    // Pictures are looked up by bare name: "wheel" finds wheel_clean.webp and "dashboard" finds
    // dashboard.webp. Bytes and texts come from the craft folder.
    const auto view = artOf (art.files());

    KestrineGl::Picture p;
    ASSERT_TRUE (view.picture ("wheel", p));
    EXPECT_EQ (p.width, 6);
    EXPECT_EQ (p.height, 4);
    ASSERT_EQ (p.pixels.size(), 6u * 4 * 4);
    EXPECT_EQ (p.pixels[0], 255); // straight alpha: the colour is not scaled down
    EXPECT_EQ (p.pixels[3], 128);
    ASSERT_TRUE (view.picture ("dashboard", p));
    EXPECT_EQ (p.width, 3);
    EXPECT_FALSE (view.picture ("missing", p));
    // A failed load also clears p, which still held the 3-pixel-wide dashboard, so a caller can't
    // go on with the previous picture.
    EXPECT_EQ (p.width, 0);
    EXPECT_FALSE (view.picture ("wheel_lamp", p));

    EXPECT_EQ (view.bytes ("rig.txt"), (std::vector<std::uint8_t> { 'a', 'b', 0, 'c' }));
    // The explicit length matters: built from the literal alone, the expected string would end at
    // the embedded zero and hold only "ab".
    EXPECT_EQ (view.text ("rig.txt"), std::string ("ab\0c", 4));
    EXPECT_TRUE (view.bytes ("nothing.bin").empty());
    EXPECT_EQ (view.text ("empty.txt"), "");
    // This file does exist one level above craft, but a name that climbs out of the folder gives
    // the same empty result as a missing one.
    EXPECT_TRUE (view.bytes ("../wheel_clean.webp").empty());

    // The lamp's glow through the bundle, for the renderer; nothing for a short picture.
    ASSERT_TRUE (view.picture ("wheel", p));
    const auto glow = view.glow (p);
    const auto direct = lampGlowPicture (p.pixels.data(), p.width, p.height);
    EXPECT_GT (glow.width, 0);
    EXPECT_EQ (glow.width, direct.width);
    EXPECT_EQ (glow.pixels, direct.pixels);
    // Leaves 95 bytes where 6 x 4 x 4 = 96 are needed. The glow must come back empty instead of
    // reading past the end.
    p.pixels.pop_back();
    EXPECT_EQ (view.glow (p).width, 0);

    // Two loading threads at once, each with its own buffer.
    std::atomic<int> good { 0 };
    // Both threads share the one view but fill their own q. Alternating names changes the size on
    // each pass, so a mixed-up buffer would show as a wrong width. Two threads of 200 loads give
    // the 400 expected below.
    const auto load = [&]
    {
        KestrineGl::Picture q;
        for (int i = 0; i < 200; ++i)
            good += view.picture (i % 2 ? "wheel" : "dashboard", q) && q.width == (i % 2 ? 6 : 3);
    };
    std::thread a (load), b (load);
    a.join();
    b.join();
    EXPECT_EQ (good.load(), 400);
}

TEST (CabinArt, ControlImagesComeFromTheFactoryArtOnce)
{
    ArtFolder factory;
    const auto faces = "Faces/" + std::string (dunmere::face::artProduct) + "/";
    factory.write (faces + "knob-drive.webp", Rgba (10, 12, [] (int, int) { return 0xff202020u; }));
    factory.write (faces + "knob-tone.webp", Rgba (8, 8, [] (int, int) { return 0xffa0a0a0u; }));
    const Rgba lamp (60, 50, [] (int x, int y) { return std::hypot (x - 30, y - 25) < 6 ? 0xfff0e0c0u : 0u; });
    factory.write (faces + "wheel_lamp.webp", lamp);
    const auto root = factory.root;
    dunmere::face::setFactoryFolderSource ([root] (const juce::String&) { return root; });

    // Must follow setFactoryFolderSource and precede get, or the checks below could see art made
    // from another folder.
    CabinArt::reloadForTests(); // an earlier test may have made it from another folder
    const auto& art = CabinArt::get();
    EXPECT_EQ (&art, &CabinArt::get());
    EXPECT_EQ (art.knobDrive.getWidth(), 10);
    EXPECT_EQ (art.knobDrive.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (art.knobTone.getHeight(), 8);
    EXPECT_FALSE (art.faderCap.isValid()); // not shipped here: stays empty
    EXPECT_FALSE (art.none.isValid());
    ASSERT_TRUE (art.lampGlow.isValid());
    EXPECT_EQ (art.lampGlowBounds.getCentre(), juce::Point<float> (836, 577));
    // Half a unit per glow pixel, the same two pixels per unit as in the lamp glow test.
    EXPECT_EQ (art.lampGlowBounds.getWidth(), art.lampGlow.getWidth() * 0.5f);
    // With the source removed, a second read could no longer find this folder, so a width of 10
    // shows the pictures are the ones already held. They stay in the process after this test,
    // which is why a test that needs other art must reload first.
    dunmere::face::setFactoryFolderSource ({});
    EXPECT_EQ (CabinArt::get().knobDrive.getWidth(), 10) << "made once, not read again";
}
