/*
 * Checks three calculations that prepare craft for drawing: whether a mesh needs the glass pass,
 * where a spinning part sits on its body, and which screen rectangle holds the craft. Meshes are
 * built with the craftmesh helpers, written to file bytes and read back by the real parser, so the
 * glass test also depends on the file layout. The other tests fill in instances, spins and bounds
 * by hand and compare with values worked out from simple geometry.
 */
#include "CraftMeshBytes.h"

#include "scene/CraftGpu.h"
#include "scene/CraftPass.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace scene;

// A mesh that does not parse is reported with the parser's message, but the test goes on with the
// result: gtest's ASSERT macros cannot be used in a function that returns a value.
CraftMesh parsed (const craftmesh::Mesh& mesh)
{
    const CraftMesh m = parseCraftMesh (craftmesh::fileBytes (mesh));
    EXPECT_TRUE (m.valid) << m.error;
    return m;
}

TEST (CraftGpuTest, TheGlassFlagComesFromGlassVerticesOrWidenedStrandsOfTheHullOnly)
{
    struct Case
    {
        const char* what;
        std::uint8_t kind;
        // On strand vertices the whole part of v picks the channel, with a little tolerance: 1.25
        // is channel 1, 7.5 is channel 7, and 0.99995 still counts as 1.
        float v;
        int radiusChannel; // -1: no strand radius anywhere
        bool expected;
    };
    const Case cases[] = {
        { "a glass vertex", 2, 0, -1, true },
        { "metal and lamp alone", 3, 0, -1, false },
        { "a strand of channel 1 with a radius", 0, 1.25f, 1, true },
        { "a strand of channel 7 with a radius", 0, 7.5f, 7, true },
        { "a radius on another channel than the strand's", 0, 1.25f, 2, false },
        { "channel 3 with a radius", 0, 3.5f, 3, false },
        { "channel 4 with a radius", 0, 4.5f, 4, false },
        { "0.99995 counts as channel 1", 0, 0.99995f, 1, true },
        { "channel 0 with a radius", 0, 0.5f, 0, false },
    };
    for (const auto& c : cases)
    {
        craftmesh::Mesh mesh;
        craftmesh::addBox (mesh, { 0, 0, 0 }, { 1, 1, 1 }, { 100, 100, 100 }, 0);
        // Only one of the box's 24 vertices is changed, so a single vertex must be enough to ask
        // for the pass.
        mesh.vertices[5].kind = c.kind;
        mesh.vertices[5].v = c.v;
        CraftRig rig;
        // Entry 1 of a channel's chanB is the strand radius. With -1 the rig keeps its defaults,
        // so the result depends on the vertex kind alone.
        if (c.radiusChannel >= 0)
            rig.chanB[static_cast<std::size_t> (c.radiusChannel)][1] = 0.2f;
        EXPECT_EQ (craftNeedsGlassPass (parsed (mesh), rig), c.expected) << c.what;
    }
    // A file with no vertices and no indices must not ask for the pass either.
    EXPECT_FALSE (craftNeedsGlassPass (parseCraftMesh (craftmesh::fileBytes ({})), CraftRig()));
}

Mat3 rotationZ (double a)
{
    Mat3 m;
    m.c[0] = { std::cos (a), std::sin (a), 0 };
    m.c[1] = { -std::sin (a), std::cos (a), 0 };
    m.c[2] = { 0, 0, 1 };
    return m;
}

void expectNear (const Vec3& a, const Vec3& b, const char* what)
{
    EXPECT_NEAR (a.x, b.x, 1e-6) << what;
    EXPECT_NEAR (a.y, b.y, 1e-6) << what;
    EXPECT_NEAR (a.z, b.z, 1e-6) << what;
}

