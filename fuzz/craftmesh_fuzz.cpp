// Any bytes as a craft mesh file and as a rig text: the mesh reader either refuses them with a
// reason or gives a mesh whose sizes and indices hold together, and the rig reader keeps every
// spin part's file inside the craft folder.
#include "scene/CraftFiles.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto mesh = scene::parseCraftMesh (data, size);
    if (mesh.valid)
    {
        if (! mesh.error.empty() || mesh.vertices.size() != scene::CraftMesh::vertexBytes * mesh.vertexCount
            || mesh.indices.size() != mesh.indexCount || mesh.indexCount % 3 != 0
            || 16 + mesh.vertices.size() + 4 * mesh.indices.size() > size)
            std::abort();
        for (auto index : mesh.indices)
            if (index >= mesh.vertexCount)
                std::abort();
    }
    else if (mesh.error.empty() || ! mesh.vertices.empty() || ! mesh.indices.empty())
    {
        std::abort();
    }

    const std::string_view text (reinterpret_cast<const char*> (data), size);
    auto rig = scene::parseCraftRig (text);
    for (const auto& spin : rig.spins)
        if (scene::craftPartPath (0, spin.file).empty())
            std::abort();
    scene::CraftSlots slots;
    scene::storeCraftRig (slots, 3, rig);
    if (! slots[3].loaded)
        std::abort();
    return 0;
}
