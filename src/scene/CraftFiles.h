#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The craft definition files: the binary hull meshes ("CBMESH1") and the rig texts that give
// each craft kind its spinning parts, its hard shapes and its eight animation channels.
namespace scene
{
inline constexpr int craftKindCount = 5;

// "airship_city", "caravan", "acid_barge", "greenhouse", "jellyfish"; empty out of range.
std::string_view craftKindName (int kind);
// Paths relative to the craft art folder: N + "3d/" + N + ".mesh" and + ".txt".
std::string craftFolder (int kind);
std::string craftMeshPath (int kind);
std::string craftRigPath (int kind);
// A spin part's mesh: the craft folder + the rig's file token, or empty when the token could
// reach outside the craft folder.
std::string craftPartPath (int kind, std::string_view fileToken);
// A rig's file token stays inside the craft folder: relative, no ".." component, no
// backslash, colon or control character.
bool isCraftFolderToken (std::string_view token);

struct CraftMesh
{
    static constexpr std::size_t vertexBytes = 40;
    // Far beyond any craft hull; keeps a damaged count from asking for gigabytes.
    static constexpr std::uint32_t maxVertices = 1u << 22;
    static constexpr std::uint32_t maxIndices = 3u << 23;

    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    float boundsMin[3] = { 1e9f, 1e9f, 1e9f };
    float boundsMax[3] = { -1e9f, -1e9f, -1e9f };
    std::vector<std::uint8_t> vertices; // 40 bytes a vertex, as in the file
    std::vector<std::uint32_t> indices;
    bool valid = false;
    std::string error; // why a file was refused
};

// Never throws; a refused file gives an invalid mesh with empty fields and a reason.
CraftMesh parseCraftMesh (const std::uint8_t* data, std::size_t size);
CraftMesh parseCraftMesh (const std::vector<std::uint8_t>& bytes);

struct RigSpin
{
    std::string file;
    double pivot[3] = {};
    double axis[3] = {};
    double rate = 0; // turns per second
};

struct RigHard
{
    double a[3] = {}; // first end (a sphere's centre), metres in the craft's frame
    double b[3] = {}; // second end of a capsule
    bool capsule = false;
    double radius = 0;
    std::int32_t movesChannel = 0; // noMovesChannel when the clause names none
    double movesAmount = 0;

    static constexpr std::int32_t noMovesChannel = INT32_MIN;
};

using CraftChannels = std::array<std::array<float, 4>, 8>;

struct CraftRig
{
    std::vector<RigSpin> spins;
    std::vector<RigHard> hards;
    CraftChannels chanA; // amplitude, period, wave, extra
    CraftChannels chanB; // gulp period, strand radius, 0, 0

    CraftRig();
};

// Never fails: unknown, short and malformed lines are passed over one by one.
CraftRig parseCraftRig (std::string_view text);

struct CraftSlot
{
    bool loaded = false;
    std::vector<RigSpin> spins;
    std::vector<RigHard> hards;
    CraftChannels chanA {};
    CraftChannels chanB {};
    double reach = 0; // metres: the farthest hard-shape surface from the craft's origin
};

using CraftSlots = std::array<CraftSlot, craftKindCount>;

// The largest end distance plus radius over the hard shapes; NaN when any value is NaN.
double craftReach (const std::vector<RigHard>& hards);
// Fills slot index from the rig (its lists are moved out) and marks it loaded.
void storeCraftRig (CraftSlots& slots, int index, CraftRig& rig);

// The art readers the editor hands over: a path relative to the craft art folder to its
// bytes or text, empty when the file is missing or unreadable.
struct CraftLoaders
{
    std::function<std::vector<std::uint8_t> (const std::string&)> bytes;
    std::function<std::string (const std::string&)> text;
};

// Reads every kind whose main mesh is valid into its slot; returns how many were stored.
int loadCraftRigs (CraftSlots& slots, const CraftLoaders& loaders);
} // namespace scene