TEST (CraftGpuTest, ASpinningPartTurnsAboutItsAxisAtItsPivot)
{
    CraftInstance body;
    // The body is turned so that its axes differ from the world's; spinning about a world axis by
    // mistake would then show for x and y. The phase is carried over and must add no angle to the
    // spin.
    body.rotation = rotationZ (0.7);
    body.position = { 1, 2, 3 };
    body.size = 2;
    body.phase = 0.3;
    const Mat3& R = body.rotation;
    auto negate = [] (Vec3 v) { return Vec3 { -v.x, -v.y, -v.z }; };

    RigSpin spin;
    spin.pivot[0] = 10, spin.pivot[1] = -20, spin.pivot[2] = 30;
    spin.rate = 0.5;

    // About the craft's own y: the y column stays, half a turn after a second flips x.
    spin.axis[1] = 1;
    CraftInstance p = spinPartPose (body, spin, 1.0);
    expectNear (p.rotation.c[1], R.c[1], "+y keeps y");
    expectNear (p.rotation.c[0], negate (R.c[0]), "half a turn after one second");
    // The pivot is in metres and the position in kilometres: 10 m at size 2 is 10 * 2 / 1000 =
    // 0.02. The offset is then turned with the body, not with the spin.
    const Vec3 pivot = R * Vec3 { 0.02, -0.04, 0.06 };
    expectNear (p.position, { 1 + pivot.x, 2 + pivot.y, 3 + pivot.z }, "pivot in km, scaled by the size");
    EXPECT_EQ (p.size, 2);
    EXPECT_EQ (p.phase, 0.3);
    // Rate 0.5: a whole turn in two seconds.
    const CraftInstance start = spinPartPose (body, spin, 0.0), turned = spinPartPose (body, spin, 2.0);
    for (int c = 0; c < 3; ++c)
        expectNear (turned.rotation.c[c], start.rotation.c[c], "one turn in two seconds");

    // -y: upside down.
    spin.axis[1] = -1;
    p = spinPartPose (body, spin, 0.0);
    // Two columns change sign together, so the result is still a rotation and not a mirror image.
    expectNear (p.rotation.c[1], negate (R.c[1]), "-y turns the part over");
    expectNear (p.rotation.c[2], negate (R.c[2]), "-y turns the part over");

    // +x: the part's y lies along the craft's x; the same for a z axis.
    spin.axis[0] = 1, spin.axis[1] = 0;
    // The times here are arbitrary, because the column along the axis must not depend on the spin
    // angle. The axis is reused between cases, so the component set before has to be cleared.
    p = spinPartPose (body, spin, 0.37);
    expectNear (p.rotation.c[1], R.c[0], "+x axis");
    spin.axis[0] = 0, spin.axis[2] = 1;
    p = spinPartPose (body, spin, 1.1);
    expectNear (p.rotation.c[1], R.c[2], "+z axis");
}

// A camera at the origin looking along +z.
CraftCamera straightCamera()
{
    CraftCamera c;
    c.right[0] = 1;
    c.up[1] = 1;
    c.forward[2] = 1;
    // Tangents of 1 put the edge of the view at x = z, so on a 200 pixel screen a point lands at
    // 100 + 100 * x / z.
    c.tangents[0] = c.tangents[1] = 1;
    return c;
}

TEST (CraftGpuTest, TheScreenBoxHoldsEveryLoadedCraftWithTwoPixelsToSpare)
{
    CraftGpu gpu;
    CraftGpuMesh mesh;
    // Half sizes whose length is 75 m: with the 25 m margin the radius is 0.1 km at size 1.
    mesh.boundsMin[0] = -45, mesh.boundsMax[0] = 30;
    mesh.boundsMin[1] = -60, mesh.boundsMax[1] = 0;
    gpu.meshes.push_back (mesh);
    gpu.models[0].mainMesh = 0;
    gpu.models[0].loaded = true;
    gpu.models[1].mainMesh = 0; // not loaded: never counted

    auto at = [] (int kind, double x, double y, double z) {
        CraftInstance i;
        i.kind = kind;
        i.position = { x, y, z };
        return i;
    };
    const CraftCamera camera = straightCamera();
    using Box = std::optional<CraftBox>;
    struct Case
    {
        const char* what;
        std::vector<CraftInstance> instances;
        Box expected;
    };
    // For the first case the radius of 0.1 at 3 - 0.1 km covers 3.45 pixels, so the left edge is
    // 96.55, less two to spare 94.55, rounded to 95. An empty result means that no craft touches
    // the screen.
    const Case cases[] = {
        { "straight ahead at 3 km", { at (0, 0, 0, 3) }, CraftBox { 95, 95, 105, 105 } },
        { "a kind without a model", { at (1, 0, 0, 3) }, std::nullopt },
        { "behind the camera", { at (0, 0, 0, -1) }, std::nullopt },
        { "touching the camera plane", { at (0, 0, 0, 0.11) }, CraftBox { 0, 0, 200, 200 } },
        { "off to the right", { at (0, 10, 0, 3) }, std::nullopt },
        // The near side of a sphere off the axis divides by z - r, the far side by z + r.
        { "two craft", { at (0, 0, 0, 3), at (0, -1.5, 1.5, 3) }, CraftBox { 43, 95, 105, 157 } },
        { "at the edge, clamped", { at (0, 2.95, 0, 3) }, CraftBox { 190, 95, 200, 105 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (craftScreenBox (c.instances, gpu, camera, 200, 200), c.expected) << c.what;

    // The shear moves the box down by its own amount.
    CraftCamera sheared = camera;
    // A shear of 0.1 is a tenth of the half height of 100 pixels, so both y limits drop by 10
    // while x stays.
    sheared.shear = 0.1;
    EXPECT_EQ (craftScreenBox ({ at (0, 0, 0, 3) }, gpu, sheared, 200, 200), (CraftBox { 95, 85, 105, 95 }));
}
} // namespace
