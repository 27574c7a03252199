// The shipped craft drawn: each of the five kinds, read from the factory art, uploaded and held
// still in front of the camera, puts pixels inside the screen box the pass reports, and none
// outside it.
#include "GlTestKit.h"

#include "scene/CraftFiles.h"
#include "scene/CraftGpu.h"
#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"
#include "scene/SceneFrame.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace gltest;
using namespace scene;

// getChildFile resolves the leading ../ parts, so the path climbs out of the test data folder and
// down into the factory art.
const juce::File craftFolder = juce::File (QV_TEST_DATA_DIR).getChildFile ("../../data/factory/Faces/QuorvelaAmp/craft");

// Both loaders take paths relative to craftFolder. renderKind parses the mesh with them and hands
// the same pair to the renderer, so the measured mesh and the drawn one come from the same files.
CraftLoaders shippedCraft()
{
    CraftLoaders loaders;
    loaders.bytes = [] (const std::string& path) {
        juce::MemoryBlock block;
        std::vector<std::uint8_t> out;
        // A file that can't be read leaves out empty; no exception or message marks the failure
        // here.
        if (craftFolder.getChildFile (path).loadFileAsData (block))
            out.assign ((const std::uint8_t*) block.getData(), (const std::uint8_t*) block.getData() + block.getSize());
        return out;
    };
    loaders.text = [] (const std::string& path) {
        const auto f = craftFolder.getChildFile (path);
        return f.existsAsFile() ? f.loadFileAsString().toStdString() : std::string();
    };
    return loaders;
}

struct KindRun
{
    Pixels craft;
    CraftBox box {};
    bool boxValid = false, loaded = false;
    double originX = 0, originY = 0; // where the craft's origin projects, scene pixels
};

// Stands one craft ahead of the camera, draws a converged frame and returns the craft layer with
// its reported box. Each early return has already recorded a failure and leaves boxValid false, so
// the caller's assertion stops before it uses the empty pixels.
KindRun renderKind (int kind)
{
    const auto loaders = shippedCraft();
    const auto mesh = parseCraftMesh (loaders.bytes (craftMeshPath (kind)));
    KindRun run;
    if (! mesh.valid)
    {
        ADD_FAILURE() << mesh.error;
        return run;
    }
    constexpr double size = 3;
    // The pass bounds a craft by a sphere round its origin with a margin; standing at four of
    // its radii puts the whole sphere well inside the view, whatever the craft's size.
    double reach = 0;
    // The larger magnitude on each axis gives the farthest corner of the bounds from the origin,
    // even for a lopsided mesh: -10 to 30 counts as 30.
    for (int axis = 0; axis < 3; ++axis)
    {
        const double e = std::max (std::fabs ((double) mesh.boundsMin[axis]), std::fabs ((double) mesh.boundsMax[axis]));
        reach += e * e;
    }
    // With axis extents of 30, 40 and 0, reach is 2500 and its root 50, so the distance is (50 +
    // 25) * 3 * 0.001 * 4 = 0.9.
    const double distance = (std::sqrt (reach) + 25) * size * 0.001 * 4.0;

    KestrineView::Options options;
    options.qualityLevel = 0;
    options.craftTraffic = false;
    KestrineView view (options);
    for (int i = 0; i < 30; ++i)
        view.advance (1.0 / 60);

    KestrineGl renderer (view);
    renderer.art.bytes = loaders.bytes;
    renderer.art.text = loaders.text;
    if (! renderer.build())
    {
        ADD_FAILURE() << renderer.errorText();
        return run;
    }
    run.loaded = renderer.craftModels().models[(std::size_t) kind].loaded;

    constexpr int W = 320, H = 240;
    // The size, offsets and converge flag repeat those given to renderFrame below, so the axes
    // used to place the craft belong to the frame being drawn.
    const FrameParams fp = frameParams (view, renderer.sceneWindow, W, H, 0, 0, true);
    const Vec3 camera { fp.position[0], 0, fp.position[2] };
    const Vec3 at { camera.x + distance * fp.forward[0], camera.y + distance * fp.forward[1] + 0.02,
                    camera.z + distance * fp.forward[2] };

    CraftFlight flight;
    flight.kind = kind;
    // Setting the pass time to the current clock leaves no elapsed time to carry the craft away
    // from its reference point.
    flight.passTime = view.craft.clock;
    flight.reference = at;
    flight.fade = 1;
    CraftBody body;
    body.size = size;
    body.yaw = 0.6;
    body.pitch = 0.3;
    flight.bodies.push_back (body);
    // The traffic holds one flight per kind, in the kind's own slot.
    view.craft.flights[(std::size_t) kind] = flight;
    // Clearing the flags first keeps other kinds out of the picture. The view is not advanced
    // again before the draw, so this hand-made flight stays in place.
    view.craft.hasFlight.fill (false);
    view.craft.hasFlight[(std::size_t) kind] = true;

    Target target (W, H);
    EXPECT_TRUE (renderer.renderFrame (W, H, target.framebuffer, 0, 0, true)) << renderer.errorText();
    // The craft layer has the scene's size, not the output's W by H, and has to be read before
    // release.
    run.craft = readPixels (renderer.craftFramebuffer(), renderer.sceneWidth(), renderer.sceneHeight());
    if (const auto box = renderer.craftBoxDrawn())
    {
        run.box = *box;
        run.boxValid = true;
    }
    const Vec3 v { at.x - camera.x, at.y - camera.y, at.z - camera.z };
    // Depth along the view axis; x and y below are the sideways and upward offsets, and dividing
    // them by it gives the perspective.
    const double z = v.x * fp.forward[0] + v.y * fp.forward[1] + v.z * fp.forward[2];
    const double x = v.x * fp.right[0] + v.y * fp.right[1] + v.z * fp.right[2];
    const double y = v.x * fp.up[0] + v.y * fp.up[1] + v.z * fp.up[2];
    // Maps -1..1 across the view to 0..sceneWidth: an origin straight ahead has x = 0 and lands at
    // half the width.
    run.originX = (x / z / fp.tangents[0] * 0.5 + 0.5) * renderer.sceneWidth();
    run.originY = ((y / z - fp.effectiveShear) / fp.tangents[1] * 0.5 + 0.5) * renderer.sceneHeight();
    renderer.release();
    return run;
}

