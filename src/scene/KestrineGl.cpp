/*
 * Renders the view into an output buffer of its own and copies that to the caller's framebuffer.
 * Craft, scene, resolve, glass and cabin are drawn in this order, each pass reading what earlier
 * ones left; the resolve blends the new scene into one of two history textures that swap roles
 * after each draw. A still repeats the passes 16 times over one frozen record of the view. Cabin
 * pictures are prepared on a worker thread and handed over one at a time under layerMutex. build
 * has to succeed before renderFrame draws anything, and release returns the object to its unbuilt
 * state.
 */
#include "scene/KestrineGl.h"
#include "scene/ViewCpu.h"

#include <cctype>
#include <string>

#include "face/Picture.h"
#include "scene/ProceduralTextures.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace scene
{
using namespace juce::gl;

namespace
{
constexpr const char* incompleteFramebuffer = "the frame buffer is not complete";
constexpr int corridorSide = KestrineWorld::corridorSize;

bool contextCurrent() { return juce::OpenGLHelpers::isContextActive(); }

// Bounded, because a lost context can go on reporting errors without end.
void drainGlErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

// Halves go upwards for either sign: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
int roundHalfUp (double v) { return static_cast<int> (std::floor (v + 0.5)); }

// The name is zeroed even when it cannot be deleted, so repeated calls do nothing and later code
// sees that the texture is gone. The two functions below work alike.
void deleteTexture (unsigned& id, bool current)
{
    if (id != 0 && current)
        glDeleteTextures (1, &id);
    id = 0;
}

void deleteFramebuffer (unsigned& id, bool current)
{
    if (id != 0 && current)
        glDeleteFramebuffers (1, &id);
    id = 0;
}

void deleteRenderbuffer (unsigned& id, bool current)
{
    if (id != 0 && current)
        glDeleteRenderbuffers (1, &id);
    id = 0;
}

// Leaves the given unit active, so callers go back to unit 0 before code that expects it.
void bindTexture (int unit, GLenum target, unsigned id)
{
    glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + unit));
    glBindTexture (target, id);
}

float f (double v) { return static_cast<float> (v); }
} // namespace

KestrineGl::KestrineGl (KestrineView& v) : view (v) {}

KestrineGl::~KestrineGl()
{
    // The worker needs no GL: it is always stopped here, whatever state the context is in.
    layerWorkerStop();
    release();
}

// Sets up everything that does not depend on the window size; the targets are made on the first
// frame. A shader that does not build ends in release and false, whereas missing GPU timing only
// leaves timingOn false.
bool KestrineGl::build()
{
    error.clear();
    if (! contextCurrent())
    {
        error = "no GL context was current to build it in";
        return false;
    }

    struct ProgramSpec
    {
        const char* label;
        const char* vertex;
        const char* fragment;
        std::vector<AttributeBinding> bindings;
    };
    // The order has to match the pass indices that renderFrame and drawScene use on programs.
    const ProgramSpec specs[programCount] = {
        { "scene", "kestrine/full.vert", "kestrine/scene.frag", {} },
        { "resolve", "kestrine/full.vert", "kestrine/resolve.frag", {} },
        { "glass", "kestrine/full.vert", "kestrine/glass.frag", {} },
        { "craft", "kestrine/craft.vert", "kestrine/craft.frag", { { "aPos", 0 }, { "aNrm", 1 }, { "aUV", 2 }, { "aCol", 3 }, { "aKind", 4 } } },
        { "cabin", "kestrine/cabin.vert", "kestrine/cabin.frag", {} },
    };
    for (int i = 0; i < programCount; ++i)
    {
        const auto& s = specs[i];
        if (! buildProgram (programs[static_cast<std::size_t> (i)], s.vertex, s.fragment, s.label, s.bindings, error))
        {
            // The reason is held aside while release takes down the programs already built, then
            // put back for errorText.
            const std::string reason = error;
            release();
            error = reason;
            return false;
        }
    }

    // The full-screen passes need a vertex array bound and attribute 0 fed. Their three vertices
    // read one float each, 12 of the 16 zero bytes, so the buffer itself carries no positions.
    glGenVertexArrays (1, &vertexArray);
    glBindVertexArray (vertexArray);
    glGenBuffers (1, &vertexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    const std::uint8_t zeros[16] = {};
    glBufferData (GL_ARRAY_BUFFER, sizeof zeros, zeros, GL_STATIC_DRAW);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (0, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);

    // Starts at 1 so that a query that writes nothing still leaves a usable count.
    GLint samples = 1;
    glGetIntegerv (GL_MAX_SAMPLES, &samples);
    maxSampleCount = samples < 2 ? 1 : samples;

    buildStaticTextures();
    buildCraft();
    layerWorkerStart();
    // Errors left by the set-up must be gone before the timer trial below, which takes any pending
    // error as its own failure.
    drainGlErrors();

    timingOn = false;
    implausibleFigures = 0;
    gpuMsLast = gpuMsAverage = -1;
    const auto* rendererName = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    // The 64-bit result call is core only from GL 3.3, while the shaders ask for GLSL 1.50, which
    // goes with 3.2. The pointers are therefore tested before use.
    if (glGenQueries != nullptr && glGetQueryObjectui64v != nullptr && ! rendersOnTheCpu (rendererName))
    {
        glGenQueries (4, queries.data());
        // An empty query tries the timer out. If GL objects, all four names are deleted and
        // zeroed, and pollGpuTimer returns at once from then on.
        glBeginQuery (GL_TIME_ELAPSED, queries[0]);
        glEndQuery (GL_TIME_ELAPSED);
        if (glGetError() != GL_NO_ERROR)
        {
            glDeleteQueries (4, queries.data());
            queries.fill (0);
        }
        else
        {
            timingOn = true;
            GLuint64 ns = 0;
            // Waits for the trial's result, so that the ring starts with no query outstanding.
            glGetQueryObjectui64v (queries[0], GL_QUERY_RESULT, &ns);
        }
    }
    queryHead = queriesInFlight = 0;
    queryActive = false;
    drainGlErrors();
    return true;
}

// Makes the textures whose size is fixed. It runs once per build and leaves unit 0 active with the
// default unpack alignment of 4.
void KestrineGl::buildStaticTextures()
{
    const auto& bytes = staticTextureBytes();
    glActiveTexture (GL_TEXTURE0);

    glGenTextures (1, &noise2);
    glBindTexture (GL_TEXTURE_2D, noise2);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, bytes.noise2.size, bytes.noise2.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.noise2.bytes.data());
    glGenerateMipmap (GL_TEXTURE_2D);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    glGenTextures (1, &noise3);
    glBindTexture (GL_TEXTURE_3D, noise3);
    const int n3 = bytes.noise3.size;
    glTexImage3D (GL_TEXTURE_3D, 0, GL_RGBA8, n3, n3, n3, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.noise3.bytes.data());
    // Plain linear filtering keeps the volume complete without mip levels; a mipmapped filter
    // would need them generated, as for noise2.
    glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri (GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glBindTexture (GL_TEXTURE_3D, 0);

    glGenTextures (1, &gloryLut);
    glBindTexture (GL_TEXTURE_2D, gloryLut);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, bytes.glory.size, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.glory.bytes.data());
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glGenTextures (1, &corridor);
    glBindTexture (GL_TEXTURE_2D, corridor);
    const std::vector<std::uint8_t> empty (static_cast<std::size_t> (corridorSide * corridorSide), 0);
    // The texels are single bytes, so a row need not be a multiple of 4 long. With the default
    // alignment GL would then read past the row ends.
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_R8, corridorSide, corridorSide, 0, GL_RED, GL_UNSIGNED_BYTE, empty.data());
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
    // Marks the texture as holding no epoch of the world yet, so that uploadCorridor fills it.
    corridorStamp = -1;
}

