/*
 * Draws the cabin from pictures painted in code and compares single pixels, counters and textures
 * with values worked out by hand. cabinArt() paints the pictures, CabinRun hands them to a
 * renderer over a still scene, fill() renders frames until the whole set is in place, and
 * stageAt() turns stage coordinates into a pixel of the picture read back. Tests that sample
 * pixels fill first, because layers arrive over several frames; then they change a value on the
 * view or the renderer, render one more frame and look at it.
 */
#include "GlTestKit.h"

#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

// The cabin overlay over the renderer's frames, from art the tests draw themselves.
namespace
{
using namespace gltest;
using scene::KestrineGl;
using scene::KestrineView;
using Picture = KestrineGl::Picture;

// The stage is 1672 by 941, so 836 is exactly half and 470 is half rounded down.
constexpr int outW = 836, outH = 470; // half the stage: art scale 0.5
constexpr double needleLength = 38; // stage units

Picture blank (int w, int h)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.pixels.assign (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4, 0);
    return p;
}

// Covers x0 to x1 - 1 and y0 to y1 - 1, cut to the picture, so a box partly outside writes only
// what fits. Bytes are replaced, not blended, which is why filling with { 0, 0, 0, 0 } cuts a hole
// in art already painted.
void fillRect (Picture& p, int x0, int y0, int x1, int y1, std::array<std::uint8_t, 4> c)
{
    for (int y = std::max (0, y0); y < std::min (p.height, y1); ++y)
        for (int x = std::max (0, x0); x < std::min (p.width, x1); ++x)
            std::copy (c.begin(), c.end(), &p.pixels[(static_cast<std::size_t> (y) * static_cast<std::size_t> (p.width) + static_cast<std::size_t> (x)) * 4]);
}

// Cabin art at 2 pixels per stage unit: a grey dashboard open above art row 1192, a dark
// blue wheel disc, white needles pointing up from their picture's centre, drums of eight
// cells whose red grows with the cell, and an orange lamp. The rest is see-through.
std::map<std::string, Picture> cabinArt()
{
    std::map<std::string, Picture> art;
    Picture dash = blank (3344, 1882);
    fillRect (dash, 0, 0, 3344, 1882, { 40, 40, 40, 255 });
    // Art rows 100 to 1192 are stage rows 50 to 596. The first test expects the scene band to run
    // from 46 to 600, 4 units more at either end.
    fillRect (dash, 0, 100, 3344, 1192, { 0, 0, 0, 0 });
    // In stage units the holes are x 237 to 269 and 275 to 297, both at y 692 to 726. Their
    // centres, (253, 709) and (286, 709), are where the drum test samples.
    fillRect (dash, 474, 1384, 538, 1452, { 0, 0, 0, 0 }); // the drums' windows
    fillRect (dash, 550, 1384, 594, 1452, { 0, 0, 0, 0 });
    art["dashboard"] = dash;

    Picture wheel = blank (240, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x)
            if (std::hypot (x + 0.5 - 120, y + 0.5 - 120) < 110)
                fillRect (wheel, x, y, x + 1, y + 1, { 0, 0, 90, 255 });
    art["wheel"] = wheel;

    Picture needle = blank (200, 200);
    // 8 pixels wide and 76 long, from row 24 down to the centre at row 100: 4 by 38 stage units.
    // Nothing is painted below the centre, so a needle turned the wrong way round can be told
    // apart.
    fillRect (needle, 96, 100 - static_cast<int> (2 * needleLength), 104, 100, { 255, 255, 255, 255 });
    for (const char* n : { "compass", "incline", "vario", "alt_short", "alt_long", "gas_main", "tuner" })
        art[std::string ("needle_") + n] = needle;

    Picture drum = blank (64, 8 * 40);
    for (int cell = 0; cell < 8; ++cell)
        fillRect (drum, 0, cell * 40, 64, cell * 40 + 40, { static_cast<std::uint8_t> (20 + 30 * cell), 0, 0, 255 });
    art["drum_note"] = drum;
    art["drum_sharp"] = drum;

    // These two exist but have no visible pixel: the loader succeeds for them, unlike for a
    // missing picture, yet no texture comes of it.
    art["front"] = blank (8, 8);
    art["glass"] = blank (8, 8);
    Picture lamp = blank (60, 60);
    fillRect (lamp, 10, 10, 50, 50, { 255, 255, 255, 255 });
    art["wheel_lamp"] = lamp;
    return art;
}

