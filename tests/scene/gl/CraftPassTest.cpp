/*
 * Checks craft drawing at three levels: which meshes get as far as a GL upload, what a whole frame
 * shows of one craft held still, and what the craft program makes of a single simple shape.
 * CraftArt serves meshes and rigs from memory through loader callbacks, renderStill() sets up a
 * scene and a renderer around them and returns the pictures, and ProgramRun calls drawCraftList()
 * without a renderer. Expected values come from plain geometry, so box sizes, distances and camera
 * tangents depend on each other: changing one shifts the numbers the tests compare with.
 */
#include "CraftMeshBytes.h"
#include "GlTestKit.h"

#include "scene/CraftGpu.h"
#include "scene/CraftPass.h"
#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"
#include "scene/SceneFrame.h"

#include <cmath>
#include <functional>
#include <map>

namespace
{
using namespace gltest;
using namespace scene;

// A craft hull of some 120 m: a matte body, a metal fin, a glass canopy and a lamp at the nose.
craftmesh::Mesh hullMesh()
{
    craftmesh::Mesh m;
    // The arguments are centre, half sizes, colour and surface kind. The body runs from y = -60 to
    // 60, and the nose lamp below reaches -62 - 3 = -65, the lower bound the upload test expects.
    craftmesh::addBox (m, { 0, 0, 0 }, { 25, 60, 15 }, { 90, 120, 200 }, 0);
    craftmesh::addBox (m, { 0, 50, 25 }, { 2, 10, 12 }, { 200, 200, 210 }, 1);
    craftmesh::addBox (m, { 0, -20, 20 }, { 10, 20, 6 }, { 150, 220, 255 }, 2);
    craftmesh::addBox (m, { 0, -62, 0 }, { 4, 3, 4 }, { 255, 220, 120 }, 3);
    return m;
}

// A blade modelled about its own +y, laid flat on top of the hull by the rig's z axis.
craftmesh::Mesh rotorMesh()
{
    craftmesh::Mesh m;
    craftmesh::addBox (m, { 0, 0, 0 }, { 40, 1.5f, 4 }, { 230, 80, 60 }, 1);
    return m;
}

// The rest is the good rotor, so a refusal of this mesh can only come from the one index.
craftmesh::Mesh brokenMesh()
{
    craftmesh::Mesh m = rotorMesh();
    m.indices[4] = static_cast<std::uint32_t> (m.vertices.size()); // one past the last vertex
    return m;
}

// The art files of the test: kind 0 whole, kinds 1 and 2 with damaged hulls.
struct CraftArt
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::map<std::string, std::string> texts;

    CraftArt()
    {
        files[craftMeshPath (0)] = craftmesh::fileBytes (hullMesh());
        files[craftPartPath (0, "rotor.mesh")] = craftmesh::fileBytes (rotorMesh());
        files[craftPartPath (0, "broken.mesh")] = craftmesh::fileBytes (brokenMesh());
        // Three spin lines name a whole part, a damaged one and one without a file; only the first
        // may end up in the model. The amp of channel 3 is what the upload test reads back as
        // chanA[3][0].
        texts[craftRigPath (0)] = "spin rotor.mesh 0 0 32 0 0 1 0.5\nspin broken.mesh 0 0 -20 0 0 1 1\n"
                                  "spin missing.mesh 0 0 0 0 1 0 1\nchannel 3 sway amp 1 period 4\n";
        files[craftMeshPath (1)] = craftmesh::fileBytes (brokenMesh());
        auto ragged = craftmesh::fileBytes (rotorMesh());
        ragged[12] = static_cast<std::uint8_t> (ragged[12] - 1); // an index count that is no whole triangle
        files[craftMeshPath (2)] = ragged;
        // Both kinds get a rig, so their hulls are what keeps them from loading: kind 1 for an
        // index out of range, kind 2 for its index count.
        texts[craftRigPath (1)] = texts[craftRigPath (2)] = "channel 1 x amp 1\n";
    }

