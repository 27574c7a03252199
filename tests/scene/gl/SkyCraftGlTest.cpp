// The sky shader's side of the craft: a solid craft caps the cloud march at its distance.
#include "CraftMeshBytes.h"
#include "GlTestKit.h"

#include "scene/CraftFiles.h"
#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"
#include "scene/SceneFrame.h"

#include <cmath>

namespace
{
using namespace gltest;
using namespace scene;

// craft is filled only for a still with the craft; the test's check on its width also stops it
// when the build failed.
struct Frame
{
    Pixels history, craft;
};

// A still of the fixed scene, with a 150 m box craft held 1.2 km ahead when asked.
Frame still (bool withCraft)
{
    craftmesh::Mesh hull;
    craftmesh::addBox (hull, { 0, 0, 0 }, { 25, 60, 15 }, { 40, 200, 60 }, 0);
    const auto hullBytes = craftmesh::fileBytes (hull);

    KestrineView::Options options;
    options.qualityLevel = 0;
    options.craftTraffic = false;
    KestrineView view (options);
    KestrineGl renderer (view);
    // Holds hullBytes by reference, which works because hullBytes is declared before the renderer
    // and so outlives it. Paths other than the first mesh get empty bytes.
    renderer.art.bytes = [&] (const std::string& p) { return p == craftMeshPath (0) ? hullBytes : std::vector<std::uint8_t>(); };
    renderer.art.text = [] (const std::string&) { return std::string(); };
    Frame f;
    if (! renderer.build())
    {
        ADD_FAILURE() << renderer.errorText();
        return f;
    }
    constexpr int W = 320, H = 240;
    SceneWindow window = renderer.sceneWindow;
    // Given the same size and time arguments as renderFrame below, so that the craft is placed
    // along the view of the frame that is drawn.
    const FrameParams fp = frameParams (view, window, W, H, 0, 0, true);
    CraftFlight flight;
    flight.kind = 0;
    flight.passTime = view.craft.clock;
    flight.reference = { fp.position[0] + 1.2 * fp.forward[0], 1.2 * fp.forward[1] + 0.02, fp.position[2] + 1.2 * fp.forward[2] };
    flight.fade = withCraft ? 1 : 0;
    CraftBody body;
    body.size = 3;
    body.yaw = 0.6;
    flight.bodies.push_back (body);
    view.craft.flights[0] = flight;
    // Empties every slot first, so the two stills differ only by the flight in slot 0.
    view.craft.hasFlight.fill (false);
    view.craft.hasFlight[0] = withCraft;

    Target target (W, H);
    EXPECT_TRUE (renderer.renderFrame (W, H, target.framebuffer, 0, 0, true)) << renderer.errorText();
    saveForViewing (target.read(), withCraft ? "sky-craft" : "sky-no-craft");
    // Read before release, and at the scene's own size, which need not be W by H.
    f.history = readPixels (renderer.historyTarget().framebuffer, renderer.sceneWidth(), renderer.sceneHeight());
    if (withCraft)
        f.craft = readPixels (renderer.craftFramebuffer(), renderer.sceneWidth(), renderer.sceneHeight());
    renderer.release();
    return f;
}

using SkyCraftTest = GlTest;

TEST_F (SkyCraftTest, ASolidCraftEndsTheMarchAtItsDistance)
{
    const Frame with = still (true);
    const Frame without = still (false);
    ASSERT_GT (with.craft.width, 0);
    ASSERT_EQ (with.history.width, without.history.width);
    // Distance as an alpha byte: 0 km gives 0, 26 km gives 255, and 1.2 km gives about 61. A
    // larger alpha is farther.
    const auto alphaOf = [] (double km) { return std::log2 (1.0 + km) / std::log2 (27.0) * 255; };
    int solid = 0, atCraft = 0, farther = 0;
    for (int y = 0; y < with.craft.height; ++y)
        for (int x = 0; x < with.craft.width; ++x)
        {
            // Only pixels the hull covers fully count; partly covered edges would mix two
            // distances.
            if (with.craft.at (x, y)[3] != 255)
                continue;
            ++solid;
            const double a = with.history.at (x, y)[3], before = without.history.at (x, y)[3];
            // Two steps of slack, so that small differences between the stills don't count as
            // farther.
            if (a > before + 2)
                ++farther; // the craft never pushes the distance back
            // The tolerance is the step from 1.2 to 1.5 km, about 10, so alphas from 51 to 71
            // pass, or roughly 0.94 to 1.5 km.
            if (std::abs (a - alphaOf (1.2)) < alphaOf (1.5) - alphaOf (1.2))
                ++atCraft;
        }
    // Without enough hull pixels the check for none farther would pass on an empty picture.
    ASSERT_GT (solid, 100);
    EXPECT_EQ (farther, 0);
    EXPECT_GT (atCraft, solid / 2) << "most of the hull is seen at its own distance";
}
} // namespace
