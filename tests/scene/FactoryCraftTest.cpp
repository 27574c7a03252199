// The shipped craft: each of the five kinds' meshes and rigs, read from the factory art the
// way the scene reads them, parse into craft that the traffic can fly and steer.
#include "scene/CraftFiles.h"
#include "scene/SceneFrame.h"
#include "face/Picture.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

using namespace scene;

namespace
{
const juce::File artFolder = juce::File (QV_TEST_DATA_DIR).getChildFile ("../../data/factory/Faces/QuorvelaAmp");

// A file that cannot be read comes back as an empty vector or an empty string, not as an error. A
// missing file therefore shows up in the calling test, as an invalid mesh or an empty rig text.
CraftLoaders shippedCraft()
{
    CraftLoaders loaders;
    loaders.bytes = [] (const std::string& path) {
        juce::MemoryBlock block;
        std::vector<std::uint8_t> out;
        if (artFolder.getChildFile ("craft").getChildFile (path).loadFileAsData (block))
            out.assign ((const std::uint8_t*) block.getData(), (const std::uint8_t*) block.getData() + block.getSize());
        return out;
    };
    loaders.text = [] (const std::string& path) {
        const auto f = artFolder.getChildFile ("craft").getChildFile (path);
        return f.existsAsFile() ? f.loadFileAsString().toStdString() : std::string();
    };
    return loaders;
}

// The copy through memcpy lets a float start at any byte offset without alignment or aliasing
// trouble. There is no range check, so offset + 4 must stay within the vector.
float floatAt (const std::vector<std::uint8_t>& v, std::size_t offset)
{
    float f;
    std::memcpy (&f, v.data() + offset, 4);
    return f;
}

// A failed ASSERT leaves only this helper. The calling test carries on with its next check, so one
// broken mesh does not hide the others.
void expectSoundMesh (const CraftMesh& mesh, float largestSide)
{
    ASSERT_TRUE (mesh.valid) << mesh.error;
    ASSERT_GT (mesh.indexCount, 0u);
    EXPECT_EQ (mesh.indexCount % 3, 0u);
    // This bound keeps a drawn triangle from reaching past the vertex data. With 100 vertices the
    // highest index allowed is 99.
    for (auto i : mesh.indices)
        ASSERT_LT (i, mesh.vertexCount);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_LT (mesh.boundsMax[axis] - mesh.boundsMin[axis], largestSide);
    for (std::uint32_t k = 0; k < mesh.vertexCount; ++k)
    {
        // The offsets below are counted from the start of vertex k: three floats of the normal at
        // 12, 16 and 20, u and v at 24 and 28, and a single byte at 35. They have to change
        // together with the packed vertex layout.
        const std::size_t at = k * CraftMesh::vertexBytes;
        const float nx = floatAt (mesh.vertices, at + 12), ny = floatAt (mesh.vertices, at + 16), nz = floatAt (mesh.vertices, at + 20);
        ASSERT_NEAR (std::sqrt (nx * nx + ny * ny + nz * nz), 1.0f, 1e-3f) << "vertex " << k;
        const float u = floatAt (mesh.vertices, at + 24), v = floatAt (mesh.vertices, at + 28);
        // Both ends are tested with comparisons, so a NaN fails as well. u may reach 1 exactly,
        // while v may run past 1 but must stay below 8.
        ASSERT_TRUE (u >= 0.0f && u <= 1.0f) << "vertex " << k;
        ASSERT_TRUE (v >= 0.0f && v < 8.0f) << "vertex " << k;
        ASSERT_LE (mesh.vertices[at + 35], 3) << "vertex " << k;
    }
}
} // namespace