    // The callbacks keep a pointer to this object, so it has to outlive them; renderStill()
    // declares it ahead of the renderer for that reason. An unknown path gives an empty result,
    // which stands for a missing file.
    CraftLoaders loaders() const
    {
        return { [this] (const std::string& p) {
                    auto i = files.find (p);
                    return i == files.end() ? std::vector<std::uint8_t>() : i->second;
                },
                 [this] (const std::string& p) {
                     auto i = texts.find (p);
                     return i == texts.end() ? std::string() : i->second;
                 } };
    }
};

using CraftPassTest = GlTest;

TEST_F (CraftPassTest, OnlyMeshesThatPassTheReaderAreUploaded)
{
    const CraftArt art;
    CraftSlots slots;
    CraftGpu gpu;
    buildCraftModels (gpu, art.loaders(), slots);

    ASSERT_TRUE (gpu.models[0].loaded);
    EXPECT_EQ (gpu.models[0].mainMesh, 0);
    ASSERT_EQ (gpu.models[0].spins.size(), 1u) << "the broken and the missing part are left out";
    EXPECT_EQ (gpu.models[0].spins[0].spin.file, "rotor.mesh");
    EXPECT_TRUE (gpu.models[0].needsGlassPass);
    EXPECT_EQ (gpu.models[0].chanA[3][0], 1.0f);
    // Only the hull and the rotor: a refused mesh leaves no entry behind.
    EXPECT_EQ (gpu.meshes.size(), 2u);
    // Kinds 1 and 2 have damaged hulls and a further kind would have no files at all. The slot's
    // flag has to agree with the model's.
    for (int kind = 1; kind < craftKindCount; ++kind)
    {
        EXPECT_FALSE (gpu.models[static_cast<std::size_t> (kind)].loaded) << kind;
        EXPECT_FALSE (slots[static_cast<std::size_t> (kind)].loaded) << kind;
    }
    EXPECT_TRUE (slots[0].loaded);
    EXPECT_EQ (gpu.meshes[0].indexCount, static_cast<int> (hullMesh().indices.size()));
    EXPECT_EQ (gpu.meshes[0].boundsMin[1], -65.0f);

    // Even a record that claims to be valid is not uploaded when an index leaves its vertices.
    CraftMesh forged = parseCraftMesh (craftmesh::fileBytes (rotorMesh()));
    // Changed after parsing, when the reader's own check is already past, so uploadCraftMesh() has
    // to find the bad index itself.
    forged.indices[2] = forged.vertexCount + 7;
    EXPECT_EQ (uploadCraftMesh (gpu, forged), -1);
    EXPECT_EQ (uploadCraftMesh (gpu, parseCraftMesh (craftmesh::fileBytes (brokenMesh()))), -1);
    EXPECT_EQ (gpu.meshes.size(), 2u);
    EXPECT_EQ (glGetError(), static_cast<GLenum> (GL_NO_ERROR));

    releaseCraftModels (gpu, true);
    EXPECT_TRUE (gpu.meshes.empty());
    EXPECT_FALSE (gpu.anyLoaded());
    // Building again after a release must give two meshes, not four, which shows that the release
    // emptied the list and that the same gpu can be filled again.
    buildCraftModels (gpu, art.loaders(), slots);
    EXPECT_TRUE (gpu.models[0].loaded);
    EXPECT_EQ (gpu.meshes.size(), 2u);
    releaseCraftModels (gpu, true);
}

// One craft of kind 0 held still at a given place, nothing else in the sky.
void forceCraft (KestrineView& view, Vec3 at)
{
    CraftFlight flight;
    flight.kind = 0;
    // A pass time equal to the craft clock puts the flight at its reference point at this very
    // moment, so `at` is where the craft is drawn. The centre worked out in renderStill() relies
    // on that.
    flight.passTime = view.craft.clock;
    flight.reference = at;
    flight.fade = 1;
    CraftBody body;
    body.size = 3;
    body.yaw = 0.6;
    body.pitch = 0.3;
    flight.bodies.push_back (body);
    view.craft.flights[0] = flight;
    // Cleared first and set afterwards, so slot 0 is the only flight whatever the slots held
    // before.
    view.craft.hasFlight.fill (false);
    view.craft.hasFlight[0] = true;
}

