/*
 * Checks the readers for craft meshes and rig texts, and the loading that combines both into
 * slots. Mesh cases start from valid bytes built by the fixtures and damage one property at a
 * time, so the reported reason shows which rule refused them. Rig cases feed whole texts in which
 * unusable lines stand between good ones, because a bad line must not stop the reading. The
 * loading case replaces the file system with maps and records each path asked for, which makes the
 * order of reads visible.
 */
#include "CraftFixtures.h"

#include "scene/CraftFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>

using namespace scene;
using craftfixtures::meshBytes;
using craftfixtures::triangleMesh;

TEST (CraftMesh, ReadsVerticesIndicesAndBounds)
{
    auto bytes = meshBytes (triangleMesh());
    bytes[7] = 0xee; // the eighth byte is not examined
    bytes.push_back (0x55); // nor anything after the indices
    const auto mesh = parseCraftMesh (bytes);
    ASSERT_TRUE (mesh.valid) << mesh.error;
    EXPECT_EQ (mesh.vertexCount, 3u);
    EXPECT_EQ (mesh.indexCount, 3u);
    // Three vertices of 40 bytes each; the colour starts at byte 32 of a vertex.
    EXPECT_EQ (mesh.vertices.size(), 120u);
    EXPECT_EQ (mesh.indices, (std::vector<std::uint32_t> { 0, 1, 2 }));
    EXPECT_EQ (mesh.boundsMin[0], -1.0f);
    EXPECT_EQ (mesh.boundsMin[1], -4.0f);
    EXPECT_EQ (mesh.boundsMin[2], 0.0f);
    EXPECT_EQ (mesh.boundsMax[0], 3.0f);
    EXPECT_EQ (mesh.boundsMax[1], 2.0f);
    EXPECT_EQ (mesh.boundsMax[2], 6.0f);
    EXPECT_EQ (mesh.vertices[32], 200); // colour bytes as in the file
    EXPECT_EQ (mesh.vertices[35], 1);

    const auto empty = parseCraftMesh (meshBytes ({}));
    ASSERT_TRUE (empty.valid);
    // With no vertices the bounds keep their starting values, so the minimum lies above the
    // maximum. Code that uses the bounds has to expect this for an empty but valid mesh.
    EXPECT_EQ (empty.boundsMin[0], 1e9f);
    EXPECT_EQ (empty.boundsMax[2], -1e9f);
}

