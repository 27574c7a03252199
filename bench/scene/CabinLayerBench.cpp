// The cabin layer worker's work on one layer (WebP decode, crop, area scaling) and the GL
// thread's uploads of finished layers, a layer a frame.
#include "HeadlessGl.h"

#include "scene/CabinLayers.h"
#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using scene::LayerPicture;

double millisSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// A dashboard-sized picture (the largest layer): opaque panels round a see-through window,
// with a gradient so the encoder has something to do.
LayerPicture dashboardPicture()
{
    LayerPicture p;
    p.width = 3344;
    p.height = 1882;
    // Four bytes per pixel: 3344 * 1882 * 4 is about 25 MB. The casts widen before multiplying, so
    // the product is not formed in int.
    p.pixels.resize (static_cast<std::size_t> (p.width) * static_cast<std::size_t> (p.height) * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            auto* q = &p.pixels[(static_cast<std::size_t> (y) * static_cast<std::size_t> (p.width) + static_cast<std::size_t> (x)) * 4];
            q[0] = static_cast<std::uint8_t> (x * 255 / p.width);
            q[1] = static_cast<std::uint8_t> (y * 255 / p.height);
            q[2] = static_cast<std::uint8_t> ((x ^ y) & 63);
            // Rows 101 to 1189 are fully transparent across the whole width; the rows above and
            // below are opaque.
            q[3] = (y > 100 && y < 1190) ? 0 : 255;
        }
    return p;
}

// Encoded once, on first use, and shared by later calls, since a lossless encode of this size is
// slow.
const std::vector<std::uint8_t>& dashboardWebP()
{
    static const std::vector<std::uint8_t> bytes = []
    {
        const LayerPicture p = dashboardPicture();
        std::uint8_t* out = nullptr;
        const std::size_t size = WebPEncodeLosslessRGBA (p.pixels.data(), p.width, p.height, p.width * 4, &out);
        // libwebp allocated the output, so it is copied and then given back with WebPFree. A
        // failed encode returns size 0 and a null pointer, which makes an empty vector that decode
        // then refuses.
        std::vector<std::uint8_t> v (out, out + size);
        WebPFree (out);
        return v;
    }();
    return bytes;
}

// Reads the dimensions from the header first, because the pixel vector must have its full size
// before WebP decodes straight into it. The width and height are set only on success; after a
// failed decode the pixels may already have been resized.
bool decode (const std::vector<std::uint8_t>& bytes, LayerPicture& out)
{
    int w = 0, h = 0;
    if (! WebPGetInfo (bytes.data(), bytes.size(), &w, &h))
        return false;
    out.pixels.resize (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 4);
    if (WebPDecodeRGBAInto (bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(), w * 4) == nullptr)
        return false;
    out.width = w;
    out.height = h;
    return true;
}
} // namespace

// Arg: the art scale in percent (100: a 1672-wide output, 200: twice that).
static void BM_CabinLayerPrepare (benchmark::State& state)
{
    const float scale = static_cast<float> (state.range (0)) / 100.0f;
    // Fetched before the loop, so the one-off encode stays out of the timing.
    const auto& bytes = dashboardWebP();
    double decodeMs = 0, totalMs = 0;
    // Wraps decode with its own clock. prepareCabinLayer calls it during the timed call, so
    // decodeMs is a part of totalMs and the difference is left for cropping and scaling.
    const scene::PictureLoader loader = [&] (const std::string&, LayerPicture& out)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = decode (bytes, out);
        decodeMs += millisSince (t0);
        return ok;
    };
    // Both buffers live outside the loop and are passed to every call, so their storage can carry
    // over between iterations.
    LayerPicture loaded;
    std::vector<std::uint8_t> scaled;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = scene::prepareCabinLayer (loader, 0, scale, 1, loaded, scaled);
        totalMs += millisSince (t0);
        // A valid result with zero width counts as a failure too, as it would mean that nothing
        // was scaled.
        if (! r.valid || r.width == 0)
            state.SkipWithError ("the layer did not prepare");
        benchmark::DoNotOptimize (r.pixels.data());
        // Hands the finished pixels back as the buffer for the next call. This must come after the
        // last use of r.pixels.
        scaled = std::move (r.pixels);
    }
    const auto n = static_cast<double> (state.iterations());
    state.counters["layer_ms"] = totalMs / n;
    state.counters["decode_ms"] = decodeMs / n;
    // For example, 100 ms in total with 70 ms of decoding leaves 30 ms here.
    state.counters["crop_scale_ms"] = (totalMs - decodeMs) / n;
    // A constant shown beside the measured figures, not a measurement.
    state.counters["aim_ms"] = 150;
}
BENCHMARK (BM_CabinLayerPrepare)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->Iterations (5);