using FactoryCraftGlTest = GlTest;

TEST_F (FactoryCraftGlTest, EveryShippedKindDrawsInsideItsScreenBox)
{
    for (int kind = 0; kind < craftKindCount; ++kind)
    {
        SCOPED_TRACE (std::string (craftKindName (kind)));
        const KindRun run = renderKind (kind);
        saveForViewing (run.craft, "factory_craft_" + std::string (craftKindName (kind)));
        EXPECT_TRUE (run.loaded) << "uploaded through the craft models";
        // A failed assertion leaves the whole test, so later kinds are not tried.
        ASSERT_TRUE (run.boxValid);
        ASSERT_GT (run.craft.width, 0);
        // Left, bottom, right, top, counted from the bottom row as Pixels::at does.
        const auto& b = run.box;
        EXPECT_GT (b[2] - b[0], 0);
        EXPECT_LT (b[2] - b[0], run.craft.width) << "a craft well ahead does not take the whole target";
        EXPECT_TRUE (run.originX >= b[0] && run.originX < b[2] && run.originY >= b[1] && run.originY < b[3])
            << "the box holds the craft's origin";

        int inside = 0, outside = 0;
        for (int y = 0; y < run.craft.height; ++y)
            for (int x = 0; x < run.craft.width; ++x)
            {
                const auto* p = run.craft.at (x, y);
                // Only a pixel with all four channels zero counts as empty; black with some alpha
                // is still drawn craft.
                if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
                    continue;
                // The right and top edges are exclusive: a box from 10 to 20 holds columns 10 to
                // 19.
                const bool in = x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
                inside += in ? 1 : 0;
                outside += in ? 0 : 1;
            }
        EXPECT_GT (inside, 100);
        EXPECT_EQ (outside, 0);
    }
    EXPECT_EQ (glGetError(), static_cast<GLenum> (GL_NO_ERROR));
}
} // namespace