TEST (CraftMesh, DamagedFilesAreRefusedWithReasons)
{
    const auto good = meshBytes (triangleMesh());
    auto shortBy = [] (std::vector<std::uint8_t> b, std::size_t n) {
        b.resize (b.size() - n);
        return b;
    };
    auto withIndex = [&] (std::size_t which, std::uint32_t value) {
        auto layout = triangleMesh();
        layout.indices[which] = value;
        return meshBytes (layout);
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The expected reasons also fix the order of the checks. 0x40000000 indices are not a multiple
    // of three, yet the answer must be about length, so the size is compared before the triangle
    // rule. The case with four indices names only existing vertices, which leaves the triangle
    // rule as the one it breaks.
    std::vector<Case> cases = {
        { "15 bytes", shortBy (meshBytes ({}), 1), "header" },
        { "one byte short", shortBy (good, 1), "shorter" },
        // 16 + 40n wraps to 32 in 32-bit arithmetic.
        { "vertex count wrapping", meshBytes ({}, 0x1999999A, 0), "shorter" },
        // 4m wraps to 0 in 32-bit arithmetic.
        { "index count wrapping", meshBytes ({ { { 0, 0, 0 } }, {} }, 1, 0x40000000), "shorter" },
        { "both counts at the top", meshBytes ({}, 0xffffffff, 0xffffffff), "shorter" },
        { "index past the vertices", withIndex (2, 3), "names vertex 3 of 3" },
        { "index far past", withIndex (0, 0xffffffff), "names vertex" },
        { "not whole triangles", meshBytes ({ triangleMesh().positions, { 0, 1, 2, 0 } }), "triangles" },
        { "indices without vertices", meshBytes ({ {}, { 0, 0, 0 } }), "names vertex 0 of 0" },
    };
    // Each of the seven magic bytes is changed on its own, so a comparison that skips one of them
    // fails here.
    for (int i = 0; i < 7; ++i)
    {
        auto bytes = good;
        bytes[static_cast<std::size_t> (i)] ^= 0x20;
        cases.push_back ({ "magic", bytes, "CBMESH1" });
    }
    for (const auto& c : cases)
    {
        const auto mesh = parseCraftMesh (c.bytes);
        EXPECT_FALSE (mesh.valid) << c.name;
        EXPECT_NE (mesh.error.find (c.reason), std::string::npos) << c.name << ": " << mesh.error;
        // A refused mesh carries no partial data: both buffers are empty and both counts are zero,
        // even when the fault lies in the last index.
        EXPECT_TRUE (mesh.vertices.empty() && mesh.indices.empty() && mesh.vertexCount == 0 && mesh.indexCount == 0) << c.name;
    }
}

TEST (CraftRig, LinesAreReadOrPassedOverOneByOne)
{
    // A spin line needs nine tokens: the key, the file, three for the pivot, three for the axis
    // and the rate. Two spin lines and four hard lines survive, so the indices below count
    // accepted lines, not lines of text.
    const auto rig = parseCraftRig ("spin rotor.mesh 1 2 3 0 1 0\n"                 // eight tokens: passed over
                                    "spin rotor.mesh 1 2 3 0 0 1 0.5 extra\r\n"     // rate 0.5
                                    "\tspin  parts/fan.mesh 0 0 0 0 1 0 2x\n"        // trailing characters ignored
                                    "spin ../../secret 0 0 0 0 1 0 1\n"              // leaves the craft folder
                                    "spin /etc/passwd 0 0 0 0 1 0 1\n"
                                    "spin sub\\..\\x 0 0 0 0 1 0 1\n"
                                    "spin c:x 0 0 0 0 1 0 1\n"
                                    "hard\n"
                                    "hard cube 0 0 0 1\n"
                                    "hard sphere 1 2\n"                              // z and radius NaN
                                    "hard sphere 1 2 3 moves 3 1\n"                  // radius from 'moves'
                                    "hard capsule 0 -5 0 0 5 0 2 moves 1 0.5\n"
                                    "hard sphere 0 0 0 1 moves\n"                    // no channel
                                    "Hard sphere 0 0 0 1\n"                          // keys are case-sensitive
                                    "# comment\n\n");
    ASSERT_EQ (rig.spins.size(), 2u);
    EXPECT_EQ (rig.spins[0].file, "rotor.mesh");
    EXPECT_EQ (rig.spins[0].pivot[2], 3);
    EXPECT_EQ (rig.spins[0].axis[2], 1);
    EXPECT_EQ (rig.spins[0].rate, 0.5);
    EXPECT_EQ (rig.spins[1].file, "parts/fan.mesh");
    EXPECT_EQ (rig.spins[1].rate, 2);

    ASSERT_EQ (rig.hards.size(), 4u);
    EXPECT_EQ (rig.hards[0].a[1], 2);
    // A missing number becomes NaN, while a token that is present but not numeric, such as 'moves'
    // in the radius place below, becomes 0.
    EXPECT_TRUE (std::isnan (rig.hards[0].a[2]) && std::isnan (rig.hards[0].radius));
    EXPECT_EQ (rig.hards[0].movesChannel, 0);
    EXPECT_EQ (rig.hards[1].radius, 0);
    EXPECT_EQ (rig.hards[1].movesChannel, 3);
    EXPECT_EQ (rig.hards[1].movesAmount, 1);
    EXPECT_TRUE (rig.hards[2].capsule);
    EXPECT_EQ (rig.hards[2].b[1], 5);
    EXPECT_EQ (rig.hards[2].radius, 2);
    EXPECT_EQ (rig.hards[2].movesChannel, 1);
    // 'moves' without a channel differs from having no 'moves' at all, which leaves channel 0 as
    // in the first entry.
    EXPECT_EQ (rig.hards[3].movesChannel, RigHard::noMovesChannel);
    EXPECT_TRUE (std::isnan (rig.hards[3].movesAmount));
}

TEST (CraftRig, ChannelsTakeTheirKeysAndFallBacks)
{
    const auto rig = parseCraftRig ("channel 8 x amp 1\n"
                                    "channel -1 x amp 1\n"
                                    "channel nan x amp 1\n"
                                    "channel 2.9 hose amp 0.25 wave 2 gulp 0 period 0 radius 0.1 colour 7\n"
                                    "channel 1 amp 0.5 period 2\n" // no label: the pairs are shifted
                                    "channel 4 bell lift 0.3\n"
                                    "channel 5 bell lift 0.3 bulge 0.1\n"
                                    "channel 6 bell lift 0.3 bulge 0\n"
                                    "channel 7 a amp 1 amp 2 period nan\n"
                                    "channel 0 first amp 9\n"
                                    "channel 0 second wave 3\n");
    using F = std::array<float, 4>;
    // Channel 2.9 is cut down to 2. The values are amp, period, wave and the bell value; a period
    // of 0 falls back to 10, and in chanB a gulp of 0 falls back to 3.
    EXPECT_EQ (rig.chanA[2], (F { 0.25f, 10, 2, 0 }));
    EXPECT_EQ (rig.chanB[2], (F { 3, 0.1f, 0, 0 }));
    // 'amp' is taken as the label, so the pairs start at '0.5 period' and no known key is found.
    // Everything keeps its default.
    EXPECT_EQ (rig.chanA[1], (F { 0, 10, 0, 0 }));
    EXPECT_EQ (rig.chanA[4][3], 0.3f);
    // A bulge other than zero wins over lift; with bulge 0, as on channel 6, lift is used.
    EXPECT_EQ (rig.chanA[5][3], 0.1f);
    EXPECT_EQ (rig.chanA[6][3], 0.3f);
    // A repeated key takes its last value, and a NaN period falls back to 10 just as 0 does.
    EXPECT_EQ (rig.chanA[7], (F { 2, 10, 0, 0 }));
    EXPECT_EQ (rig.chanA[0], (F { 0, 10, 3, 0 })); // a second line replaces the first whole
    EXPECT_EQ (rig.chanA[3], (F { 0, 10, 0, 0 }));
    EXPECT_EQ (rig.chanB[3], (F { 3, 0, 0, 0 }));
}

TEST (CraftRig, SlotsTakeTheRigAndItsReach)
{
    CraftSlots slots;
    auto rig = parseCraftRig ("hard sphere 3 4 0 1\nhard capsule 0 0 0 0 0 -10 2\nspin a.mesh 0 0 0 0 1 0 1\nchannel 3 s amp 2\n");
    storeCraftRig (slots, 1, rig);
    EXPECT_TRUE (slots[1].loaded);
    // Reach is the largest distance from the origin plus radius. The sphere gives 5 + 1 = 6 and
    // the far end of the capsule 10 + 2 = 12.
    EXPECT_EQ (slots[1].reach, 12);
    EXPECT_EQ (slots[1].hards.size(), 2u);
    EXPECT_EQ (slots[1].spins.size(), 1u);
    EXPECT_EQ (slots[1].chanA[3][0], 2.0f);
    // Storing empties the caller's lists, so a rig cannot be stored a second time with its parts.
    EXPECT_TRUE (rig.hards.empty() && rig.spins.empty());
    EXPECT_FALSE (slots[0].loaded);

    auto bare = parseCraftRig ("");
    storeCraftRig (slots, 2, bare);
    EXPECT_EQ (slots[2].reach, 0);
    auto broken = parseCraftRig ("hard sphere 100 0 0 1\nhard sphere 0 0 0\n");
    storeCraftRig (slots, 3, broken);
    // The second sphere has no radius, and its NaN must survive although the first already gave
    // 101. An ordinary maximum can lose a NaN, depending on the order of its arguments.
    EXPECT_TRUE (std::isnan (slots[3].reach));
}

TEST (CraftRig, LoadingReadsEveryKindWhoseMeshIsValid)
{
    std::map<std::string, std::vector<std::uint8_t>> meshes;
    std::map<std::string, std::string> rigs;
    for (int kind = 0; kind < craftKindCount; ++kind)
    {
        meshes[craftMeshPath (kind)] = meshBytes (triangleMesh());
        rigs[craftRigPath (kind)] = craftfixtures::rigText (kind);
    }
    meshes[craftMeshPath (2)].resize (20); // damaged
    rigs.erase (craftRigPath (4)); // missing rig text
    std::vector<std::string> asked;
    CraftLoaders loaders;
    loaders.bytes = [&] (const std::string& path) {
        asked.push_back (path);
        auto it = meshes.find (path);
        return it == meshes.end() ? std::vector<std::uint8_t>() : it->second;
    };
    loaders.text = [&] (const std::string& path) {
        asked.push_back (path);
        auto it = rigs.find (path);
        return it == rigs.end() ? std::string() : it->second;
    };

    CraftSlots slots;
    // Only kind 2 fails, because its mesh is cut short. Kind 4 still counts: its missing text
    // arrives as an empty string and yields a rig with default channels and no parts.
    EXPECT_EQ (loadCraftRigs (slots, loaders), 4);
    EXPECT_EQ (asked.front(), "airship_city3d/airship_city.mesh");
    EXPECT_EQ (asked[1], "airship_city3d/airship_city.txt");
    // The mesh is read and checked first, so a damaged one means its rig text is not requested.
    EXPECT_EQ (std::count (asked.begin(), asked.end(), "acid_barge3d/acid_barge.txt"), 0);
    EXPECT_FALSE (slots[2].loaded);
    EXPECT_TRUE (slots[4].loaded);
    EXPECT_TRUE (slots[4].hards.empty());
    EXPECT_EQ (slots[4].chanA[0][1], 10.0f);
    EXPECT_GT (slots[0].reach, 100);

    CraftSlots untouched;
    // An empty std::function throws when called, so a missing text loader has to be noticed before
    // use; the result is 0 and the slots stay as they were.
    EXPECT_EQ (loadCraftRigs (untouched, { loaders.bytes, {} }), 0);
    EXPECT_FALSE (untouched[0].loaded);
}

TEST (CraftRig, PartPathsStayInsideTheCraftFolder)
{
    EXPECT_EQ (craftPartPath (4, "bell/rotor.mesh"), "jellyfish3d/bell/rotor.mesh");
    // Two dots are refused only as a whole path segment, not inside a file name.
    EXPECT_EQ (craftPartPath (0, "a..b.mesh"), "airship_city3d/a..b.mesh");
    for (const char* bad : { "..", "../x", "a/../../x", "/abs", "a\\b", "c:x", "", "a\nb" })
        EXPECT_EQ (craftPartPath (1, bad), "") << bad;
    // Valid kinds end at 4, and an unknown kind gives the same empty string as a refused name.
    EXPECT_EQ (craftPartPath (5, "x.mesh"), "");
}
