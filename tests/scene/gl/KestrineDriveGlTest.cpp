#include "GlTestKit.h"

#include "scene/KestrineDrive.h"
#include "scene/SceneFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// The scene driver with the real renderer and sky shader, drawing stills of the world.
namespace
{
using namespace gltest;
using dunmere::kestrine::KestrineDrive;

constexpr int W = 320, H = 180;

// sunBehind: a sun low behind the ship, so the antisolar point lies ahead below the horizon.
std::unique_ptr<KestrineDrive> stillDrive (const std::array<int, 7>& effectsOn, bool sunBehind = false)
{
    scene::KestrineView::Options options;
    options.qualityLevel = 0;
    options.craftTraffic = false;
    if (sunBehind)
    {
        options.hasSun = true;
        options.sunElevation = 16;
        options.sunAzimuth = scene::KestrineWorld().heading * 180 / 3.141592653589793 + 180;
    }
    auto drive = std::make_unique<KestrineDrive> (dunmere::kestrine::Art {}, options);
    for (int i = 0; i < scene::KestrineWorld::effectCount; ++i)
        drive->view.setEffect (i, effectsOn[static_cast<std::size_t> (i)] != 0, true);
    return drive;
}

struct Still
{
    Pixels pixels;
    Pixels history; // the resolved scene before the glass: colour, and the distance in alpha
    scene::FrameParams frame;
};

Still renderStill (KestrineDrive& drive, Target& target)
{
    EXPECT_TRUE (drive.glCreated()) << drive.glError();
    drive.setOverlay (false);
    drive.snap (2, false);
    scene::SceneWindow window = drive.renderer.sceneWindow;
    drive.render (W, H, 1.0f, target.framebuffer, 0, 0);
    Still s;
    int w = 0, h = 0;
    EXPECT_TRUE (drive.readPixels (s.pixels.rgba, w, h));
    s.pixels.width = w;
    s.pixels.height = h;
    s.frame = scene::frameParams (drive.view, window, W, H, 0, 0, true);
    s.history = gltest::readPixels (drive.renderer.historyTarget().framebuffer, drive.renderer.sceneWidth(), drive.renderer.sceneHeight());
    drive.glClosing();
    return s;
}

// The unit direction of the ray through an output pixel; false outside the window.
bool rayThrough (const scene::FrameParams& f, int x, int yFromBottom, double d[3])
{
    if (x < f.windowX || x >= f.windowX + f.windowW || yFromBottom < f.windowY || yFromBottom >= f.windowY + f.windowH)
        return false;
    const double nx = (x + 0.5 - f.windowX) / f.windowW * 2 - 1;
    const double ny = (yFromBottom + 0.5 - f.windowY) / f.windowH * 2 - 1;
    for (int i = 0; i < 3; ++i)
        d[i] = f.right[i] * nx * f.tangents[0] + f.up[i] * (ny * f.tangents[1] + f.effectiveShear) + f.forward[i];
    const double n = std::sqrt (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i)
        d[i] /= n;
    return true;
}

// How far up the ray through an output pixel looks (its direction's y), NaN outside the window.
double rayUp (const scene::FrameParams& f, int x, int yFromBottom)
{
    double d[3];
    return rayThrough (f, x, yFromBottom, d) ? d[1] : std::nan ("");
}

// The same for a pixel of the scene target, which spans the whole window.
void sceneRay (const scene::FrameParams& f, const Pixels& scenePixels, int x, int yFromBottom, double d[3])
{
    scene::FrameParams g = f;
    g.windowX = g.windowY = 0;
    g.windowW = scenePixels.width;
    g.windowH = scenePixels.height;
    rayThrough (g, x, yFromBottom, d);
}

int difference (const Pixels& a, const Pixels& b, int x, int y)
{
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max (most, std::abs (int (a.at (x, y)[c]) - int (b.at (x, y)[c])));
    return most;
}

using KestrineDriveGlTest = GlTest;

TEST_F (KestrineDriveGlTest, AConvergedStillShowsASkyOverACloudSea)
{
    auto drive = stillDrive ({});
    Target target (W, H);
    const auto start = std::chrono::steady_clock::now();
    const Still s = renderStill (*drive, target);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ (s.pixels.width, W);
    ASSERT_EQ (s.pixels.height, H);
    saveForViewing (s.pixels, "still-clean");
    EXPECT_LT (seconds, 20.0) << "without art a still waits for no layers";

    // Above the horizon the warm, bright sky of the palette; below it, lit cloud with shape.
    double skyBlue = 0, skyRed = 0, skyGreen = 0, seaMean = 0, seaSq = 0;
    int skyCount = 0, seaCount = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const double up = rayUp (s.frame, x, y);
            const auto* c = s.pixels.at (x, y);
            if (std::isnan (up))
            {
                outside += (c[0] | c[1] | c[2]) == 0 ? 0 : 1;
                continue;
            }
            if (up > 0.15)
            {
                skyBlue += c[2];
                skyRed += c[0];
                skyGreen += c[1];
                ++skyCount;
            }
            else if (up < -0.05)
            {
                const double l = (c[0] + c[1] + c[2]) / 3.0;
                seaMean += l;
                seaSq += l * l;
                ++seaCount;
            }
        }
    EXPECT_EQ (outside, 0) << "nothing is drawn outside the scene's window without the cabin";
    ASSERT_GT (skyCount, 50);
    ASSERT_GT (seaCount, 100);
    EXPECT_GT (skyRed / skyCount, 150) << "the sky is bright";
    EXPECT_GE (skyRed, skyGreen);
    EXPECT_GE (skyGreen, skyBlue);
    seaMean /= seaCount;
    const double seaSpread = std::sqrt (std::max (0.0, seaSq / seaCount - seaMean * seaMean));
    EXPECT_GT (seaMean, 60) << "the cloud sea is lit";
    EXPECT_GT (seaSpread, 4) << "the cloud sea has shape, not one flat colour";
}