struct StillRun
{
    Pixels craft, frame;
    CraftBox box {};
    bool boxValid = false;
    double centreX = 0, centreY = 0; // where the craft's origin projects, scene pixels
};

// Renders one frame of a craft placed `distance` km along the view, with either vertex layout.
// Each call makes a new scene and takes the same 30 steps, so the pictures of two calls can be
// compared byte for byte.
StillRun renderStill (bool interleaved, double distance)
{
    const CraftArt art;
    KestrineView::Options options;
    options.qualityLevel = 0;
    options.craftTraffic = false;
    KestrineView view (options);
    for (int i = 0; i < 30; ++i)
        view.advance (1.0 / 60);

    KestrineGl renderer (view);
    const auto loaders = art.loaders();
    renderer.art.bytes = loaders.bytes;
    renderer.art.text = loaders.text;
    renderer.craftInterleaved = interleaved;
    StillRun run;
    if (! renderer.build())
    {
        // A fatal assertion cannot be used in a function that returns a value. The caller sees
        // boxValid still false and stops there.
        ADD_FAILURE() << renderer.errorText();
        return run;
    }

    constexpr int W = 320, H = 240;
    SceneWindow window = renderer.sceneWindow;
    // Worked out for the same output size and the same last argument as renderFrame() below, so
    // the craft is placed by the camera that draws it. The view must not be advanced between the
    // two.
    const FrameParams fp = frameParams (view, window, W, H, 0, 0, true);
    const Vec3 camera { fp.position[0], 0, fp.position[2] };
    // Lengths are in km here, so 0.02 lifts the craft 20 m above the line of sight.
    const Vec3 at { camera.x + distance * fp.forward[0], camera.y + distance * fp.forward[1] + 0.02, camera.z + distance * fp.forward[2] };
    forceCraft (view, at);

    Target target (W, H);
    EXPECT_TRUE (renderer.renderFrame (W, H, target.framebuffer, 0, 0, true)) << renderer.errorText();
    run.frame = target.read();
    // The craft's target has the scene's size, which need not be W by H. That is why the projected
    // centre below is scaled by sceneWidth() and sceneHeight().
    run.craft = readPixels (renderer.craftFramebuffer(), renderer.sceneWidth(), renderer.sceneHeight());
    if (const auto box = renderer.craftBoxDrawn())
    {
        run.box = *box;
        run.boxValid = true;
    }
    const Vec3 v { at.x - camera.x, at.y - camera.y, at.z - camera.z };
    // z is the depth along the view, x and y the offsets to the right and up. Divided by z and the
    // tangent they run from -1 to 1 across the picture, and x 0.5 + 0.5 makes that a share of its
    // size: a point with x = 0 lands at half the width. The vertical shear comes off before the
    // tangent is applied.
    const double z = v.x * fp.forward[0] + v.y * fp.forward[1] + v.z * fp.forward[2];
    const double x = v.x * fp.right[0] + v.y * fp.right[1] + v.z * fp.right[2];
    const double y = v.x * fp.up[0] + v.y * fp.up[1] + v.z * fp.up[2];
    run.centreX = (x / z / fp.tangents[0] * 0.5 + 0.5) * renderer.sceneWidth();
    run.centreY = ((y / z - fp.effectiveShear) / fp.tangents[1] * 0.5 + 0.5) * renderer.sceneHeight();
    renderer.release();
    return run;
}