TEST (FactoryCraft, AllFiveKindsParseWithTheirRigsAndParts)
{
    const auto loaders = shippedCraft();
    // Largest side per kind, metres: a city of a few hundred metres down to a jellyfish.
    const float sides[craftKindCount] = { 260.0f, 100.0f, 70.0f, 40.0f, 20.0f };
    for (int kind = 0; kind < craftKindCount; ++kind)
    {
        SCOPED_TRACE (std::string (craftKindName (kind)));
        expectSoundMesh (parseCraftMesh (loaders.bytes (craftMeshPath (kind))), sides[kind]);
        const auto text = loaders.text (craftRigPath (kind));
        ASSERT_FALSE (text.empty());
        auto rig = parseCraftRig (text);
        ASSERT_FALSE (rig.hards.empty()) << "the traffic steers only craft with hard shapes";
        const double reach = craftReach (rig.hards);
        EXPECT_TRUE (std::isfinite (reach));
        EXPECT_GT (reach, 0.0);
        // The rig's reach is held to the same limit as the mesh's side, so a rig written in a much
        // larger scale than its mesh fails. For kind 4 it must lie above 0 and below 20.
        EXPECT_LT (reach, sides[kind]);
        bool moving = false;
        // One channel of the eight with a first value above zero is enough.
        for (int c = 0; c < 8; ++c)
            moving = moving || rig.chanA[(size_t) c][0] > 0.0f;
        EXPECT_TRUE (moving) << "every kind has something that moves";
        // Every part is held to the same 20 metres, whatever the size of its craft. A kind without
        // spins passes straight through.
        for (const auto& spin : rig.spins)
        {
            SCOPED_TRACE (spin.file);
            const auto path = craftPartPath (kind, spin.file);
            ASSERT_FALSE (path.empty());
            expectSoundMesh (parseCraftMesh (loaders.bytes (path)), 20.0f);
        }
    }
    EXPECT_EQ (parseCraftRig (loaders.text (craftRigPath (0))).spins.size(), 2u) << "the city's two propellers";

    CraftSlots slots;
    EXPECT_EQ (loadCraftRigs (slots, loaders), craftKindCount);
    for (const auto& slot : slots)
        EXPECT_TRUE (slot.loaded);
}

TEST (FactoryCraft, TheDashboardWindowGivesTheSceneItsBand)
{
    juce::MemoryBlock block;
    ASSERT_TRUE (artFolder.getChildFile ("dashboard.webp").loadFileAsData (block));
    const auto image = dunmere::face::decodeWebP (block.getData(), block.getSize()).convertedToFormat (juce::Image::ARGB);
    ASSERT_TRUE (image.isValid());
    const int w = image.getWidth(), h = image.getHeight();
    // Only the fourth byte of each pixel is filled below; the colour bytes keep their zeros. At a
    // width of 10, pixel (2, 1) writes byte (10 + 2) * 4 + 3 = 51.
    std::vector<std::uint8_t> rgba ((size_t) w * (size_t) h * 4);
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgba[((size_t) y * (size_t) w + (size_t) x) * 4 + 3] = d.getPixelColour (x, y).getAlpha();
    // Both boxes start inside out, with the minimum at INT32_MAX and the maximum at -1, so the
    // first pixel found can set both ends.
    AlphaBounds bounds { { INT32_MAX, INT32_MAX, -1, -1 }, { INT32_MAX, INT32_MAX, -1, -1 }, {} };
    for (const auto& r : signRects (w))
        bounds.excluded.push_back (r);
    scanAlphaBounds (rgba.data(), w, 0, h, bounds);
    // The opening, in design units: the scene window runs from the rail under the legends to the sill.
    EXPECT_NEAR (bounds.open.minY / 2.0, 50, 10);
    // The maximum is the last pixel inside, so 1 is added to get the edge, and two pixels make one
    // design unit: a last row of 1195 gives 1196 / 2 = 598.
    EXPECT_NEAR ((bounds.open.maxY + 1) / 2.0, 598, 6);
    EXPECT_LT (bounds.open.minX / 2.0, 60);
    EXPECT_GT ((bounds.open.maxX + 1) / 2.0, 1612);
    EXPECT_EQ (bounds.opaque.minY, 0);
    EXPECT_EQ (bounds.opaque.maxY, h - 1);
}
