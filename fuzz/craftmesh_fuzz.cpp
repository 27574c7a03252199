// Any bytes as a craft mesh file and as a rig text: the mesh reader either refuses them with a
// reason or gives a mesh whose sizes and indices hold together, the rig reader keeps every
// spin part's file inside the craft folder, and a craft with the rig's hard shapes (however
// odd their numbers) can be steered round the ship's hull.
#include "scene/CraftFiles.h"
#include "scene/CraftFlight.h"
#include "scene/CraftTraffic.h"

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
    const int kind = size > 0 ? data[0] % scene::craftKindCount : 0;
    scene::storeCraftRig (slots, kind, rig);
    if (! slots[static_cast<std::size_t> (kind)].loaded)
        std::abort();
    if (slots[static_cast<std::size_t> (kind)].hards.empty() || slots[static_cast<std::size_t> (kind)].hards.size() > 64)
        return 0;

    // Head-on, 150 m ahead of the ship at the height of its hull.
    scene::CraftTraffic::ShipState ship;
    ship.speed = 0.034;
    scene::ShipRoute route;
    scene::CraftTraffic::predictShipRoute (ship, route);
    scene::CraftFlight flight;
    flight.kind = kind;
    flight.reference = { 0, 0.009, 0.15 };
    flight.heading = 3.141592653589793;
    flight.speed = 0.02;
    flight.bodies.resize (2);
    flight.bodies[1].offset = { 0.01, 0, 0 };
    std::vector<scene::CraftShape> shapes;
    double clock = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        clock += 1.0 / 60;
        scene::SteerContext context { slots[static_cast<std::size_t> (kind)], clock, 0.01, 1, shapes, nullptr };
        for (int b = 0; b < 2; ++b)
            scene::steerBody (flight, flight.bodies[static_cast<std::size_t> (b)], b, route, 1.0 / 60, context);
    }
    return 0;
}
