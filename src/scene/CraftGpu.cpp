/*
 * Turns parsed craft meshes into OpenGL vertex arrays and works out how spinning parts are placed.
 * buildCraftModels loads each missing kind through the loaders, passes its rig to the slots,
 * uploads the main mesh and spin parts with uploadCraftMesh, and marks the model loaded last.
 * Models refer to meshes by index into one list in CraftGpu, so releaseCraftModels empties both
 * together. Building needs a current GL context; releasing can be told there is none.
 */
#include "scene/CraftGpu.h"

#include "scene/SceneMath.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scene
{
using namespace juce::gl;

namespace
{
// Assembled byte by byte, so little-endian floats read the same on any host; memcpy avoids an
// unaligned or type-punned read.
float readF32 (const std::uint8_t* p)
{
    const std::uint32_t b = static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
                            | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

const void* byteOffset (std::size_t n) { return reinterpret_cast<const void*> (n); }

// Leaves the new buffer bound, because glVertexAttribPointer records whichever GL_ARRAY_BUFFER is
// bound when it is called; each attribute setup must follow its own fill.
unsigned filledBuffer (const void* data, std::size_t bytes)
{
    unsigned id = 0;
    glGenBuffers (1, &id);
    glBindBuffer (GL_ARRAY_BUFFER, id);
    glBufferData (GL_ARRAY_BUFFER, static_cast<GLsizeiptr> (bytes), data, GL_STATIC_DRAW);
    return id;
}

// The right-handed rotation by angle about the unit vector k, as three columns.
Mat3 axisAngle (double kx, double ky, double kz, double angle)
{
    const double c = smath::cos (angle), s = smath::sin (angle), t = 1 - c;
    Mat3 m;
    m.c[0] = { c + kx * kx * t, ky * kx * t + kz * s, kz * kx * t - ky * s };
    m.c[1] = { kx * ky * t - kz * s, c + ky * ky * t, kz * ky * t + kx * s };
    m.c[2] = { kx * kz * t + ky * s, ky * kz * t - kx * s, c + kz * kz * t };
    return m;
}
} // namespace

bool CraftGpu::anyLoaded() const
{
    for (const auto& m : models)
        if (m.loaded)
            return true;
    return false;
}

int uploadCraftMesh (CraftGpu& gpu, const CraftMesh& mesh)
{
    // Only what the reader accepted, and only if it still holds together: an index past the
    // vertices would have the driver read outside the buffers.
    const std::size_t n = mesh.vertexCount;
    if (! mesh.valid || mesh.vertices.size() != n * CraftMesh::vertexBytes || mesh.indices.size() != mesh.indexCount
        || mesh.indexCount % 3 != 0)
        return -1;
    for (const auto i : mesh.indices)
        if (i >= n)
            return -1;

    CraftGpuMesh record;
    glGenVertexArrays (1, &record.vertexArray);
    glBindVertexArray (record.vertexArray);
    const GLsizei stride = static_cast<GLsizei> (CraftMesh::vertexBytes);
    if (gpu.interleaved)
    {
        // The attributes span 36 bytes: position at 0, normal at 12, uv at 24, colour at 32 and
        // kind at 35. The colour is normalised, so 255 reaches the shader as 1.0; the kind is not,
        // so 2 arrives as 2.0.
        record.vertexBuffers[0] = filledBuffer (mesh.vertices.data(), mesh.vertices.size());
        glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, stride, byteOffset (0));
        glVertexAttribPointer (1, 3, GL_FLOAT, GL_FALSE, stride, byteOffset (12));
        glVertexAttribPointer (2, 2, GL_FLOAT, GL_FALSE, stride, byteOffset (24));
        glVertexAttribPointer (3, 3, GL_UNSIGNED_BYTE, GL_TRUE, stride, byteOffset (32));
        glVertexAttribPointer (4, 1, GL_UNSIGNED_BYTE, GL_FALSE, stride, byteOffset (35));
    }
    else
    {
        // The same five attributes at the same locations, each in its own buffer, so a shader sees
        // the same values. Colours are padded to 4 bytes, which is why their stride is 4, and the
        // kind is widened to a float.
        std::vector<float> positions (3 * n), normals (3 * n), uvs (2 * n), kinds (n);
        std::vector<std::uint8_t> colours (4 * n);
        for (std::size_t v = 0; v < n; ++v)
        {
            const std::uint8_t* p = mesh.vertices.data() + v * CraftMesh::vertexBytes;
            for (std::size_t k = 0; k < 3; ++k)
            {
                positions[3 * v + k] = readF32 (p + 4 * k);
                normals[3 * v + k] = readF32 (p + 12 + 4 * k);
                colours[4 * v + k] = p[32 + k];
            }
            uvs[2 * v] = readF32 (p + 24);
            uvs[2 * v + 1] = readF32 (p + 28);
            colours[4 * v + 3] = 0;
            kinds[v] = static_cast<float> (p[35]);
        }
        record.vertexBuffers[0] = filledBuffer (positions.data(), positions.size() * sizeof (float));
        glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, 0, byteOffset (0));
        record.vertexBuffers[1] = filledBuffer (normals.data(), normals.size() * sizeof (float));
        glVertexAttribPointer (1, 3, GL_FLOAT, GL_FALSE, 0, byteOffset (0));
        record.vertexBuffers[2] = filledBuffer (uvs.data(), uvs.size() * sizeof (float));
        glVertexAttribPointer (2, 2, GL_FLOAT, GL_FALSE, 0, byteOffset (0));
        record.vertexBuffers[3] = filledBuffer (colours.data(), colours.size());
        glVertexAttribPointer (3, 3, GL_UNSIGNED_BYTE, GL_TRUE, 4, byteOffset (0));
        record.vertexBuffers[4] = filledBuffer (kinds.data(), kinds.size() * sizeof (float));
        glVertexAttribPointer (4, 1, GL_FLOAT, GL_FALSE, 0, byteOffset (0));
    }
    for (GLuint a = 0; a < 5; ++a)
        glEnableVertexAttribArray (a);

    glGenBuffers (1, &record.indexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, record.indexBuffer);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr> (mesh.indices.size() * sizeof (std::uint32_t)),
                  mesh.indices.data(), GL_STATIC_DRAW);

    // The vertex array remembers its element buffer, so it must be unbound first; clearing
    // GL_ELEMENT_ARRAY_BUFFER before it would take the indices away from the mesh.
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);

    record.indexCount = static_cast<std::int32_t> (mesh.indexCount);
    for (int k = 0; k < 3; ++k)
    {
        record.boundsMin[k] = mesh.boundsMin[k];
        record.boundsMax[k] = mesh.boundsMax[k];
    }
    gpu.meshes.push_back (record);
    return static_cast<int> (gpu.meshes.size()) - 1;
}