TEST_F (CraftPassTest, AForcedCraftAppearsInsideItsScreenBoxOnlyAndBothLayoutsAgree)
{
    const StillRun separate = renderStill (false, 1.2);
    const StillRun interleaved = renderStill (true, 1.2);
    saveForViewing (separate.craft, "craft_separate");
    saveForViewing (interleaved.craft, "craft_interleaved");
    saveForViewing (separate.frame, "craft_frame");
    ASSERT_TRUE (separate.boxValid);
    ASSERT_GT (separate.craft.width, 0);

    const auto& b = separate.box;
    EXPECT_GT (b[0], 0);
    EXPECT_LT (b[2], separate.craft.width) << "a craft in the middle of the view does not take the whole target";
    int inside = 0, outside = 0, glassy = 0;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < separate.craft.height; ++y)
        for (int x = 0; x < separate.craft.width; ++x)
        {
            const auto* p = separate.craft.at (x, y);
            // A pixel with colour but no alpha counts as drawn too, so light merely added outside
            // the box would also be found.
            const bool drawn = p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0;
            if (! drawn)
                continue;
            // The box holds left, bottom, right and top, with right and top themselves outside it.
            if (x >= b[0] && x < b[2] && y >= b[1] && y < b[3])
            {
                ++inside;
                sumX += x + 0.5;
                sumY += y + 0.5;
                if (p[3] != 0 && p[3] != 255)
                    ++glassy;
            }
            else
                ++outside;
        }
    EXPECT_GT (inside, 300);
    EXPECT_EQ (outside, 0);
    EXPECT_GT (glassy, 0) << "the canopy blends over the hull";
    // The hull sits round the craft's origin.
    EXPECT_NEAR (sumX / std::max (1, inside), separate.centreX, 6.0);
    // The mean of the drawn pixel centres stands for the middle of the hull, and 6 pixels leave
    // room for perspective and uneven parts. std::max avoids a division by zero, since a failed
    // EXPECT_GT above does not end the test.
    EXPECT_NEAR (sumY / std::max (1, inside), separate.centreY, 6.0);

    EXPECT_EQ (interleaved.box, separate.box);
    EXPECT_TRUE (interleaved.craft.rgba == separate.craft.rgba) << "the two vertex layouts give different pictures";
    EXPECT_TRUE (interleaved.frame.rgba == separate.frame.rgba);
}

TEST_F (CraftPassTest, ACraftReachingTheCameraPlaneTakesTheWholeTarget)
{
    // 50 m is less than the hull's half length of 60 m, so the craft can reach the camera plane.
    // Points at no depth or behind the camera have no usable projection, hence the whole target as
    // the box.
    const StillRun run = renderStill (false, 0.05);
    ASSERT_TRUE (run.boxValid);
    EXPECT_EQ (run.box, (CraftBox { 0, 0, run.craft.width, run.craft.height }));
}

// Glass and solid surfaces through the craft program alone, in a target of the test's own.
struct ProgramRun
{
    GlProgram program;
    CraftGpu gpu;

    ProgramRun()
    {
        std::string error;
        // A failure here is only reported, so each test checks program.id before it draws.
        EXPECT_TRUE (buildProgram (program, "kestrine/craft.vert", "kestrine/craft.frag", "craft",
                                   { { "aPos", 0 }, { "aNrm", 1 }, { "aUV", 2 }, { "aCol", 3 }, { "aKind", 4 } }, error))
            << error;
    }
    ~ProgramRun()
    {
        releaseCraftModels (gpu, true);
        deleteProgram (program, true);
    }

    // A square of 200 m facing the camera 2 km ahead, every vertex with the given fields.
    static craftmesh::Mesh square (std::uint8_t kind, float u = 0, float v = 0)
    {
        craftmesh::Mesh quad;
        for (int k = 0; k < 4; ++k)
        {
            craftmesh::Vertex vertex;
            // Bit 0 of k picks the side in x and bit 1 the side in y: k = 1 is (100, -100) and k =
            // 2 is (-100, 100). The two triangles below share the edge between those two corners.
            vertex.position = { (k & 1) ? 100.0f : -100.0f, (k & 2) ? 100.0f : -100.0f, 0 };
            vertex.normal = { 0, 0, -1 };
            vertex.colour = { 128, 128, 128 };
            vertex.kind = kind;
            // For the channel tests u = 0 is a root and u = 1 a tip, while the whole part of v
            // names the channel, as 3.2 does channel 3.
            vertex.u = u;
            vertex.v = v;
            quad.vertices.push_back (vertex);
        }
        quad.indices = { 0, 1, 2, 2, 1, 3 };
        return quad;
    }

