/*
 * Works out which pixels the craft may cover and draws them into the bound target. Both jobs walk
 * the same instance list and go from an instance's kind to its model, then from the model's mesh
 * index to the mesh record, passing over instances whose kind is out of range or not loaded.
 * Drawing sends the frame's uniforms first, then draws the solid hulls with their spinning parts,
 * then the glass, which depends on the depth the solid draws left behind. Positions go to the
 * shader relative to the camera.
 */
#include "scene/CraftPass.h"

#include "scene/SceneMath.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>

namespace scene
{
using namespace juce::gl;

namespace
{
double dot (const Vec3& v, const double* a) { return v.x * a[0] + v.y * a[1] + v.z * a[2]; }

// Maps -1..1 to 0..size, so 0.5 on an 800 pixel side gives 600. The clamp comes before the cast
// because a far-off edge could exceed the range of int.
int pixelEdge (double e, int size)
{
    const double p = smath::round ((e * 0.5 + 0.5) * size);
    return static_cast<int> (std::clamp (p, 0.0, static_cast<double> (size)));
}

// Writes the columns one after another, the order GL expects with its transpose argument false,
// and multiplies each entry by the scale.
void setMatrix (GlProgram& p, std::string_view name, const Mat3& m, double scale)
{
    const int loc = uniformLocation (p, name);
    // A negative location means the program has no such active uniform, so the value is skipped;
    // the other setters do the same.
    if (loc < 0)
        return;
    float v[9];
    for (int c = 0; c < 3; ++c)
    {
        v[3 * c] = static_cast<float> (m.c[c].x * scale);
        v[3 * c + 1] = static_cast<float> (m.c[c].y * scale);
        v[3 * c + 2] = static_cast<float> (m.c[c].z * scale);
    }
    glUniformMatrix3fv (loc, 1, GL_FALSE, v);
}

void set1 (GlProgram& p, std::string_view name, double a)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform1f (loc, static_cast<float> (a));
}

void set2 (GlProgram& p, std::string_view name, double a, double b)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform2f (loc, static_cast<float> (a), static_cast<float> (b));
}

void set3 (GlProgram& p, std::string_view name, double a, double b, double c)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform3f (loc, static_cast<float> (a), static_cast<float> (b), static_cast<float> (c));
}

void set4 (GlProgram& p, std::string_view name, double a, double b, double c, double d)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform4f (loc, static_cast<float> (a), static_cast<float> (b), static_cast<float> (c), static_cast<float> (d));
}

// Sends eight vectors of four floats from the first one's address, so the channels must lie back
// to back in memory.
void setChannels (GlProgram& p, std::string_view name, const CraftChannels& channels)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform4fv (loc, 8, channels[0].data());
}

void drawMesh (const CraftGpuMesh& mesh)
{
    // The vertex array carries the index buffer binding, so the null pointer below means offset
    // zero in that buffer.
    glBindVertexArray (mesh.vertexArray);
    glDrawElements (GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
}

// The uniforms of one draw: the body (or part) pose and the kind's channels.
void setPose (GlProgram& p, const CraftInstance& pose, const CraftInstance& instance, const CraftModel& model,
              const CraftCamera& camera, double jet, double pass)
{
    // Positions are in km, so at size 1 a mesh unit becomes 0.001 km. The normals' matrix below
    // leaves the scale out to keep their length.
    setMatrix (p, "uM", pose.rotation, pose.size * 0.001);
    setMatrix (p, "uN", pose.rotation, 1.0);
    // The subtraction is done in double before narrowing to float, which keeps small offsets exact
    // when both positions are large.
    set3 (p, "uT", pose.position.x - camera.position[0], pose.position.y - camera.position[1], pose.position.z - camera.position[2]);
    // Phase, fade and size come from the instance and not from the pose, so a spinning part shares
    // them with its hull.
    set1 (p, "uPhase", instance.phase);
    setChannels (p, "uChanA[0]", model.chanA);
    setChannels (p, "uChanB[0]", model.chanB);
    set1 (p, "uFade", instance.fade);
    set1 (p, "uJet", jet);
    set1 (p, "uScale", instance.size);
    set1 (p, "uPass", pass);
}
} // namespace