// The scene moves one step here and no test in this file advances it again, so no later simulation
// step overwrites the values a test sets by hand.
std::unique_ptr<KestrineView> stillScene()
{
    KestrineView::Options options;
    options.qualityLevel = 3;
    options.craftTraffic = false;
    auto view = std::make_unique<KestrineView> (options);
    view->advance (1.0 / 60);
    return view;
}

// Member order matters: the renderer is made from *view, so the view has to be declared first. As
// members are destroyed in reverse, the view also outlives the renderer.
struct CabinRun
{
    std::shared_ptr<std::map<std::string, Picture>> pictures = std::make_shared<std::map<std::string, Picture>> (cabinArt());
    std::unique_ptr<KestrineView> view = stillScene();
    KestrineGl renderer { *view };
    Target target { outW, outH };
    int framesToFill = 0;

    explicit CabinRun (bool throughBuffer = false)
    {
        // The callback holds its own share of the map, so a picture erased through `pictures`
        // later is gone for the renderer as well.
        auto art = pictures;
        renderer.art.picture = [art] (const std::string& name, Picture& out)
        {
            const auto it = art->find (name);
            if (it == art->end())
                return false;
            out = it->second;
            return true;
        };
        // An even glow: the lamp's box in orange, premultiplied.
        renderer.art.glow = [] (const Picture& lamp)
        {
            Picture g = blank (lamp.width, lamp.height);
            fillRect (g, 0, 0, lamp.width, lamp.height, { 255, 160, 64, 255 });
            return g;
        };
        // ASSERT_TRUE cannot return from a constructor, so a failed build is only reported here
        // and the test goes on to its own checks.
        EXPECT_TRUE (renderer.build()) << renderer.errorText();
        renderer.layerUploadThroughBuffer = throughBuffer;
    }

    // The width may exceed the 836 pixels of the target. The first test uses that to ask for a
    // larger art scale without a larger target.
    bool frame (int w = outW)
    {
        const int before = renderer.cabinUploads();
        const bool drawn = renderer.renderFrame (w, outH, target.framebuffer, 0, 0, false);
        EXPECT_LE (renderer.cabinUploads() - before, 1) << "one layer a frame at most";
        return drawn;
    }