    Pixels draw (std::uint8_t kind, bool glassPass) { return draw (square (kind), glassPass, {}, 0); }

    Pixels draw (const craftmesh::Mesh& mesh, bool glassPass, const std::function<void (CraftModel&)>& rig, double time)
    {
        // Starting from an emptied gpu keeps meshes of an earlier draw out of this one. The shape
        // then takes the way of real art, through file bytes, reader and upload.
        releaseCraftModels (gpu, true);
        CraftModel& model = gpu.models[0];
        model.mainMesh = uploadCraftMesh (gpu, parseCraftMesh (craftmesh::fileBytes (mesh)));
        model.loaded = true;
        model.needsGlassPass = glassPass;
        model.chanA = CraftRig().chanA;
        model.chanB = CraftRig().chanB;
        // Runs after the default channels are set, so a test needs to change only the values it is
        // about.
        if (rig)
            rig (model);

        CraftInstance instance;
        instance.position = { 0, 0, 2 };
        instance.rotation.c[0] = { 1, 0, 0 };
        instance.rotation.c[1] = { 0, 1, 0 };
        instance.rotation.c[2] = { 0, 0, 1 };
        instance.fade = 1;
        CraftCamera camera;
        camera.right[0] = camera.up[1] = camera.forward[2] = 1;
        // At 2 km a tangent of 0.1 shows 200 m to either side. The 64 pixels thus span 400 m, 6.25
        // m each, and the 200 m square fills the 32 by 32 pixels in the middle: (32, 32) is inside
        // it and (2, 2) outside.
        camera.tangents[0] = camera.tangents[1] = 0.1;
        SceneLights lights;
        lights.sun[1] = 1;
        lights.sunlight[0] = lights.sunlight[1] = lights.sunlight[2] = 1;
        lights.sky[2] = lights.ambient[0] = 0.3;

        Target target (64, 64);
        // With alpha 0 everywhere at the start, any other alpha marks a drawn pixel; coverage()
        // counts on this.
        target.fill (0, 0, 0, 0);
        glViewport (0, 0, 64, 64);
        ZeroVertices zero;
        drawCraftList (program, gpu, { instance }, time, camera, lights, 64);
        return target.read();
    }
};

TEST_F (CraftPassTest, GlassIsDrawnInTheGlassPassOnlyAndSeenHeadOnLetsMostLightThrough)
{
    ProgramRun run;
    ASSERT_NE (run.program.id, 0u);

    const Pixels glass = run.draw (2, true);
    // Head on the glass reflects 4 %: alpha 0.3 + 0.65 x 0.04.
    EXPECT_NEAR (glass.at (32, 32)[3], 0.326 * 255, 1.0);
    EXPECT_EQ (glass.at (2, 2)[3], 0) << "outside the square";

    const Pixels withoutPass = run.draw (2, false);
    EXPECT_EQ (withoutPass.at (32, 32)[3], 0) << "glass of a kind without the glass pass is never drawn";

    // Matte paint stays fully opaque even when the model has a glass pass, and the lamp below
    // needs none to be drawn.
    const Pixels solid = run.draw (0, true);
    EXPECT_EQ (solid.at (32, 32)[3], 255);
    const Pixels lamp = run.draw (3, false);
    EXPECT_EQ (lamp.at (32, 32)[3], 255);
    EXPECT_GT (lamp.at (32, 32)[0], solid.at (32, 32)[0]) << "a lamp outshines matte paint";
    EXPECT_EQ (glGetError(), static_cast<GLenum> (GL_NO_ERROR));
}
} // namespace