void buildCraftModels (CraftGpu& gpu, const CraftLoaders& loaders, CraftSlots& slots)
{
    if (! loaders.bytes || ! loaders.text)
        return;
    for (int kind = 0; kind < craftKindCount; ++kind)
    {
        CraftModel& model = gpu.models[static_cast<std::size_t> (kind)];
        // Allows repeat calls: finished kinds are skipped and failed ones tried again.
        if (model.loaded)
            continue;
        const CraftMesh main = parseCraftMesh (loaders.bytes (craftMeshPath (kind)));
        if (! main.valid)
            continue;
        const CraftRig rig = parseCraftRig (loaders.text (craftRigPath (kind)));
        // Done before the upload, so the rig is handed over even when the upload fails; a slot
        // already loaded is left as it is.
        if (! slots[static_cast<std::size_t> (kind)].loaded)
        {
            CraftRig copy = rig;
            storeCraftRig (slots, kind, copy);
        }

        CraftModel built;
        built.mainMesh = uploadCraftMesh (gpu, main);
        if (built.mainMesh < 0)
            continue;
        built.chanA = rig.chanA;
        built.chanB = rig.chanB;
        built.needsGlassPass = craftNeedsGlassPass (main, rig);
        for (const auto& spin : rig.spins)
        {
            // A part that cannot be found, parsed or uploaded is left out, and the model still
            // loads without it.
            const std::string path = craftPartPath (kind, spin.file);
            if (path.empty())
                continue;
            const CraftMesh part = parseCraftMesh (loaders.bytes (path));
            if (! part.valid)
                continue;
            const int index = uploadCraftMesh (gpu, part);
            if (index >= 0)
                built.spins.push_back ({ index, spin });
        }
        // Built aside and moved in whole, so a main mesh that fails leaves the model unloaded.
        built.loaded = true;
        model = std::move (built);
    }
}