    // Frames until the cabin is complete at the scale asked; false when it never gets there.
    bool fill (int w = outW)
    {
        // The pause of 1 ms and the limit of 2000 tries bound the wait: a set that never completes
        // gives false after two seconds or more instead of hanging the test.
        for (int i = 0; i < 2000; ++i)
        {
            frame (w);
            ++framesToFill;
            // Both are needed: while a new scale loads, cabinReady() stays true for the old set,
            // and only the pending request shows that the new one is unfinished.
            if (renderer.cabinReady() && ! renderer.layerRequestPending())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }
};

// Output pixel of a stage point (rows from the bottom, as GL reads them).
const std::uint8_t* stageAt (const Pixels& p, double x, double y)
{
    const int px = static_cast<int> (std::floor (x * p.width / 1672.0));
    // Stage y runs down while the rows read back run up, hence the flip. For (253, 709) the column
    // is 126 and the row 469 - 354 = 115.
    const int py = p.height - 1 - static_cast<int> (std::floor (y * p.height / 941.0));
    return p.at (std::clamp (px, 0, p.width - 1), std::clamp (py, 0, p.height - 1));
}

using CabinPassTest = GlTest;

TEST_F (CabinPassTest, LayersArriveOneAFrameAndTheDashboardSetsTheSceneBand)
{
    CabinRun run;
    ASSERT_TRUE (run.fill()) << run.renderer.errorText();
    EXPECT_GE (run.framesToFill, 13);
    EXPECT_FLOAT_EQ (run.renderer.currentLayerScale(), 0.5f);
    EXPECT_FALSE (run.renderer.cabinLayerFailed());
    // The dashboard, the wheel, seven needles and two drums make eleven; the lamp picture is not
    // in this count.
    EXPECT_EQ (run.renderer.cabinUploads(), 11) << "the see-through front and glass have no texture";
    EXPECT_EQ (run.renderer.cabinLayerTexture (2), 0u);
    EXPECT_EQ (run.renderer.cabinLayerTexture (10), 0u);
    EXPECT_NEAR (run.renderer.sceneWindow.y, 46.0 / 941, 1e-12);
    EXPECT_NEAR (run.renderer.sceneWindow.h, 554.0 / 941, 1e-12);

    // A larger output asks for sharper art; the old set stays drawn until the new one is whole.
    run.frame (1700);
    EXPECT_TRUE (run.renderer.layerRequestPending());
    EXPECT_TRUE (run.renderer.cabinReady());
    EXPECT_FLOAT_EQ (run.renderer.currentLayerScale(), 0.5f);
    ASSERT_TRUE (run.fill (1700));
    // 1700 / 1672 is about 1.017, and the set that arrives is a little sharper than that.
    EXPECT_FLOAT_EQ (run.renderer.currentLayerScale(), 1.125f);
    // 1672 / 1672 is 1.0 and four fifths of 1.125 is 0.9, so the output has to shrink further
    // before a smaller set is asked for.
    run.frame (1672);
    EXPECT_FALSE (run.renderer.layerRequestPending()) << "1.0 is not below four fifths of 1.125";
    saveForViewing (run.target.read(), "cabin-layers");
}

TEST_F (CabinPassTest, NeedlesPointWhereTheirValuesTurnThem)
{
    CabinRun run;
    ASSERT_TRUE (run.fill());
    struct Case
    {
        const char* name;
        double glow; // gas_main shows clamp(0.4 + 0.45 glow, 0, 1)
        double degrees;
    };
    // The dial turns 240 degrees per unit, starting from 0.4. Glow 1 shows 0.85, and 0.45 x 240 =
    // 108; glow -0.4 / 0.45 shows 0, and -0.4 x 240 = -96.
    const Case cases[] = { { "gas-main-0.4", 0.0, 0 }, { "gas-main-0.85", 1.0, 108 }, { "gas-main-0", -0.4 / 0.45, -96 } };
    const double px = 1088, py = 707;
    for (const auto& c : cases)
    {
        run.view->glowReadout = c.glow;
        run.frame();
        const Pixels got = run.target.read();
        saveForViewing (got, std::string ("cabin-needle-") + c.name);
        const double a = c.degrees / 57.29577951308232;
        // 26.6 of the needle's 38 units: inside the white, but far enough from the pivot that the
        // other directions are clear of it.
        const double r = 0.7 * needleLength;
        // Clockwise on the stage, y down: up turns toward +x.
        const auto* tip = stageAt (got, px + r * std::sin (a), py - r * std::cos (a));
        // The points opposite and a quarter turn clockwise must show the dashboard's grey of 40,
        // which rules out a needle that is reversed or 90 degrees off.
        const auto* back = stageAt (got, px - r * std::sin (a), py + r * std::cos (a));
        const auto* side = stageAt (got, px + r * std::cos (a), py + r * std::sin (a));
        EXPECT_GT (tip[0], 200) << c.name;
        EXPECT_LT (back[0], 80) << c.name;
        EXPECT_LT (side[0], 80) << c.name;
    }

    // The tuner needle: 25 cents turns it 20 degrees.
    run.view->tunerActive = true;
    run.view->centsValid = true;
    run.view->tunerCents = 25;
    run.frame();
    const Pixels got = run.target.read();
    const double a = 20 / 57.29577951308232, r = 0.7 * needleLength;
    EXPECT_GT (stageAt (got, 267 + r * std::sin (a), 770 - r * std::cos (a))[0], 200);
    // The mirrored point catches a wrong sign. At 20 degrees the two points lie 9.1 units left and
    // right of the pivot, and the needle is only 2 units wide on each side of its axis.
    EXPECT_LT (stageAt (got, 267 - r * std::sin (a), 770 - r * std::cos (a))[0], 80);
}

TEST_F (CabinPassTest, DrumsShowTheCellOfTheirSpringPosition)
{
    CabinRun run;
    ASSERT_TRUE (run.fill());
    for (const double position : { 0.0, 2.0, 5.0, 7.0 })
    {
        run.view->letterDrum.position = position;
        // Both drums use the same picture, so they are set three cells apart to make a swap show.
        // The position wraps at 8: letter 7 puts the sharp drum on cell 2, red 80 beside red 230.
        run.view->sharpDrum.position = std::fmod (position + 3, 8);
        run.frame();
        const Pixels got = run.target.read();
        saveForViewing (got, "cabin-drums-" + std::to_string (static_cast<int> (position)));
        EXPECT_NEAR (stageAt (got, 253, 709)[0], 20 + 30 * position, 6) << "letter drum at " << position;
        EXPECT_NEAR (stageAt (got, 286, 709)[0], 20 + 30 * std::fmod (position + 3, 8), 6) << "sharp drum";
    }
}

TEST_F (CabinPassTest, TheWheelLampGlowsWithItsLevel)
{
    CabinRun run;
    ASSERT_TRUE (run.fill());
    struct Case
    {
        float level;
        int red; // over the wheel's dark blue
    };
    // The wheel has no red of its own, so the red read back is the glow's 255 times the level,
    // held at 1: 0.5 gives 127.5, 2.0 stays at 255, and 0.003 gives 0.8, less than one step.
    for (const Case c : { Case { 0.003f, 0 }, Case { 0.5f, 128 }, Case { 2.0f, 255 } })
    {
        run.renderer.lampLevel = c.level;
        run.frame();
        EXPECT_EQ (run.renderer.wheelLampState(), 1);
        const Pixels got = run.target.read();
        saveForViewing (got, "cabin-lamp-" + std::to_string (c.level));
        EXPECT_NEAR (stageAt (got, 836, 577)[0], c.red, 4) << "level " << c.level;
    }
}

TEST_F (CabinPassTest, BothUploadPathsGiveTheSameImage)
{
    std::vector<std::vector<std::uint8_t>> images[2];
    Pixels frames[2];
    for (int path = 0; path < 2; ++path)
    {
        CabinRun run (path == 1);
        ASSERT_TRUE (run.fill());
        for (int i = 0; i < KestrineGl::cabinLayerCount; ++i)
        {
            const unsigned id = run.renderer.cabinLayerTexture (i);
            // Stays empty for a slot without a texture, so a slot filled on one path only fails
            // the comparison.
            std::vector<std::uint8_t> bytes;
            if (id != 0)
            {
                GLint w = 0, h = 0;
                glBindTexture (GL_TEXTURE_2D, id);
                // The size is asked of GL because the textures are at the art scale in use, not at
                // the size of the pictures, and the buffer must be large enough before
                // glGetTexImage writes into it.
                glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
                glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
                bytes.resize (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4);
                glPixelStorei (GL_PACK_ALIGNMENT, 1);
                glGetTexImage (GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
                glBindTexture (GL_TEXTURE_2D, 0);
            }
            images[path].push_back (bytes);
        }
        frames[path] = run.target.read();
    }
    for (int i = 0; i < KestrineGl::cabinLayerCount; ++i)
        EXPECT_TRUE (images[0][static_cast<std::size_t> (i)] == images[1][static_cast<std::size_t> (i)]) << "layer " << i;
    // Two paths that both uploaded nothing would compare equal too; this rules that out.
    EXPECT_FALSE (images[0][0].empty());
    // Below the scene's band the frame is cabin only.
    const int rows = static_cast<int> (outH * 340.0 / 941);
    // That is 169 rows, the lowest 340 stage units, from stage row 601 down, just past the band's
    // end at 600. Rows are read from the bottom, so they are the first bytes of the picture.
    const std::size_t bytes = static_cast<std::size_t> (rows) * outW * 4;
    EXPECT_TRUE (std::equal (frames[0].rgba.begin(), frames[0].rgba.begin() + static_cast<std::ptrdiff_t> (bytes), frames[1].rgba.begin()));
}

TEST_F (CabinPassTest, AMissingLayerFailsTheCabinUnlessArtIsStillToCome)
{
    for (const bool pending : { false, true })
    {
        CabinRun run;
        run.pictures->erase ("needle_vario");
        if (pending)
            run.renderer.art.pending = [] { return true; };
        // The set still completes after a failure, with that slot empty.
        run.frame();
        // The frame before the loop makes the request; without it there might be nothing pending
        // yet and the loop would end at once.
        for (int i = 0; i < 300 && run.renderer.layerRequestPending(); ++i)
        {
            run.frame();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (run.renderer.cabinLayerFailed(), ! pending);
        EXPECT_EQ (run.renderer.layerLoadingDeferred(), pending);
        EXPECT_FALSE (run.renderer.cabinReady());
        EXPECT_FALSE (run.renderer.layerRequestPending());
        // One more frame after the set has ended shows that an incomplete cabin does not start its
        // request over and over.
        run.frame();
        EXPECT_FALSE (run.renderer.layerRequestPending()) << "nothing more is asked for";
    }
}
} // namespace
