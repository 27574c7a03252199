// The cabin's side of the renderer: asking the layer worker for art at the output's scale,
// taking its results onto the GPU one per frame, and the overlay pass that lays the cabin
// over the windscreen picture.
#include "scene/KestrineGl.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace scene
{
using namespace juce::gl;

namespace
{
constexpr double degreesPerRadian = 57.29577951308232;
// The drum's radius in stage units (128 / pi) and its radius over a cell (4 / pi).
constexpr double drumRadius = 40.74366543152521;
// The two constants imply a cell of 32 units (40.74 / 1.273) and a circumference of 256, so eight
// cells go round; the 8.0f handed to uDrum in drawCabin must agree with them.
constexpr double drumRadiusPerCell = 1.2732395;
// Layers in the order they are laid: drums, dashboard, wheel, front, needles, glass.
constexpr int drawOrder[KestrineGl::cabinLayerCount] = { 11, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

// Stops after 64 reads, so a context that keeps reporting an error cannot hang the thread.
void drainErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

float f (double v) { return static_cast<float> (v); }
} // namespace

// Only posts a wish; the pixels come back through layerSlot and reach the GPU in collectLayer. A
// set deferred or failed there blocks new wishes here while its flag stands.
void KestrineGl::requestLayers (int outputWidth)
{
    if (! workerStarted || ! worker.joinable() || layerFailed || deferred || outputWidth <= 0)
        return;
    // Output pixels per stage unit: 836 pixels across give 0.5. Updated before the early return
    // below because collectLayer compares arriving art with it.
    displayScale = static_cast<float> (outputWidth / stageWidth);
    requestedScale = nextLayerScale (requestedScale, wantedLayerScale (outputWidth));
    const auto same = [this] (float s) { return std::abs (s - requestedScale) <= 0.001f; };
    // Skips the request when the complete set already has this scale or one under way will bring
    // it. The tolerance is far below the eighth steps of the wish, so it only absorbs rounding.
    if ((currentLayers.arrived == cabinLayerCount && same (currentLayers.scale)) || (requestPending && same (pendingLayers.scale)))
        return;

    // Only the half-filled pending set is dropped; currentLayers stays, so the old art is still
    // drawn until the new set is complete.
    releaseLayerSet (pendingLayers, true);
    pendingLayers.scale = requestedScale;
    requestPending = true;
    {
        // The queue and the generation change under one lock. Clearing first leaves one request at
        // most, and the new number turns results of earlier ones stale.
        std::lock_guard<std::mutex> lock (layerMutex);
        layerQueue.clear();
        ++generation;
        layerQueue.push_back ({ requestedScale, generation });
    }
    layerWake.notify_all();
}

// Takes at most one result per call, which spreads the uploads over frames. True means a layer was
// counted into the pending set, even one that got no texture. The lock is held through the upload
// because r refers straight into the shared slot.
bool KestrineGl::collectLayer (double waitSeconds)
{
    std::unique_lock<std::mutex> lock (layerMutex);
    // Zero makes this a plain poll. A wait can also end by timeout or stopWorker, so resultReady
    // is tested again below.
    if (waitSeconds > 0)
        layerWake.wait_for (lock, std::chrono::duration<double> (waitSeconds), [this] { return resultReady || stopWorker; });
    if (! resultReady)
        return false;

    bool taken = false;
    LayerResult& r = layerSlot;
    const auto i = static_cast<std::size_t> (r.index);
    // The order matters: i was cast from an unchecked index, and present[i] is read only after
    // both range tests. A stale, unrequested or duplicate result skips the block but still frees
    // the slot.
    if (r.generation == generation && requestPending && r.index >= 0 && r.index < cabinLayerCount && ! pendingLayers.present[i])
    {
        if (! r.valid && art.pending && art.pending())
        {
            // The art may still come: stop asking rather than fail the cabin.
            deferred = true;
            // Makes a result of the abandoned request that is still on its way fail the generation
            // test above.
            ++generation;
            layerQueue.clear();
            releaseLayerSet (pendingLayers, true);
            requestPending = false;
        }
        else
        {
            if (! r.valid)
                layerFailed = true;
            recordLayerLayout (r);
            const auto& layout = layouts[i];
            const auto bytes = static_cast<std::int64_t> (r.width) * r.height * 4;
            // The first recorded box of a layer fixes its place on the stage, so art cropped to
            // another box is not uploaded: it would be stretched into the wrong rectangle. The
            // byte count must match exactly because uploadLayer reads width x height x 4 bytes
            // unchecked.
            if (r.valid && r.width > 0 && r.height > 0 && layout.recorded && layout.box == r.box
                && static_cast<std::int64_t> (r.pixels.size()) == bytes)
            {
                const auto start = std::chrono::steady_clock::now();
                // Mipmaps are built only when the art is clearly finer than the screen: at a
                // display scale of 0.5 the limit is 0.625, so art at 0.75 gets them and art at
                // 0.625 does not.
                pendingLayers.textures[i] = uploadLayer (r.pixels.data(), r.width, r.height, r.scale > 1.25f * displayScale);
                lastUploadMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
                ++uploadCount;
            }
            // Set with or without a texture, since the set could never reach its full count if an
            // unusable layer were left out.
            pendingLayers.present[i] = true;
            if (++pendingLayers.arrived == cabinLayerCount)
            {
                releaseLayerSet (currentLayers, true);
                // The copy carries the texture names over, and the reset below leaves them with
                // one owner. Without it the next release of pendingLayers would hit textures being
                // drawn.
                currentLayers = pendingLayers;
                pendingLayers = {};
                requestPending = false;
            }
            taken = true;
        }
    }
    resultReady = false;
    lock.unlock();
    layerWake.notify_all();
    return taken;
}

// Needs a current GL context. Returns 0 when the input is refused, otherwise a texture name the
// caller owns. Works on unit 7 and leaves unit 0 active.
unsigned KestrineGl::uploadLayer (const std::uint8_t* pixels, int width, int height, bool mipmapped)
{
    const std::int64_t bytes = static_cast<std::int64_t> (width) * height * 4;
    GLint largest = 0;
    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &largest);
    if (pixels == nullptr || width <= 0 || height <= 0 || width > largest || height > largest || bytes > INT32_MAX)
        return 0;

    GLuint id = 0;
    glActiveTexture (GL_TEXTURE7);
    glGenTextures (1, &id);
    glBindTexture (GL_TEXTURE_2D, id);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    if (layerUploadThroughBuffer)
    {
        GLuint buffer = 0;
        glGenBuffers (1, &buffer);
        glBindBuffer (GL_PIXEL_UNPACK_BUFFER, buffer);
        glBufferData (GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr> (bytes), nullptr, GL_STREAM_DRAW);
        // Mapping may fail and return null; the other branch then fills the same buffer by a
        // copying call.
        if (void* to = glMapBufferRange (GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr> (bytes), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT))
        {
            std::memcpy (to, pixels, static_cast<std::size_t> (bytes));
            glUnmapBuffer (GL_PIXEL_UNPACK_BUFFER);
        }
        else
        {
            glBufferSubData (GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr> (bytes), pixels);
        }
        // With an unpack buffer bound, the null pointer means offset 0 in that buffer, not missing
        // data.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Left bound, it would make a later upload from memory treat its pointer as a buffer
        // offset.
        glBindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers (1, &buffer);
    }
    else
    {
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    if (mipmapped)
    {
        glGenerateMipmap (GL_TEXTURE_2D);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    else
    {
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // Declares level 0 the only one. Drums need the clamp set below changed to repeat, which
        // drawCabin does.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    drainErrors();
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    return id;
}

// The caller must have range-checked r.index and must call this before comparing boxes, since a
// layer's first delivery records the box it is then compared with.
void KestrineGl::recordLayerLayout (const LayerResult& r)
{
    if (r.hasWindow)
    {
        const SceneBand b = sceneBandOf (r.window);
        // Only a changed band rewrites the window and resets its history flags, so the same window
        // arriving again at another scale disturbs nothing. Rows 100 to 600 give y = 0.106 and h =
        // 0.531 of the stage height.
        if (! bandRecorded || ! (b == band))
        {
            band = b;
            bandRecorded = true;
            sceneWindow.x = 0;
            sceneWindow.y = b.top / stageHeight;
            sceneWindow.w = 1;
            sceneWindow.h = (b.bottom - b.top) / stageHeight;
            sceneWindow.mode = 2;
            sceneWindow.history = false;
            sceneWindow.previousValid = false;
        }
    }
    auto& layout = layouts[static_cast<std::size_t> (r.index)];
    // The first usable layout stays; an unusable one leaves the entry open for a later delivery.
    if (! layout.recorded)
    {
        const CabinLayerLayout fresh = layoutOf (r);
        if (fresh.recorded)
            layout = fresh;
    }
}

void KestrineGl::drawCabin (int W, int H)
{
    auto& p = programs[cabinPass];
    if (p.id == 0)
        return;
    glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
    glViewport (0, 0, W, H);
    glUseProgram (p.id);
    glBindVertexArray (vertexArray);
    glEnable (GL_BLEND);
    // The layer pixels are already multiplied by alpha, so the source factor is one: 0.5 at half
    // cover over 0.2 gives 0.5 + 0.2 x 0.5 = 0.6.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    const double storm = std::clamp (view.world.stormEased, 0.0, 1.0);
    // A NaN passes through std::clamp, and only the self-comparison catches it before it reaches
    // the shader.
    const float stormShare = storm < 0.001 || ! (storm == storm) ? 0.0f : f (storm);
    const double flash = flashAtShip (view);
    const float flashShare = flash <= 0.001 || ! (flash == flash) ? 0.0f : f (std::min (flash, 1.0));
    setUniform (p, "uStage", f (stageWidth), f (stageHeight));
    setSampler (p, "uClean", 0);
    setUniform (p, "uMix", stormShare, flashShare);
    setUniform (p, "uStorm", 0.84f, 0.93f, 1.1f, 0.55f);
    setUniform (p, "uStormLift", 0.3f, 0.45f);
    setUniform (p, "uFlashLift", 0.85f, 0.92f, 1.0f, 0.16f);
    setUniform (p, "uOff", 0.0f);
    glActiveTexture (GL_TEXTURE0);

    for (const int index : drawOrder)
    {
        const auto i = static_cast<std::size_t> (index);
        const auto& layout = layouts[i];
        const unsigned texture = currentLayers.textures[i];
        const double value = layout.kind >= 2 ? view.gaugeValue (layout.kind - 2) : 0.0;
        const double radians = cabinLayerAngle (layout.kind, view.yokeAngle, value) / degreesPerRadian;
        const float c = f (std::cos (radians)), s = f (std::sin (radians));
        // A layer without layout or texture is skipped alone; the others are still drawn.
        if (layout.recorded && texture != 0)
        {
            setUniform (p, "uRect", f (layout.centreX), f (layout.centreY), f (layout.halfWidth), f (layout.halfHeight));
            setUniform (p, "uRot", c, s);
            glBindTexture (GL_TEXTURE_2D, texture);
            if (index == 11 || index == 12)
            {
                const double position = index == 11 ? view.letterDrum.position : view.sharpDrum.position;
                setUniform (p, "uDrum", f (position), 8.0f, f (2 * layout.halfHeight / drumRadius), f (drumRadiusPerCell));
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            }
            else
            {
                // Uniforms keep their value between draws, and the drums come first, so flat
                // layers must clear this.
                setUniform (p, "uDrum", 0.0f, 0.0f, 0.0f, 0.0f);
            }
            glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
        }
        if (index == 1 && lampTexture != 0 && lampLevel >= 0.004f)
        {
            // The lamp turns with the wheel, whether or not the wheel's own art is there.
            const double wheel = cabinLayerAngle (1, view.yokeAngle, 0) / degreesPerRadian;
            setUniform (p, "uRect", f (wheelPivotX), f (wheelPivotY), f (lampHalfWidth), f (lampHalfHeight));
            setUniform (p, "uRot", f (std::cos (wheel)), f (std::sin (wheel)));
            setUniform (p, "uDrum", 0.0f, 0.0f, 0.0f, 0.0f);
            // The lamp takes no storm or flash tint, and a level of 0.25 gives uOff 0.75. Both
            // uniforms are put back afterwards for the front, needles and glass.
            setUniform (p, "uMix", 0.0f, 0.0f);
            setUniform (p, "uOff", 1.0f - std::min (lampLevel, 1.0f));
            glBindTexture (GL_TEXTURE_2D, lampTexture);
            glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
            setUniform (p, "uMix", stormShare, flashShare);
            setUniform (p, "uOff", 0.0f);
        }
    }
    glBindTexture (GL_TEXTURE_2D, 0);
    glDisable (GL_BLEND);
}

// Sets lampState to 1 when the texture is ready and 2 when the lamp is given up. While the art is
// still pending the state is left as it was.
void KestrineGl::loadWheelLamp()
{
    if (! art.picture)
    {
        lampState = 2;
        return;
    }
    Picture lamp;
    bool ok = false;
    try
    {
        ok = art.picture ("wheel_lamp", lamp) && consistentPicture (lamp);
    }
    catch (...)
    {
        ok = false;
    }
    if (! ok)
    {
        if (! (art.pending && art.pending()))
            lampState = 2;
        return;
    }
    Picture glow;
    // Without a glow function the picture stays empty, fails the consistency test and ends in
    // state 2.
    if (art.glow)
    {
        try
        {
            glow = art.glow (lamp);
        }
        catch (...)
        {
            glow = {};
        }
    }
    lamp = {};
    if (! consistentPicture (glow))
    {
        lampState = 2;
        return;
    }
    lampTexture = uploadLayer (glow.pixels.data(), glow.width, glow.height, true);
    if (lampTexture == 0)
    {
        lampState = 2;
        return;
    }
    // Two art pixels make a unit and this is half the size, hence a quarter: 400 pixels give 100
    // units.
    lampHalfWidth = glow.width * 0.25;
    lampHalfHeight = glow.height * 0.25;
    lampState = 1;
}
} // namespace scene