// Arg: 0 direct uploads, 1 through a pixel-unpack buffer. Frames of a 1672-wide output until
// all 13 dashboard-sized layers are on the GPU, then as many frames without uploads;
// upload_ms is the GL thread's time in one upload call.
static void BM_CabinLayerUpload (benchmark::State& state)
{
    using namespace juce::gl;
    qvtest::HeadlessGl gl;
    if (! gl.ok())
    {
        state.SkipWithError ("no GL context");
        return;
    }
    // Needs the current context that gl provides; the GL calls below go through the pointers
    // loaded here.
    juce::gl::loadFunctions();
    // Built once and shared. The renderer's loader copies it instead of decoding WebP, which keeps
    // decode time out of this benchmark.
    const auto picture = std::make_shared<LayerPicture> (dashboardPicture());
    double uploadFrameMs = 0, plainFrameMs = 0, uploadMs = 0, longestUploadMs = 0;
    int uploadFrames = 0, plainFrames = 0, mostPerFrame = 0;
    // The target is only 48 rows high, so drawing itself costs little beside an upload.
    constexpr int W = 1672, H = 48;
    GLuint target = 0, colour = 0;
    glGenRenderbuffers (1, &colour);
    glBindRenderbuffer (GL_RENDERBUFFER, colour);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, W, H);
    glGenFramebuffers (1, &target);
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    for (auto _ : state)
    {
        scene::KestrineView::Options options;
        options.qualityLevel = 3;
        options.craftTraffic = false;
        // renderer is built on view, so view is declared first and destroyed last. A new pair in
        // each iteration makes the uploads start again from none.
        scene::KestrineView view (options);
        scene::KestrineGl renderer (view);
        // Capturing the shared pointer by value keeps the picture alive for as long as the loader
        // exists.
        renderer.art.picture = [picture] (const std::string&, LayerPicture& out)
        {
            out = *picture;
            return true;
        };
        // Leaves the loop instead of returning, so the framebuffer and renderbuffer are still
        // deleted below.
        if (! renderer.build())
        {
            state.SkipWithError (renderer.errorText().c_str());
            break;
        }
        renderer.layerUploadThroughBuffer = state.range (0) == 1;
        // Runs until the cabin is ready and no layer request is pending. The limit of 4000 frames
        // keeps a layer that never arrives from hanging the benchmark.
        for (int i = 0; i < 4000 && ! (renderer.cabinReady() && ! renderer.layerRequestPending()); ++i)
        {
            const int before = renderer.cabinUploads();
            const auto t0 = std::chrono::steady_clock::now();
            renderer.renderFrame (W, H, target, 0, 0, false);
            // Waits for the GPU, so ms covers the frame's execution and not just the queuing of
            // its commands.
            glFinish();
            const double ms = millisSince (t0);
            // cabinUploads is a running total, so the difference across the call is this frame's
            // count: 5 before and 6 after means one upload.
            const int uploads = renderer.cabinUploads() - before;
            mostPerFrame = std::max (mostPerFrame, uploads);
            if (uploads > 0)
            {
                uploadMs += renderer.lastLayerUploadMs();
                longestUploadMs = std::max (longestUploadMs, renderer.lastLayerUploadMs());
                uploadFrameMs += ms;
                ++uploadFrames;
            }
            else
            {
                // No layer was ready for this frame. The pause gives the layers time to be
                // prepared, and the frame enters neither average.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }
        // Baseline with the cabin complete: the same draw call and the same glFinish, so the two
        // frame averages can be compared directly.
        for (int i = 0; i < 13; ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            renderer.renderFrame (W, H, target, 0, 0, false);
            glFinish();
            plainFrameMs += millisSince (t0);
            ++plainFrames;
        }
        // Called while the context is still current and before renderer and view go out of scope.
        renderer.release();
    }
    glDeleteFramebuffers (1, &target);
    glDeleteRenderbuffers (1, &colour);
    // The guards cover a run that ended before any frame was counted, such as a failed build,
    // which then reports 0 instead of dividing by zero.
    const double withUpload = uploadFrames > 0 ? uploadFrameMs / uploadFrames : 0;
    const double without = plainFrames > 0 ? plainFrameMs / plainFrames : 0;
    state.counters["upload_frame_ms"] = withUpload;
    state.counters["plain_frame_ms"] = without;
    state.counters["upload_ms"] = uploadFrames > 0 ? uploadMs / uploadFrames : 0;
    state.counters["longest_upload_ms"] = longestUploadMs;
    state.counters["max_uploads_per_frame"] = mostPerFrame;
}
BENCHMARK (BM_CabinLayerUpload)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);