TEST_F (KestrineDriveGlTest, EffectsChangeTheFrameOnlyWhereTheyBelong)
{
    Target target (W, H);
    auto off = stillDrive ({});
    const Still base = renderStill (*off, target);
    const Still again = renderStill (*stillDrive ({}), target);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ (difference (base.pixels, again.pixels, x, y), 0) << "a still is repeatable at " << x << ", " << y;

    // The relief hangs under the deck above: it may change only rays that look up. The streaks
    // colour the sea cloud: rays that meet it within the march's reach (depth < 17 km), and the
    // thin wisps at the ship's height that a ray passes without ever being stopped, which the
    // depth cannot show; those stay a small part of the change. The rays grow only over the
    // light's path beyond 2 km; the glory rings lie within 40 degrees of the antisolar point.
    const auto alphaOf = [] (double km) { return std::log2 (1.0 + km) / std::log2 (27.0) * 255; };
    enum Region { looksUp, meetsSea, beyondTwoKm, nearAntisolar };
    struct Case
    {
        const char* name;
        std::array<int, 7> on; // glory, rays, billows, mammatus, streaks, plume, bolt
        Region region;
        bool sunBehind;
    };
    const Case cases[] = {
        { "relief", { 0, 0, 1, 1, 0, 0, 0 }, looksUp, false },
        { "streaks", { 0, 0, 0, 0, 1, 0, 0 }, meetsSea, false },
        { "rays", { 0, 1, 0, 0, 0, 0, 0 }, beyondTwoKm, false },
        { "glory", { 1, 0, 0, 0, 0, 0, 0 }, nearAntisolar, true },
    };
    auto behind = stillDrive ({}, true);
    const Still baseBehind = renderStill (*behind, target);
    for (const auto& c : cases)
    {
        auto drive = stillDrive (c.on, c.sunBehind);
        const Still s = renderStill (*drive, target);
        saveForViewing (s.pixels, std::string ("still-") + c.name);
        const Still& reference = c.sunBehind ? baseBehind : base;
        const Pixels& a = reference.history;
        const Pixels& b = s.history;
        ASSERT_EQ (a.width, b.width);
        ASSERT_EQ (a.height, b.height);
        const double* sun = drive->view.sun;
        int changed = 0, misplaced = 0, thin = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
            {
                if (difference (a, b, x, y) <= 1)
                    continue;
                ++changed;
                double d[3];
                sceneRay (reference.frame, a, x, y, d);
                const double depthAlpha = a.at (x, y)[3];
                switch (c.region)
                {
                    case looksUp: misplaced += d[1] < 0.0 ? 1 : 0; break;
                    case meetsSea: thin += depthAlpha > alphaOf (17) + 1 ? 1 : 0; break;
                    case beyondTwoKm: misplaced += depthAlpha < alphaOf (2) - 2 ? 1 : 0; break;
                    case nearAntisolar:
                    {
                        const double angle = std::acos (std::clamp (-(d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2]), -1.0, 1.0));
                        misplaced += angle > 41.0 * 3.141592653589793 / 180 ? 1 : 0;
                        break;
                    }
                }
            }
        EXPECT_GT (changed, a.width * a.height / 50) << c.name << " shows in the frame";
        EXPECT_EQ (misplaced, 0) << c.name << " changed pixels outside its region (of " << changed << ")";
        EXPECT_LT (thin, changed / 10) << c.name << " changed pixels where the ray met no cloud";
    }

    // And the output frames differ only inside the scene's window.
    auto on = stillDrive ({ 0, 0, 1, 1, 1, 0, 0 });
    const Still s = renderStill (*on, target);
    int outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (std::isnan (rayUp (base.frame, x, y)) && difference (base.pixels, s.pixels, x, y) != 0)
                ++outside;
    EXPECT_EQ (outside, 0);
}
TEST_F (KestrineDriveGlTest, TheFineSeaRuleGivesASharperFarSea)
{
    // Detail of the far sea: differences between neighbouring pixels just below the horizon.
    auto detail = [] (const Still& s) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 1; x < W; ++x)
            {
                const double up = rayUp (s.frame, x, y);
                if (std::isnan (up) || up > -0.01 || up < -0.08)
                    continue;
                for (int c = 0; c < 3; ++c)
                    sum += std::abs (int (s.pixels.at (x, y)[c]) - int (s.pixels.at (x - 1, y)[c]));
                ++n;
            }
        return n > 0 ? sum / n : 0.0;
    };
    Target target (W, H);
    auto coarse = stillDrive ({});
    const double usual = detail (renderStill (*coarse, target));
    auto fine = stillDrive ({});
    fine->renderer.seaLodFine = true;
    const Still f = renderStill (*fine, target);
    saveForViewing (f.pixels, "still-fine-sea");
    EXPECT_GT (detail (f), usual * 1.15) << "usual " << usual << ", fine " << detail (f);
}
} // namespace