std::optional<CraftBox> craftScreenBox (const std::vector<CraftInstance>& instances, const CraftGpu& gpu,
                                        const CraftCamera& camera, int width, int height)
{
    bool any = false;
    double left = 0, right = 0, bottom = 0, top = 0;
    const double tanX = camera.tangents[0], tanY = camera.tangents[1];
    for (const auto& instance : instances)
    {
        if (instance.kind < 0 || instance.kind >= craftKindCount)
            continue;
        const CraftModel& model = gpu.models[static_cast<std::size_t> (instance.kind)];
        if (! model.loaded || model.mainMesh < 0 || static_cast<std::size_t> (model.mainMesh) >= gpu.meshes.size())
            continue;
        const CraftGpuMesh& mesh = gpu.meshes[static_cast<std::size_t> (model.mainMesh)];
        double extent[3];
        // Takes the larger absolute bound on each axis, so the radius is measured from the model's
        // origin and holds under any rotation.
        for (int k = 0; k < 3; ++k)
            extent[k] = std::max (std::fabs (static_cast<double> (mesh.boundsMin[k])), std::fabs (static_cast<double> (mesh.boundsMax[k])));
        // Adds 25 mesh units of margin: extents 3, 4 and 12 give 13 + 25 = 38 units, or 0.038 km
        // at size 1.
        const double r = (std::sqrt (extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]) + 25) * instance.size * 0.001;

        const Vec3 v { instance.position.x - camera.position[0], instance.position.y - camera.position[1], instance.position.z - camera.position[2] };
        const double z = dot (v, camera.forward), x = dot (v, camera.right), y = dot (v, camera.up);
        // Skips a sphere that lies wholly behind the near distance; written as a negation, it also
        // skips a NaN.
        if (! (z + r >= 0.01))
            continue;
        // Past this test z - r is at least 0.02, so the divisions below cannot hit zero or change
        // sign.
        if (z - r < 0.02)
            return CraftBox { 0, 0, width, height };

        // Each edge is divided by whichever depth pushes it outward. With x = 1, r = 0.5, z = 5
        // and a tangent of 1, the right edge is 1.5 / 4.5 = 0.33 and the left 0.5 / 5.5 = 0.09.
        const double r0 = (x + r) / (x + r > 0 ? z - r : z + r) / tanX;
        const double l0 = (x - r) / (x - r < 0 ? z - r : z + r) / tanX;
        if (r0 < -1 || l0 > 1)
            continue;
        const double t0 = ((y + r) / (y + r > 0 ? z - r : z + r) - camera.shear) / tanY;
        const double b0 = ((y - r) / (y - r < 0 ? z - r : z + r) - camera.shear) / tanY;
        if (t0 < -1 || b0 > 1)
            continue;
        // The first visible instance sets the bounds, since growing them from zero would always
        // take in the middle of the screen.
        if (! any)
        {
            left = l0, right = r0, bottom = b0, top = t0;
            any = true;
        }
        else
        {
            left = std::min (left, l0);
            right = std::max (right, r0);
            bottom = std::min (bottom, b0);
            top = std::max (top, t0);
        }
    }
    if (! any)
        return std::nullopt;
    return CraftBox { std::max (0, pixelEdge (left, width) - 2), std::max (0, pixelEdge (bottom, height) - 2),
                      std::min (width, pixelEdge (right, width) + 2), std::min (height, pixelEdge (top, height) + 2) };
}