// Can be called at any stage, also after a partial build or twice in a row, because each name is
// zeroed as it goes.
void KestrineGl::release()
{
    // Without a current context the GL names are abandoned (the context took them with it).
    const bool current = contextCurrent();

    releaseCraft (current);
    // The worker has to be joined before layerSlot and workPicture are reset below, since it uses
    // workPicture without the lock.
    layerWorkerStop();
    releaseLayerSet (currentLayers, current);
    releaseLayerSet (pendingLayers, current);
    requestedScale = 0;
    requestPending = false;
    workerStarted = false;
    layerFailed = false;
    layerSlot = {};
    workPicture = {};

    deleteColourTarget (sceneColour);
    deleteColourTarget (history[0]);
    deleteColourTarget (history[1]);
    deleteColourTarget (loadTargets[0]);
    deleteColourTarget (loadTargets[1]);
    deleteColourTarget (craftHistory);
    deleteTexture (craftColour, current);
    deleteTexture (craftDepth, current);
    deleteFramebuffer (craftFbo, current);
    deleteRenderbuffer (craftMsColour, current);
    deleteRenderbuffer (craftMsDepth, current);
    deleteFramebuffer (craftMsFbo, current);
    deleteRenderbuffer (outputColour, current);
    deleteFramebuffer (outputFbo, current);
    corridorStamp = -1;
    outputW = outputH = 0;
    outputComplete = false;
    // Zero sizes make the next frame create its targets again, and the cleared window flags keep
    // it from using a history that is gone.
    sceneW = sceneH = craftW = craftH = loadW = loadH = 0;
    historyIndex = 0;
    sceneWindow.history = false;
    sceneWindow.previousValid = false;
    craftBoxValid = craftHistoryValid = craftsPresent = false;
    craftSamples = 1;

    deleteTexture (noise2, current);
    deleteTexture (noise3, current);
    deleteTexture (gloryLut, current);
    deleteTexture (corridor, current);
    deleteTexture (lampTexture, current);
    lampState = 0;
    if (vertexBuffer != 0 && current)
        glDeleteBuffers (1, &vertexBuffer);
    vertexBuffer = 0;
    if (vertexArray != 0 && current)
        glDeleteVertexArrays (1, &vertexArray);
    vertexArray = 0;
    if (queries[0] != 0 && current)
        glDeleteQueries (4, queries.data());
    queries.fill (0);
    timingOn = queryActive = false;
    queryHead = queriesInFlight = 0;

    for (auto& p : programs)
        deleteProgram (p, current);
}

// Puts back the state the full-screen passes count on. A leftover scissor or colour mask would
// limit the clears as well as the draws, and blending or a depth test would let old content
// through.
void KestrineGl::resetGlState()
{
    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_SCISSOR_TEST);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask (GL_TRUE);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glActiveTexture (GL_TEXTURE0);
}

