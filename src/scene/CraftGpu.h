#pragma once

#include "scene/CraftFiles.h"
#include "scene/CraftTraffic.h"

#include <array>
#include <cstdint>
#include <vector>

// The craft models on the GPU: each kind's hull and spinning parts in vertex arrays, with the
// kind's animation channels and whether it needs the glass pass. GL thread only, with the
// renderer's context current (the glass flag and the part pose need no GL).
namespace scene
{
struct CraftGpuMesh
{
    unsigned vertexArray = 0;
    unsigned indexBuffer = 0;
    // Position, normal, uv, colour, kind; interleaved meshes use only the first.
    std::array<unsigned, 5> vertexBuffers {};
    std::int32_t indexCount = 0;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
};

struct CraftSpinPart
{
    std::int32_t mesh = -1;
    RigSpin spin;
};

struct CraftModel
{
    std::int32_t mainMesh = -1;
    std::vector<CraftSpinPart> spins;
    CraftChannels chanA {};
    CraftChannels chanB {};
    bool needsGlassPass = false;
    bool loaded = false;
};

struct CraftGpu
{
    std::vector<CraftGpuMesh> meshes;
    std::array<CraftModel, craftKindCount> models;
    // The file's 40-byte vertices in one buffer instead of one tightly packed buffer each.
    bool interleaved = false;

    bool anyLoaded() const;
};

// Uploads one mesh and answers the index of its record; a mesh the reader refused is never
// uploaded (the answer is then -1).
int uploadCraftMesh (CraftGpu& gpu, const CraftMesh& mesh);
// Builds the model of every kind not loaded yet; fills a kind's craft slot from its rig when
// the slot is still empty.
void buildCraftModels (CraftGpu& gpu, const CraftLoaders& loaders, CraftSlots& slots);
// Deletes every mesh's GL objects (only names, without a current context) and unloads the models.
void releaseCraftModels (CraftGpu& gpu, bool contextCurrent);

// Whether a kind's hull has glass or strands that can turn thinner than a pixel.
bool craftNeedsGlassPass (const CraftMesh& mesh, const CraftRig& rig);
// The pose of a spinning part of the instance at time t (seconds).
CraftInstance spinPartPose (const CraftInstance& instance, const RigSpin& spin, double t);
} // namespace scene