namespace
{
int coverage (const Pixels& p)
{
    int n = 0;
    // Starts at byte 3 and steps by 4, so it looks at alpha alone. The square at rest gives 32 x
    // 32 = 1024.
    for (std::size_t i = 3; i < p.rgba.size(); i += 4)
        n += p.rgba[i] != 0 ? 1 : 0;
    return n;
}

TEST_F (CraftPassTest, ChannelsBendStrandsButLeaveTheirRootsAndThinStrandsGoToTheGlassPass)
{
    ProgramRun run;
    ASSERT_NE (run.program.id, 0u);
    // Drawn at time 1.3 like the swaying squares, so nothing but the channel can make a
    // difference.
    const Pixels still = run.draw (ProgramRun::square (0), false, {}, 1.3);

    // Sway (channel 3) and a strand (channel 1) of 60 m: the root (u = 0) stays put, the tip moves.
    auto swaying = [] (CraftModel& m) {
        for (int c : { 1, 3 })
        {
            m.chanA[static_cast<std::size_t> (c)][0] = 60;
            m.chanA[static_cast<std::size_t> (c)][1] = 4;
        }
    };
    for (float channel : { 1.0f, 3.0f })
    {
        // All four corners share one u, so the whole square acts as a root here and as a tip in
        // the next line. An amplitude of 60 m is nearly ten pixels, so a moved tip is easy to see.
        EXPECT_TRUE (run.draw (ProgramRun::square (0, 0, channel + 0.2f), false, swaying, 1.3).rgba == still.rgba) << channel;
        EXPECT_FALSE (run.draw (ProgramRun::square (0, 1, channel + 0.2f), false, swaying, 1.3).rgba == still.rgba) << channel;
    }
    // The bell (channel 4) held fully squeezed by the jet shrinks the square toward its axis.
    auto bell = [] (CraftModel& m) { m.chanA[4][0] = 0.5f; };
    // Halving both sides would leave a quarter of the area, 256 of 1024 pixels. The limit of 0.4
    // lets that pass but not a square halved in one direction only, which keeps 0.5.
    EXPECT_LT (coverage (run.draw (ProgramRun::square (0, 1, 4), false, bell, 0.35 * 10)), coverage (still) * 0.4);

    // A strand 2 m across at 2 km, a third of a pixel, its normals pointing across it.
    craftmesh::Mesh strand;
    for (int k = 0; k < 4; ++k)
    {
        craftmesh::Vertex vertex;
        const float side = (k & 1) ? 1.0f : -1.0f;
        // The strand reaches 1 m either side of the middle, while the nearest pixel centres lie
        // 3.125 m away. As modelled it covers no pixel centre, so whatever shows up below comes
        // from the widening.
        vertex.position = { side, (k & 2) ? 100.0f : -100.0f, 0 };
        vertex.normal = { side, 0, 0 };
        vertex.v = 7;
        strand.vertices.push_back (vertex);
    }
    strand.indices = { 0, 1, 2, 2, 1, 3 };
    // Makes the rig callback that draw() takes. r is captured by value because the inner lambda is
    // used after this call has returned. Entry 7 belongs to v = 7 above, and radius 1 is half the
    // strand's 2 m width.
    auto radius = [] (float r) { return [r] (CraftModel& m) { m.chanB[7][1] = r; }; };
    const Pixels widened = run.draw (strand, true, radius (1), 0);
    ASSERT_GT (coverage (widened), 0) << "a widened strand is drawn in the glass pass";
    EXPECT_LT (widened.at (32, 32)[3], 255) << "fainter by its coverage";
    EXPECT_EQ (coverage (run.draw (strand, false, radius (1), 0)), 0) << "and only there";
    EXPECT_EQ (coverage (run.draw (strand, true, radius (0), 0)), 0) << "a strand without a radius is not widened";
}
} // namespace