// Returns false without drawing when nothing is built, the size is empty or the output is
// incomplete. After a completed frame, target is bound and no program or vertex array is.
bool KestrineGl::renderFrame (int W, int H, unsigned target, int x, int y, bool converge)
{
    if (programs[glassPass].id == 0 || W <= 0 || H <= 0)
        return false;

    // The output's completeness is kept with its size: a target that failed is specified and
    // checked again on every call until it holds, and never drawn into meanwhile.
    const bool missing = outputFbo == 0 || outputColour == 0;
    if (outputFbo == 0)
        glGenFramebuffers (1, &outputFbo);
    if (outputColour == 0)
        glGenRenderbuffers (1, &outputColour);
    if (missing || W != outputW || H != outputH || ! outputComplete)
    {
        glBindRenderbuffer (GL_RENDERBUFFER, outputColour);
        glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, W, H);
        glBindRenderbuffer (GL_RENDERBUFFER, 0);
        glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, outputColour);
        outputW = W;
        outputH = H;
        outputComplete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        drainGlErrors();
    }
    if (! outputComplete)
    {
        error = incompleteFramebuffer;
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        return false;
    }

    resetGlState();
    // Asked for and collected before the passes, so a layer that arrives now can already be in
    // this frame's cabin.
    requestLayers (W);
    collectLayer (0);
    if (converge)
    {
        // Bounded in all, not only per wait: a slow art reader must not stall the GL thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (stillLayerWaitSeconds);
        // Only a still waits for the cabin. The loop ends when nothing is pending, a layer has
        // failed, no worker runs, the time is up or 52 rounds are done; with 3 seconds left a
        // round is given 3, with 8 left it is given 5.
        for (int i = 0; i < 52 && worker.joinable() && ! layerFailed && requestPending; ++i)
        {
            const double left = std::chrono::duration<double> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            collectLayer (std::min (5.0, left));
        }
    }

    // Set again so that the passes start from known state whatever the layer calls left behind.
    resetGlState();
    glBindVertexArray (vertexArray);
    // Starts this frame's query, so it has to come before the first draw that is to be timed.
    pollGpuTimer();
    mark ("frame");

    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
    glViewport (0, 0, W, H);
    glClearColor (0, 0, 0, 1);
    glClear (GL_COLOR_BUFFER_BIT);

    if (! converge)
    {
        // The record and the lights are taken once and passed down, so the passes of one draw
        // agree on the sky.
        const SkyFrame sky = frameRecord (view);
        const SceneLights lights = sceneLights (view, sky);
        drawScene (W, H, sky, lights, false, 0);
        ++frameCounter;
    }
    else
    {
        view.easeEffectGates (0);
        // Restarting the counter gives each still the same sequence of frame numbers, 0 to 15. The
        // sky and lights are fixed outside the loop, so the 16 draws refine one moment and do not
        // move through time.
        frameCounter = 0;
        const SkyFrame sky = frameRecord (view);
        const SceneLights lights = sceneLights (view, sky);
        for (int i = 0; i < 16; ++i)
        {
            drawScene (W, H, sky, lights, true, i);
            ++frameCounter;
        }
    }

    if (cabinEnabled && cabinReady())
    {
        // The lamp picture is loaded only when a cabin is about to be drawn. release sets
        // lampState back to 0, so a new context loads its own texture.
        if (lampState == 0)
            loadWheelLamp();
        drawCabin (W, H);
        mark ("cabin");
    }

    // Ending a query that was not begun is a GL error, hence the flag. The copy to the target
    // below stays outside the measured time.
    if (queryActive)
    {
        glEndQuery (GL_TIME_ELAPSED);
        queryActive = false;
    }

    glBindFramebuffer (GL_READ_FRAMEBUFFER, outputFbo);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, target);
    // Both rectangles have the same size, so nothing is scaled; x and y only place the picture
    // inside the target.
    glBlitFramebuffer (0, 0, W, H, x, y, x + W, y + H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glBindVertexArray (0);
    glUseProgram (0);
    return true;
}