// With current false the ids are only forgotten, since deleting them needs their context. loaded
// is cleared too, so the next buildCraftModels makes everything again.
void releaseCraftModels (CraftGpu& gpu, bool current)
{
    for (auto& m : gpu.meshes)
    {
        for (auto& b : m.vertexBuffers)
        {
            if (b != 0 && current)
                glDeleteBuffers (1, &b);
            b = 0;
        }
        if (m.indexBuffer != 0 && current)
            glDeleteBuffers (1, &m.indexBuffer);
        if (m.vertexArray != 0 && current)
            glDeleteVertexArrays (1, &m.vertexArray);
        m.indexBuffer = m.vertexArray = 0;
    }
    gpu.meshes.clear();
    for (auto& model : gpu.models)
    {
        model.spins.clear();
        model.mainMesh = -1;
        model.loaded = false;
    }
}

bool craftNeedsGlassPass (const CraftMesh& mesh, const CraftRig& rig)
{
    const std::size_t n = std::min<std::size_t> (mesh.vertexCount, mesh.vertices.size() / CraftMesh::vertexBytes);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint8_t* p = mesh.vertices.data() + i * CraftMesh::vertexBytes;
        if (p[35] == 2)
            return true;
        // The second uv value carries a channel number; the small addition keeps one stored a hair
        // low from falling to the channel below, so 4.99995 gives 5, not 4.
        const double channel = std::floor (static_cast<double> (readF32 (p + 28)) + 0.0001);
        if (channel == 1 || channel == 2 || channel == 5 || channel == 6 || channel == 7)
            if (rig.chanB[static_cast<std::size_t> (channel)][1] > 0)
                return true;
    }
    return false;
}

// Rotations apply right to left: the part spins about its own y, is tilted to the rig's axis, then
// follows the craft. rate is in turns per second, so 0.5 makes half a turn in 1 s.
CraftInstance spinPartPose (const CraftInstance& instance, const RigSpin& spin, double t)
{
    const double theta = spin.rate * 6.2831853 * t;
    const double c = smath::cos (theta), s = smath::sin (theta);
    Mat3 spinY;
    spinY.c[0] = { c, 0, -s };
    spinY.c[1] = { 0, 1, 0 };
    spinY.c[2] = { s, 0, c };

    // The part is modelled spinning about its own +y: tilt that onto the rig's axis.
    const double ax = spin.axis[0], ay = spin.axis[1], az = spin.axis[2];
    Mat3 tilt;
    tilt.c[0] = { 1, 0, 0 };
    tilt.c[1] = { 0, 1, 0 };
    tilt.c[2] = { 0, 0, 1 };
    // Near -y the cross product below shrinks to nothing, so a half turn about x is used; near +y
    // no tilt is needed.
    if (ay < -0.9999)
    {
        tilt.c[1] = { 0, -1, 0 };
        tilt.c[2] = { 0, 0, -1 };
    }
    else if (! (ay > 0.9999))
    {
        // (az, 0, -ax) is y cross the axis, and acos (ay) is the angle between them, which needs a
        // unit axis. An axis of (1, 0, 0) gives a quarter turn about -z that takes y to x. A zero
        // axis keeps the identity.
        const double length = smath::hypot (az, 0, -ax);
        if (length > 0)
            tilt = axisAngle (az / length, 0, -ax / length, smath::acos (ay));
    }

    CraftInstance part = instance;
    part.rotation = instance.rotation * tilt * spinY;
    const double k = 0.001 * instance.size;
    // The pivot turns with the craft but not with the spin, so the part rotates in place.
    const Vec3 pivot = instance.rotation * Vec3 { spin.pivot[0] * k, spin.pivot[1] * k, spin.pivot[2] * k };
    part.position = { instance.position.x + pivot.x, instance.position.y + pivot.y, instance.position.z + pivot.z };
    return part;
}
} // namespace scene
