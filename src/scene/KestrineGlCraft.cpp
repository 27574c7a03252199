// The renderer's craft pass: the craft models, the craft targets and the pass itself.
#include "scene/KestrineGl.h"

#include <juce_opengl/juce_opengl.h>

namespace scene
{
using namespace juce::gl;

namespace
{
// A CraftBox holds two corners while glScissor wants a corner and a size: the box 10, 20, 110, 70
// becomes origin 10, 20 with a size of 100 by 50.
void scissorTo (const CraftBox& b) { glScissor (b[0], b[1], b[2] - b[0], b[3] - b[1]); }
} // namespace

void KestrineGl::buildCraft()
{
    craftGpu.interleaved = craftInterleaved;
    CraftLoaders loaders { art.bytes, art.text };
    buildCraftModels (craftGpu, loaders, view.craft.slots);
}

void KestrineGl::releaseCraft (bool current) { releaseCraftModels (craftGpu, current); }

void KestrineGl::ensureCraftTargets (int w, int h)
{
    const bool multisampled = craftSamples > 1;
    // The multisampled target is tested apart from the plain one, so it is still built when the
    // plain target already has the right size.
    if (craftFbo != 0 && w == craftW && h == craftH && (! multisampled || craftMsFbo != 0))
        return;

    // The names are generated once. A resize keeps them and gives the same textures new storage.
    if (craftFbo == 0)
    {
        glGenFramebuffers (1, &craftFbo);
        glGenTextures (1, &craftColour);
        glGenTextures (1, &craftDepth);
    }
    // Unit 7 serves for the uploads and ends with nothing bound to its 2D target, so the bindings
    // of the other units stay as they were.
    glActiveTexture (GL_TEXTURE7);
    glBindTexture (GL_TEXTURE_2D, craftColour);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, craftDepth);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);

    glBindFramebuffer (GL_FRAMEBUFFER, craftFbo);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, craftColour, 0);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, craftDepth, 0);
    // glClear obeys the scissor and the write masks. New storage has undefined contents, so all of
    // these must be open for the clear to reach every pixel.
    glDisable (GL_SCISSOR_TEST);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask (GL_TRUE);
    glClearColor (0, 0, 0, 0);
    glClearDepth (1);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    craftW = w;
    craftH = h;
    // The old rectangle was in pixels of the old size, and after the full clear there is nothing
    // left for drawCraft to erase.
    craftBoxValid = false;

    if (multisampled)
    {
        if (craftMsFbo == 0)
        {
            glGenFramebuffers (1, &craftMsFbo);
            glGenRenderbuffers (1, &craftMsColour);
            glGenRenderbuffers (1, &craftMsDepth);
        }
        // Both renderbuffers take the same sample count and size, which the framebuffer needs to
        // be complete. The size also equals that of the plain target, so the resolve can copy
        // pixel for pixel.
        glBindRenderbuffer (GL_RENDERBUFFER, craftMsColour);
        glRenderbufferStorageMultisample (GL_RENDERBUFFER, craftSamples, GL_RGBA8, w, h);
        glBindRenderbuffer (GL_RENDERBUFFER, craftMsDepth);
        glRenderbufferStorageMultisample (GL_RENDERBUFFER, craftSamples, GL_DEPTH_COMPONENT24, w, h);
        glBindRenderbuffer (GL_RENDERBUFFER, 0);
        glBindFramebuffer (GL_FRAMEBUFFER, craftMsFbo);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, craftMsColour);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, craftMsDepth);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
}

void KestrineGl::drawCraft (const CraftCamera& camera, const SceneLights& lights)
{
    const auto& instances = view.craft.visibleCraft();
    const double clock = view.craft.clock;
    // The box is in pixels of the current target, so ensureCraftTargets has to have set craftW and
    // craftH first.
    const std::optional<CraftBox> box = craftScreenBox (instances, craftGpu, camera, craftW, craftH);

    // Last frame's rectangle is cleared rather than the whole target.
    glClearColor (0, 0, 0, 0);
    glClearDepth (1);
    glDepthMask (GL_TRUE);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable (GL_SCISSOR_TEST);
    // craftBox still holds the previous frame's rectangle here, so this clear must come before the
    // new box is stored.
    if (craftBoxValid)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, craftFbo);
        scissorTo (craftBox);
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // A frame without craft leaves the target empty, so the next frame has nothing to erase.
    craftBoxValid = box.has_value();
    if (! box)
    {
        glDisable (GL_SCISSOR_TEST);
        glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
        return;
    }
    craftBox = *box;

    const bool multisampled = craftSamples > 1 && craftMsFbo != 0;
    // The multisampled target may keep old pixels outside the new box. They do no harm, because
    // drawing is scissored to the box and the resolve reads nothing beyond it.
    glBindFramebuffer (GL_FRAMEBUFFER, multisampled ? craftMsFbo : craftFbo);
    glViewport (0, 0, craftW, craftH);
    scissorTo (craftBox);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    drawCraftList (programs[craftPass], craftGpu, instances, clock, camera, lights, craftW);

    glBindVertexArray (vertexArray);
    glDisable (GL_SCISSOR_TEST);
    if (multisampled)
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, craftMsFbo);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, craftFbo);
        // A multisampled blit needs equal source and destination sizes, and copying depth needs
        // GL_NEAREST.
        glBlitFramebuffer (craftBox[0], craftBox[1], craftBox[2], craftBox[3], craftBox[0], craftBox[1], craftBox[2], craftBox[3],
                           GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
}
} // namespace scene