// Runs craft, scene, resolve and glass once. Without still, the history carries over from frame to
// frame; with it, historyCount tells frameParams which of the 16 draws this is.
void KestrineGl::drawScene (int W, int H, const SkyFrame& sky, const SceneLights& lights, bool still, int historyCount)
{
    const QualityLevel& row = qualityLevel (view.quality);
    const int wW = roundHalfUp (W * sceneWindow.w), wH = roundHalfUp (H * sceneWindow.h);
    // The window is rounded first and then scaled: a width of 1600, a sceneWindow.w of 0.5 and a
    // renderScale of 0.75 give 800 and then 600. The lower bound of 2 keeps tiny windows from
    // asking for an empty texture.
    const int sw = std::max (2, roundHalfUp (std::max (2, wW) * row.renderScale));
    const int sh = std::max (2, roundHalfUp (std::max (2, wH) * row.renderScale));

    if (! craftsPresent && craftModelsLoaded())
    {
        craftsPresent = true;
        craftSamples = std::max (1, std::min (maxSampleCount, row.craftSamples));
        // The craft targets are made inside ensureSceneTargets, which returns early when the size
        // is unchanged. Zeroing the size forces it through once, now that craftsPresent is set.
        sceneW = sceneH = 0;
    }
    if (! ensureSceneTargets (sw, sh))
        error = incompleteFramebuffer;

    // Taken after the targets are settled: a resize that could not keep the history clears
    // sceneWindow.history, and frameParams receives that window.
    const FrameParams fp = frameParams (view, sceneWindow, W, H, frameCounter, historyCount, still);
    const KestrineWorld& world = view.world;

    if (craftsPresent)
    {
        // The quality row can change from frame to frame. A row of 8 on a driver limit of 4 gives
        // 4, and 0 gives 1. Only the multisampled buffers depend on the count, so only they are
        // dropped and made again.
        const int samples = std::max (1, std::min (maxSampleCount, row.craftSamples));
        if (samples != craftSamples)
        {
            const bool current = contextCurrent();
            deleteRenderbuffer (craftMsColour, current);
            deleteRenderbuffer (craftMsDepth, current);
            deleteFramebuffer (craftMsFbo, current);
            craftSamples = samples;
            ensureCraftTargets (craftW, craftH);
        }
        // This has to happen before drawCraft paints over the old coverage. If the last draw had
        // no craft, the history is cleared once and the flag then saves clearing it on each frame.
        // Stills skip it, since they never turn uReactive on.
        if (! still)
        {
            // Last frame's craft coverage, for the resolve to take moving craft in whole.
            if (craftBoxValid && craftFbo != 0 && craftHistory.framebuffer != 0)
            {
                glBindFramebuffer (GL_READ_FRAMEBUFFER, craftFbo);
                glBindFramebuffer (GL_DRAW_FRAMEBUFFER, craftHistory.framebuffer);
                glBlitFramebuffer (0, 0, sceneW, sceneH, 0, 0, sceneW, sceneH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
                craftHistoryValid = true;
            }
            else if (craftHistoryValid)
            {
                glBindFramebuffer (GL_FRAMEBUFFER, craftHistory.framebuffer);
                glClearColor (0, 0, 0, 0);
                glClear (GL_COLOR_BUFFER_BIT);
                glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
                craftHistoryValid = false;
            }
        }
        CraftCamera camera;
        std::copy (fp.right, fp.right + 3, camera.right);
        std::copy (fp.up, fp.up + 3, camera.up);
        std::copy (fp.forward, fp.forward + 3, camera.forward);
        camera.position[0] = fp.position[0];
        camera.position[2] = fp.position[2];
        camera.tangents[0] = fp.tangents[0];
        camera.tangents[1] = fp.tangents[1];
        camera.shear = fp.effectiveShear;
        // With a single sample the craft share the scene's jitter, so their edges can be smoothed
        // by the accumulation; with more samples the multisampling does it.
        if (craftSamples < 2)
        {
            camera.jitter[0] = fp.jitter[0];
            camera.jitter[1] = fp.jitter[1];
        }
        drawCraft (camera, lights);
        // The full-screen passes read attribute 0 from this vertex array, so it is bound again
        // after the craft.
        glBindVertexArray (vertexArray);
        mark ("craft");
    }
    const bool craftOn = craftsPresent && craftBoxValid;

    // Scene pass: the sky and cloud at the scene size.
    glBindFramebuffer (GL_FRAMEBUFFER, sceneColour.framebuffer);
    glViewport (0, 0, sceneW, sceneH);
    auto& sp = programs[scenePass];
    glUseProgram (sp.id);
    setUniform (sp, "uRes", f (sceneW), f (sceneH));
    setUniform (sp, "uWin", 0, 0, f (sceneW), f (sceneH));
    setCamera (sp, fp);
    setUniform (sp, "uPix", f (fp.scenePixelAngle));
    setUniform (sp, "uSeaLod", seaLodFine ? 1.0f : 0.0f);
    setUniform (sp, "uCut", cut);
    setUniform (sp, "uTime", f (world.t));
    setUniform3 (sp, "uSun", lights.sun);
    setUniform (sp, "uSunK", sky.aureole[0], sky.aureole[1], sky.aureole[2], sky.aureole[3]);
    // Uploads the whole palette in one call, which relies on its entries lying next to each other
    // in memory as three floats each.
    if (const int loc = uniformLocation (sp, "uPal[0]"); loc >= 0)
        glUniform3fv (loc, paletteSize, sky.palette[0].data());
    setUniform3 (sp, "uWindLo", world.lowWind);
    setUniform3 (sp, "uWindHi", world.highWind);
    setUniform (sp, "uStorm", f (std::clamp (world.stormEased, 0.0, 1.0)));
    setUniform (sp, "uFlashA", f (world.flashA.x), f (world.flashA.y), f (world.flashA.z), f (world.flashA.strength));
    setUniform (sp, "uFlashB", f (world.flashB.x), f (world.flashB.y), f (world.flashB.z), f (world.flashB.strength));
    setUniform (sp, "uGlowA", f (world.flashA.glow));
    setUniform (sp, "uFlicker", f (world.flashB.glow));
    setUniform (sp, "uStation", f (world.station[0]), f (world.station[1]), f (world.station[2]), f (world.stationAlpha));
    setUniform (sp, "uSelf", f (fp.self[0]), f (fp.self[1]));
    setUniform (sp, "uSteps", f (fp.marchSteps));
    setUniform (sp, "uNearStep", f (fp.nearStep));
    setUniform (sp, "uVirga", f (fp.virgaSamples));
    setUniform (sp, "uRelief", f (fp.reliefSteps));
    setUniform (sp, "uFrame", f (fp.frameNumber));
    setUniform (sp, "uJitter", f (fp.jitter[0]), f (fp.jitter[1]));
    setUniform (sp, "uCorridorAt", f (world.corridorX), f (world.corridorZ), 0.0244140625f);
    setUniform (sp, "uGlory", f (sky.strengths[0]));
    setUniform (sp, "uRays", f (sky.strengths[1]));
    setUniform (sp, "uBillows", f (sky.strengths[2]));
    setUniform (sp, "uMammatus", f (sky.strengths[3]));
    setUniform (sp, "uStreaks", f (sky.strengths[4]));
    setUniform (sp, "uPlume", f (world.plume.baseX), f (world.plume.top), f (world.plume.baseZ), f (sky.strengths[5]));
    setUniform (sp, "uPlumeDrift", f (world.plume.driftX), f (world.plume.driftZ));
    setUniform (sp, "uCraftOn", craftOn ? 1.0f : 0.0f);
    setUniform (sp, "uCraftNF", 0.01f, 60.0f);
    uploadCorridor();
    setSampler (sp, "uNoise2", 0);
    setSampler (sp, "uNoise3", 1);
    setSampler (sp, "uGloryLut", 2);
    setSampler (sp, "uCraftCol", 3);
    setSampler (sp, "uCraftDepth", 4);
    setSampler (sp, "uCorridor", 5);
    bindTexture (0, GL_TEXTURE_2D, noise2);
    bindTexture (1, GL_TEXTURE_3D, noise3);
    bindTexture (2, GL_TEXTURE_2D, gloryLut);
    // Without craft a small texture that is known to exist fills the unit, so no stale craft
    // picture stays bound; uCraftOn tells the shader which case it is.
    bindTexture (3, GL_TEXTURE_2D, craftOn ? craftColour : gloryLut);
    bindTexture (4, GL_TEXTURE_2D, craftOn ? craftDepth : gloryLut);
    bindTexture (5, GL_TEXTURE_2D, corridor);
    glActiveTexture (GL_TEXTURE0);
    glDrawArrays (GL_TRIANGLES, 0, 3);

    if (loadMultiplier > 1)
    {
        // Extra load only: the same triangle again into targets nobody reads.
        if (loadTargets[0].framebuffer == 0 || loadW != sceneW || loadH != sceneH)
        {
            makeColourTarget (loadTargets[0], sceneW, sceneH);
            makeColourTarget (loadTargets[1], sceneW, sceneH);
            loadW = sceneW;
            loadH = sceneH;
        }
        // A multiplier of 1 adds nothing and 9 adds 8 draws, alternating between the two targets.
        // The loop has to stay ahead of the unbinding below, because it reuses the program,
        // uniforms and textures of the scene pass.
        for (int i = 1; i < loadMultiplier; ++i)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, loadTargets[static_cast<std::size_t> (i & 1)].framebuffer);
            glViewport (0, 0, sceneW, sceneH);
            glDrawArrays (GL_TRIANGLES, 0, 3);
        }
    }
    bindTexture (3, GL_TEXTURE_2D, 0);
    bindTexture (4, GL_TEXTURE_2D, 0);
    bindTexture (5, GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    mark ("scene");

    // Resolve pass: this frame into the other history target.
    const int n = 1 - historyIndex;
    glBindFramebuffer (GL_FRAMEBUFFER, history[static_cast<std::size_t> (n)].framebuffer);
    glViewport (0, 0, sceneW, sceneH);
    auto& rp = programs[resolvePass];
    glUseProgram (rp.id);
    // Either side is enough. When a craft was there in the last frame but not in this one, the old
    // coverage still marks the place it left.
    const bool reactive = craftsPresent && ! still && (craftBoxValid || craftHistoryValid);
    setUniform (rp, "uRes", f (sceneW), f (sceneH));
    setCamera (rp, fp);
    setUniform3 (rp, "uPrevR", fp.previous.right);
    setUniform3 (rp, "uPrevU", fp.previous.up);
    setUniform3 (rp, "uPrevF", fp.previous.forward);
    setUniform3 (rp, "uPrevP", fp.previous.position);
    setUniform (rp, "uPrevTan", f (fp.previous.tangents[0]), f (fp.previous.tangents[1]));
    setUniform (rp, "uPrevShear", f (fp.previous.shear));
    setUniform (rp, "uAlpha", f (fp.historyWeight));
    setUniform (rp, "uClamp", f (fp.moving));
    setUniform (rp, "uTaps", f (fp.resolveTaps));
    setUniform (rp, "uFrame", f (fp.frameNumber));
    setUniform (rp, "uReactive", reactive ? 1.0f : 0.0f);
    setSampler (rp, "uCur", 0);
    setSampler (rp, "uHist", 1);
    setSampler (rp, "uCraftNow", 2);
    setSampler (rp, "uCraftPrev", 3);
    bindTexture (0, GL_TEXTURE_2D, sceneColour.texture);
    // Reads the history that was current until now while writing the other one; sampling the
    // texture being drawn into is undefined in GL.
    bindTexture (1, GL_TEXTURE_2D, history[static_cast<std::size_t> (historyIndex)].texture);
    bindTexture (2, GL_TEXTURE_2D, reactive ? craftColour : gloryLut);
    bindTexture (3, GL_TEXTURE_2D, reactive ? craftHistory.texture : gloryLut);
    glActiveTexture (GL_TEXTURE0);
    glDrawArrays (GL_TRIANGLES, 0, 3);
    bindTexture (2, GL_TEXTURE_2D, 0);
    bindTexture (3, GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    // The target just written becomes the current history: index 0 goes to 1 and back on the next
    // draw. The glass pass reads the same target through n.
    historyIndex = n;
    mark ("resolve");

    // Glass pass: the history upscaled into the window.
    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
    glViewport (fp.windowX, fp.windowY, fp.windowW, fp.windowH);
    // Keeps the pass inside the scene's window. It is switched off again below, as it would also
    // clip the cabin and the final copy.
    glScissor (fp.windowX, fp.windowY, fp.windowW, fp.windowH);
    glEnable (GL_SCISSOR_TEST);
    auto& gp = programs[glassPass];
    glUseProgram (gp.id);
    setUniform (gp, "uRes", f (W), f (H));
    setUniform (gp, "uWin", f (fp.windowX), f (fp.windowY), f (fp.windowW), f (fp.windowH));
    setUniform (gp, "uSceneScale", 1.0f / f (fp.windowW), 1.0f / f (fp.windowH));
    setUniform (gp, "uTexel", 1.0f / f (sceneW), 1.0f / f (sceneH));
    setUniform (gp, "uTime", f (world.t));
    setUniform (gp, "uRain", f (fp.rain));
    setUniform (gp, "uSpeed", f (fp.speed));
    setUniform (gp, "uVignette", f (fp.vignette));
    setUniform (gp, "uFlicker", f (world.flashB.glow));
    setCamera (gp, fp);
    setUniform (gp, "uPix", f (fp.windowPixelAngle));
    // Sends 32 four-float entries straight from the array, so the array must stay contiguous and
    // at least that long.
    if (const int loc = uniformLocation (gp, "uBoltA[0]"); loc >= 0)
        glUniform4fv (loc, 32, world.boltA[0].data());
    if (const int loc = uniformLocation (gp, "uBoltB[0]"); loc >= 0)
        glUniform4fv (loc, 32, world.boltB[0].data());
    if (const int loc = uniformLocation (gp, "uBoltC[0]"); loc >= 0)
        glUniform4fv (loc, 2, sky.channels[0]);
    setUniform (gp, "uBoltR", sky.radii[0], sky.radii[1]);
    setSampler (gp, "uScene", 0);
    bindTexture (0, GL_TEXTURE_2D, history[static_cast<std::size_t> (n)].texture);
    glDrawArrays (GL_TRIANGLES, 0, 3);
    glBindTexture (GL_TEXTURE_2D, 0);
    glDisable (GL_SCISSOR_TEST);
    mark ("glass");
}

// Gives the scene, history and craft targets the size w by h, and does nothing when they already
// have it. The result tells whether the scene and history targets are complete.
bool KestrineGl::ensureSceneTargets (int w, int h)
{
    if (sceneColour.framebuffer != 0 && w == sceneW && h == sceneH)
        return true;

    bool complete = makeColourTarget (sceneColour, w, h);
    // The new pair is made beside the old one, because the old history is still read below to fill
    // it.
    std::array<ColourTarget, 2> fresh;
    // The call stands left of the &&, so each target is created even after an earlier one has
    // failed.
    complete = makeColourTarget (fresh[0], w, h) && complete;
    complete = makeColourTarget (fresh[1], w, h) && complete;

    // The accumulated history survives a resize, rescaled by the resolve program taking the
    // old history whole.
    const unsigned old = history[static_cast<std::size_t> (historyIndex)].texture;
    bool kept = false;
    if (sceneWindow.history && old != 0 && programs[resolvePass].id != 0)
    {
        auto& rp = programs[resolvePass];
        glBindFramebuffer (GL_FRAMEBUFFER, fresh[0].framebuffer);
        glViewport (0, 0, w, h);
        glUseProgram (rp.id);
        setUniform (rp, "uRes", f (w), f (h));
        // A weight of 1 takes uCur alone, so whatever is bound for uHist does not show. The linear
        // filter of the old texture does the rescaling.
        setUniform (rp, "uAlpha", 1.0f);
        setUniform (rp, "uReactive", 0.0f);
        setSampler (rp, "uCur", 0);
        setSampler (rp, "uHist", 1);
        bindTexture (0, GL_TEXTURE_2D, old);
        glDrawArrays (GL_TRIANGLES, 0, 3);
        glBindTexture (GL_TEXTURE_2D, 0);
        kept = true;
    }
    // Nothing was carried over and the new targets are cleared, so the accumulation has to begin
    // afresh.
    if (! kept)
        sceneWindow.history = false;

    deleteColourTarget (history[0]);
    deleteColourTarget (history[1]);
    // The names pass to the members here, and fresh must not be deleted afterwards. The old pair
    // could go only once the rescale had read it.
    history = fresh;
    historyIndex = 0;
    sceneW = w;
    sceneH = h;

    if (craftsPresent)
    {
        // The craft targets must match the scene, because the coverage copy in drawScene uses the
        // scene size for both sides. The remade craftHistory is blank, hence the flag.
        ensureCraftTargets (w, h);
        makeColourTarget (craftHistory, w, h);
        craftHistoryValid = false;
    }
    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
    return complete;
}

// Creates the target, or gives an existing one new storage under the same names. It ends with
// outputFbo bound and unit 0 active, which callers in mid-frame have to allow for.
bool KestrineGl::makeColourTarget (ColourTarget& t, int w, int h)
{
    if (t.texture == 0)
        glGenTextures (1, &t.texture);
    if (t.framebuffer == 0)
        glGenFramebuffers (1, &t.framebuffer);
    // Unit 7 is not among those the scene passes use, so their bindings survive a call in
    // mid-frame.
    glActiveTexture (GL_TEXTURE7);
    glBindTexture (GL_TEXTURE_2D, t.texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);

    glBindFramebuffer (GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    const bool complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
    {
        // Storage made from a null pointer has undefined content, so it is cleared. The clear
        // colour, mask and scissor are saved and put back, because the caller may be in the middle
        // of its own drawing.
        GLfloat clear[4] = {};
        GLboolean mask[4] = {};
        glGetFloatv (GL_COLOR_CLEAR_VALUE, clear);
        glGetBooleanv (GL_COLOR_WRITEMASK, mask);
        const GLboolean scissor = glIsEnabled (GL_SCISSOR_TEST);
        glDisable (GL_SCISSOR_TEST);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor (0, 0, 0, 0);
        glClear (GL_COLOR_BUFFER_BIT);
        glClearColor (clear[0], clear[1], clear[2], clear[3]);
        glColorMask (mask[0], mask[1], mask[2], mask[3]);
        if (scissor == GL_TRUE)
            glEnable (GL_SCISSOR_TEST);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
    return complete;
}

void KestrineGl::deleteColourTarget (ColourTarget& t)
{
    const bool current = contextCurrent();
    deleteTexture (t.texture, current);
    deleteFramebuffer (t.framebuffer, current);
}

// Checks a timer figure against the clock. 4,000,000 ns are 4 ms: with 3.5 ms of wall time the
// limit is 4.5 and 4 is returned; with 2 ms the limit is 3 and the answer is -1, no figure.
float KestrineGl::gpuFigureMs (std::uint64_t nanoseconds, double wallMs)
{
    const double ms = static_cast<double> (nanoseconds) * 1e-6;
    // A millisecond of slack for the clocks' own grain.
    return ms <= std::max (0.0, wallMs) + 1.0 ? static_cast<float> (ms) : -1.0f;
}

bool KestrineGl::rendersOnTheCpu (const char* rendererName) { return dunmere::brisel::rendersOnTheCpu (rendererName); }

// Reads finished queries from a ring of four and starts one for this frame. It asks for
// availability first, so it does not stall on the GPU; figures arrive a frame or more late.
void KestrineGl::pollGpuTimer()
{
    if (! timingOn)
        return;
    while (queriesInFlight > 0)
    {
        // The oldest query in flight. With queryHead at 1 and two in flight this is (1 - 2 + 4) %
        // 4 = 3, then slot 0; adding 4 keeps the remainder from going negative.
        const unsigned q = queries[static_cast<std::size_t> ((queryHead - queriesInFlight + 4) % 4)];
        GLuint available = 0;
        glGetQueryObjectuiv (q, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0)
            break;
        GLuint64 ns = 0;
        glGetQueryObjectui64v (q, GL_QUERY_RESULT, &ns);
        const auto slot = static_cast<std::size_t> ((queryHead - queriesInFlight + 4) % 4);
        --queriesInFlight;
        // The wall time runs from the query's start until now, so it includes any wait for the
        // result and is an upper limit for an honest figure.
        const float ms = gpuFigureMs (ns, juce::Time::getMillisecondCounterHiRes() - queryStarts[slot]);
        if (ms < 0)
        {
            // A driver whose timer says more than the clock does cannot be believed again.
            if (++implausibleFigures >= 3)
            {
                timingOn = false;
                gpuMsLast = gpuMsAverage = -1;
                return;
            }
            // The bad figure is dropped but its slot is already free. The count is a running total
            // that good figures do not reset; only build does.
            continue;
        }
        gpuMsLast = ms;
        // The first figure is taken whole and later ones count for a tenth: an average of 10 and a
        // new 20 give 11.
        gpuMsAverage = gpuMsAverage < 0 ? gpuMsLast : gpuMsAverage + 0.1f * (gpuMsLast - gpuMsAverage);
    }
    // With all four still in flight this frame goes untimed. queryActive then stays false, and
    // renderFrame ends no query.
    if (queriesInFlight <= 3)
    {
        queryStarts[static_cast<std::size_t> (queryHead)] = juce::Time::getMillisecondCounterHiRes();
        glBeginQuery (GL_TIME_ELAPSED, queries[static_cast<std::size_t> (queryHead)]);
        queryHead = (queryHead + 1) % 4;
        ++queriesInFlight;
        queryActive = true;
    }
}

void KestrineGl::uploadCorridor()
{
    const auto& world = view.world;
    const auto cells = static_cast<std::size_t> (corridorSide * corridorSide);
    // Skips the upload while the texture already holds this epoch. A map shorter than the texture
    // is refused too, as GL would read past its end; the stamp stays unchanged, so the next draw
    // tries again.
    if (world.corridorEpoch == corridorStamp || world.corridorMap.size() < cells)
        return;
    glActiveTexture (GL_TEXTURE5);
    glBindTexture (GL_TEXTURE_2D, corridor);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, corridorSide, corridorSide, GL_RED, GL_UNSIGNED_BYTE, world.corridorMap.data());
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glActiveTexture (GL_TEXTURE0);
    corridorStamp = world.corridorEpoch;
}

// Writes to the program in use, so p must have been made current with glUseProgram first. A name
// the linked program lacks is skipped, which lets passes share setters such as setCamera. The
// overloads below work alike.
void KestrineGl::setUniform (GlProgram& p, std::string_view name, float v)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform1f (loc, v);
}

void KestrineGl::setUniform (GlProgram& p, std::string_view name, float a, float b)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform2f (loc, a, b);
}