void drawCraftList (GlProgram& p, const CraftGpu& gpu, const std::vector<CraftInstance>& instances, double clock,
                    const CraftCamera& camera, const SceneLights& lights, int width)
{
    glUseProgram (p.id);
    if (const int loc = uniformLocation (p, "uView"); loc >= 0)
    {
        // Rows right, up, forward: the matrix's columns interleave them.
        float m[9];
        for (int c = 0; c < 3; ++c)
        {
            m[3 * c] = static_cast<float> (camera.right[c]);
            m[3 * c + 1] = static_cast<float> (camera.up[c]);
            m[3 * c + 2] = static_cast<float> (camera.forward[c]);
        }
        glUniformMatrix3fv (loc, 1, GL_FALSE, m);
    }
    set2 (p, "uTan", camera.tangents[0], camera.tangents[1]);
    // The width of one pixel at unit depth: a tangent of 0.5 over 1000 pixels gives 0.001. The max
    // keeps a zero width from dividing.
    set1 (p, "uPix", 2 * camera.tangents[0] / std::max (1, width));
    set1 (p, "uShear", camera.shear);
    set2 (p, "uNF", craftNear, craftFar);
    set1 (p, "uTime", clock);
    set3 (p, "uSun", lights.sun[0], lights.sun[1], lights.sun[2]);
    set3 (p, "uSunCol", lights.sunlight[0], lights.sunlight[1], lights.sunlight[2]);
    set3 (p, "uSky", lights.sky[0], lights.sky[1], lights.sky[2]);
    set3 (p, "uLow", lights.ambient[0], lights.ambient[1], lights.ambient[2]);
    // The sky shader fogs the craft with the cloud; they carry no haze of their own here.
    set3 (p, "uHaze", 0, 0, 0);
    set1 (p, "uHazeLen", 0);
    const double* c = camera.position;
    // The flash positions move into the same camera-relative space as the meshes; the fourth value
    // is passed on unchanged.
    set4 (p, "uFlash", lights.flashA[0] - c[0], lights.flashA[1] - c[1], lights.flashA[2] - c[2], lights.flashA[3]);
    set4 (p, "uFlash2", lights.flashB[0] - c[0], lights.flashB[1] - c[1], lights.flashB[2] - c[2], lights.flashB[3]);
    set1 (p, "uFlicker", lights.flashB[4]);
    set2 (p, "uJit", camera.jitter[0], camera.jitter[1]);
    set3 (p, "uFlashCol", 0.95, 0.93, 1.0);

    glEnable (GL_DEPTH_TEST);
    // Equal depth must pass, because the glass pass draws the same mesh twice and its second draw
    // lands on the depth the first one wrote.
    glDepthFunc (GL_LEQUAL);
    glDisable (GL_CULL_FACE);
    glDisable (GL_BLEND);

    auto modelOf = [&gpu] (const CraftInstance& i) -> const CraftModel* {
        if (i.kind < 0 || i.kind >= craftKindCount)
            return nullptr;
        const CraftModel& m = gpu.models[static_cast<std::size_t> (i.kind)];
        if (! m.loaded || m.mainMesh < 0 || static_cast<std::size_t> (m.mainMesh) >= gpu.meshes.size())
            return nullptr;
        return &m;
    };

    for (const auto& instance : instances)
    {
        const CraftModel* model = modelOf (instance);
        if (model == nullptr)
            continue;
        setPose (p, instance, instance, *model, camera, instance.jet, 0);
        drawMesh (gpu.meshes[static_cast<std::size_t> (model->mainMesh)]);
        for (const auto& part : model->spins)
        {
            if (part.mesh < 0 || static_cast<std::size_t> (part.mesh) >= gpu.meshes.size())
                continue;
            // The part gets its own pose at the current clock, but no jet.
            setPose (p, spinPartPose (instance, part.spin, clock), instance, *model, camera, 0, 0);
            drawMesh (gpu.meshes[static_cast<std::size_t> (part.mesh)]);
        }
    }

    // This blend adds the source colour as it is, so it has to be already multiplied by alpha.
    // Instances blend in list order, which is why the list should come farthest first.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const auto& instance : instances)
    {
        const CraftModel* model = modelOf (instance);
        if (model == nullptr || ! model->needsGlassPass)
            continue;
        const CraftGpuMesh& mesh = gpu.meshes[static_cast<std::size_t> (model->mainMesh)];
        setPose (p, instance, instance, *model, camera, instance.jet, 1);
        // Depth first, so that only the nearest glass layer is blended.
        glDisable (GL_BLEND);
        glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask (GL_TRUE);
        drawMesh (mesh);
        glEnable (GL_BLEND);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask (GL_FALSE);
        drawMesh (mesh);
    }

    // The glass loop ends with blending on and depth writes off, so the state is put back here for
    // whatever draws next.
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable (GL_BLEND);
    glDepthMask (GL_TRUE);
    glDisable (GL_DEPTH_TEST);
    glBindVertexArray (0);
}
} // namespace scene
