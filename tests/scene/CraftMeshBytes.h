/*
 * Builds craft mesh files in memory so that tests can feed the real parser without files on disk.
 * A test fills a Mesh by hand or with addBox, may then change single vertices, and turns it into
 * bytes with fileBytes. The bytes must keep the parser's field order and sizes, so a change of the
 * format has to be made here as well.
 */
#pragma once

// Craft mesh files made in the tests: vertices with every field of the file, and boxes.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace craftmesh
{
struct Vertex
{
    std::array<float, 3> position {}, normal { 0, 0, 1 };
    float u = 0, v = 0;
    std::array<std::uint8_t, 3> colour { 200, 200, 200 };
    std::uint8_t kind = 0;
};

struct Mesh
{
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
inline void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

inline void putFloat (std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t b;
    // Copying the bits keeps the exact float, and unlike a pointer cast it is well defined.
    std::memcpy (&b, &f, sizeof b);
    put32 (out, b);
}

// "CBMESH1" bytes; the last four bytes of each vertex hold junk that nothing may read.
inline std::vector<std::uint8_t> fileBytes (const Mesh& mesh)
{
    // The header takes 16 bytes, each vertex 40 and each index 4. One box, with 24 vertices and 36
    // indices, makes 16 + 960 + 144 = 1120 bytes.
    std::vector<std::uint8_t> out { 'C', 'B', 'M', 'E', 'S', 'H', '1', 0 };
    put32 (out, static_cast<std::uint32_t> (mesh.vertices.size()));
    put32 (out, static_cast<std::uint32_t> (mesh.indices.size()));
    for (const auto& v : mesh.vertices)
    {
        for (float c : v.position)
            putFloat (out, c);
        for (float c : v.normal)
            putFloat (out, c);
        putFloat (out, v.u);
        putFloat (out, v.v);
        out.insert (out.end(), v.colour.begin(), v.colour.end());
        out.push_back (v.kind);
        put32 (out, 0xdeadbeef);
    }
    for (auto i : mesh.indices)
        put32 (out, i);
    return out;
}

// An axis-aligned box of the given centre and half sizes, one normal per face.
inline void addBox (Mesh& mesh, std::array<float, 3> c, std::array<float, 3> h, std::array<std::uint8_t, 3> colour,
                    std::uint8_t kind)
{
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2)
        {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            // Taken before the face's corners are added, so the indices stay right when the mesh
            // already holds other boxes.
            const auto base = static_cast<std::uint32_t> (mesh.vertices.size());
            for (int k = 0; k < 4; ++k)
            {
                Vertex v;
                v.normal = { 0, 0, 0 };
                v.normal[static_cast<std::size_t> (axis)] = static_cast<float> (side);
                v.position = c;
                v.position[static_cast<std::size_t> (axis)] += side * h[static_cast<std::size_t> (axis)];
                // Bit 0 of k picks the side along a and bit 1 the side along b, so corners 0 to 3
                // are (-,-), (+,-), (-,+) and (+,+).
                v.position[static_cast<std::size_t> (a)] += ((k & 1) ? 1.0f : -1.0f) * h[static_cast<std::size_t> (a)];
                v.position[static_cast<std::size_t> (b)] += ((k & 2) ? 1.0f : -1.0f) * h[static_cast<std::size_t> (b)];
                v.colour = colour;
                v.kind = kind;
                mesh.vertices.push_back (v);
            }
            // Two triangles that share the edge between corners 1 and 2.
            for (std::uint32_t i : { 0u, 1u, 2u, 2u, 1u, 3u })
                mesh.indices.push_back (base + i);
        }
}
} // namespace craftmesh