void KestrineGl::setUniform (GlProgram& p, std::string_view name, float a, float b, float c)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform3f (loc, a, b, c);
}

void KestrineGl::setUniform (GlProgram& p, std::string_view name, float a, float b, float c, float d)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform4f (loc, a, b, c, d);
}

void KestrineGl::setUniform3 (GlProgram& p, std::string_view name, const double* v)
{
    setUniform (p, name, f (v[0]), f (v[1]), f (v[2]));
}

// A sampler takes the number of a texture unit as an integer, not a texture name; the matching
// bindTexture has to use the same unit.
void KestrineGl::setSampler (GlProgram& p, std::string_view name, int unit)
{
    if (const int loc = uniformLocation (p, name); loc >= 0)
        glUniform1i (loc, unit);
}

// Scene, resolve and glass share these uniform names, so a change here has to be matched in the
// shaders of all three.
void KestrineGl::setCamera (GlProgram& p, const FrameParams& fp)
{
    setUniform3 (p, "uCamR", fp.right);
    setUniform3 (p, "uCamU", fp.up);
    setUniform3 (p, "uCamF", fp.forward);
    setUniform3 (p, "uCamP", fp.position);
    setUniform (p, "uTan", f (fp.tangents[0]), f (fp.tangents[1]));
    setUniform (p, "uShear", f (fp.effectiveShear));
}

