#pragma once

#include "scene/CraftGpu.h"
#include "scene/GlProgram.h"
#include "scene/SceneFrame.h"

#include <array>
#include <optional>
#include <vector>

// The craft pass's pieces that do not own render targets: the screen rectangle the craft can
// cover, and the solid and glass draws of the visible craft into the bound target.
namespace scene
{
// The camera the craft are drawn with: the scene's, at height 0.
struct CraftCamera
{
    double right[3] = {}, up[3] = {}, forward[3] = {}, position[3] = {};
    double tangents[2] = {};
    double shear = 0;
    double jitter[2] = {};
};

// x0, y0, x1, y1 in target pixels (x1 and y1 one past the last).
using CraftBox = std::array<int, 4>;

// The rectangle that holds every instance of a loaded kind, 2 pixels to spare; none when no
// such instance can be seen; the whole target when one reaches the camera plane.
std::optional<CraftBox> craftScreenBox (const std::vector<CraftInstance>& instances, const CraftGpu& gpu,
                                        const CraftCamera& camera, int width, int height);

// The near and far planes of the craft depth, km.
inline constexpr float craftNear = 0.01f, craftFar = 60.0f;

// Draws the instances with the craft program into the bound target (of the given width): the
// frame uniforms, the solid pass with the spinning parts, then the glass pass for the kinds
// that need it. Leaves blending and the depth test off, colour and depth writes on.
void drawCraftList (GlProgram& program, const CraftGpu& gpu, const std::vector<CraftInstance>& instances, double clock,
                    const CraftCamera& camera, const SceneLights& lights, int width);
} // namespace scene