// The cabin layer worker: art loading off the GL thread, one result handed over at a time.
void KestrineGl::layerWorkerStart()
{
    // Without a picture loader there is nothing to prepare, and assigning over a running thread
    // would end the process.
    if (! art.picture || worker.joinable())
        return;
    layerUploadThroughBuffer = dunmere::face::developerVariable ("KESTRINE_LAYER_UPLOAD") == "pbo";
    {
        std::lock_guard<std::mutex> lock (layerMutex);
        // Flags and queue left by an earlier run are cleared before the thread exists; a leftover
        // stopWorker would make it return at once.
        stopWorker = false;
        layerQueue.clear();
        resultReady = false;
    }
    worker = std::thread ([this] { layerWorkerRun(); });
    workerStarted = true;
}

// Blocks until the picture in hand is finished, because the worker looks at the flag only between
// steps. The caller must not hold layerMutex, or the worker could not wake and the join would not
// end.
void KestrineGl::layerWorkerStop()
{
    if (! worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock (layerMutex);
        // Set under the lock, so the worker cannot test its condition, miss the change and then
        // sleep through the notification.
        stopWorker = true;
        resultReady = false;
    }
    layerWake.notify_all();
    worker.join();
}

// Takes one job at a time and prepares its cabin layers in order. The lock is held except while
// waiting and while a picture is being prepared.
void KestrineGl::layerWorkerRun()
{
    std::unique_lock<std::mutex> lock (layerMutex);
    for (;;)
    {
        layerWake.wait (lock, [this] { return stopWorker || ! layerQueue.empty(); });
        if (stopWorker)
            return;
        // Copied, since the entry is gone after the pop and the loop goes on using its scale and
        // generation.
        const LayerJob job = layerQueue.front();
        layerQueue.pop_front();
        for (int i = 0; i < cabinLayerCount; ++i)
        {
            if (stopWorker)
                return;
            // Checked before each layer, so a job that a newer generation has overtaken is dropped
            // after at most the one layer already under way.
            if (job.generation != generation)
                break;
            // The pixels handed over last time are ours again: their buffer is reused.
            std::vector<std::uint8_t> buffer = std::move (layerSlot.pixels);
            // Preparing a picture is slow, and holding the lock would stall the GL thread. buffer
            // and result are local to this pass of the loop, so nothing guarded is touched until
            // the lock is back.
            lock.unlock();
            LayerResult result = prepareCabinLayer (art.picture, i, job.scale, job.generation, workPicture, buffer);
            lock.lock();
            if (stopWorker)
                return;
            layerSlot = std::move (result);
            resultReady = true;
            layerWake.notify_all();
            // There is a single slot, so the worker rests until its result has been taken. Whoever
            // takes it has to clear resultReady and notify layerWake, or the worker sleeps until
            // it is stopped.
            layerWake.wait (lock, [this] { return stopWorker || ! resultReady; });
        }
        // Emptied only when the last result has been taken and no waiting job could reuse the
        // buffer.
        if (layerQueue.empty() && ! resultReady)
        {
            layerSlot.pixels = {};
            workPicture = {};
        }
    }
}

// Prepares one layer on the calling thread. It shares workPicture with the worker, which uses it
// without the lock, so the two must not run at the same time.
KestrineGl::LayerResult KestrineGl::prepareLayer (int index, const LayerJob& job)
{
    std::vector<std::uint8_t> buffer;
    return prepareCabinLayer (art.picture, index, job.scale, job.generation, workPicture, buffer);
}

void KestrineGl::releaseLayerSet (CabinLayerSet& set, bool current)
{
    for (auto& t : set.textures)
        deleteTexture (t, current);
    // Resets the rest of the set too, so it cannot pass for a loaded one once its textures are
    // gone.
    set = {};
}
} // namespace scene
