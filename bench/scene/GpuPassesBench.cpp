// The renderer's frame on the GPU at a small size: the GPU time of each pass (timestamps
// between passes) and of the whole frame (the renderer's own timer), per quality level.
// On a software GPU these figures show the passes work, not how fast a real GPU runs them.
#include "CraftMeshBytes.h"
#include "HeadlessGl.h"

#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"

#include <juce_opengl/juce_opengl.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace juce::gl;

// Query objects are kept from frame to frame and used restarts at 0, so both vectors grow only to
// the largest number of marks one frame has made. Marking, collecting and destroying all call GL,
// so the context must still be current at each.
struct PassStamps
{
    std::vector<GLuint> queries;
    std::vector<std::string> names;
    std::size_t used = 0;

    void mark (const char* pass)
    {
        if (used == queries.size())
        {
            // Both vectors grow together, which keeps index used valid in each when a frame makes
            // more marks than any before it.
            queries.push_back (0);
            glGenQueries (1, &queries.back());
            names.emplace_back();
        }
        // The GPU writes the time once it has finished the commands issued before this one, so the
        // stamp follows GPU progress and not the moment of the call.
        glQueryCounter (queries[used], GL_TIMESTAMP);
        names[used] = pass;
        ++used;
    }

    // Milliseconds from each mark to the next, summed per pass name.
    void collect (std::map<std::string, double>& into)
    {
        std::vector<GLuint64> t (used);
        // Asking for GL_QUERY_RESULT waits until the value is there; the glFinish before collect
        // has already done that waiting.
        for (std::size_t i = 0; i < used; ++i)
            glGetQueryObjectui64v (queries[i], GL_QUERY_RESULT, &t[i]);
        // An interval is charged to the mark that ends it. Marks a, b and c at 1000000, 3000000
        // and 3500000 ns add 2 ms to b and 0.5 ms to c, while a only sets the start. With fewer
        // than two marks nothing is added.
        for (std::size_t i = 1; i < used; ++i)
            into[names[i]] += static_cast<double> (t[i] - t[i - 1]) * 1e-6;
        used = 0;
    }

    ~PassStamps()
    {
        if (! queries.empty())
            glDeleteQueries (static_cast<GLsizei> (queries.size()), queries.data());
    }
};
// A hull of a few hundred triangles in the middle of the view, for the craft pass to draw.
void forceCraft (scene::KestrineView& view, scene::KestrineGl& renderer)
{
    craftmesh::Mesh hull;
    for (int i = 0; i < 40; ++i)
        craftmesh::addBox (hull, { 0, -60.0f + 3 * i, 0 }, { 20, 1.5f, 12 }, { 90, 120, 200 }, static_cast<std::uint8_t> (i % 4));
    const auto bytes = craftmesh::fileBytes (hull);
    // The lambda holds its own copy of the bytes, since the local is gone once this function
    // returns. Any path but that of craft 0 gets an empty vector.
    renderer.art.bytes = [bytes] (const std::string& path) {
        return path == scene::craftMeshPath (0) ? bytes : std::vector<std::uint8_t>();
    };
    renderer.art.text = [] (const std::string&) { return std::string(); };
    scene::CraftFlight flight;
    flight.passTime = view.craft.clock;
    // One unit from the world position along the heading, as sine and cosine form a unit vector:
    // heading 0 adds 0 to x and 1 to z.
    flight.reference = { view.world.x + std::sin (view.world.heading), -0.15, view.world.z + std::cos (view.world.heading) };
    flight.fade = 1;
    flight.bodies.emplace_back();
    flight.bodies.back().size = 2;
    view.craft.flights[0] = flight;
    view.craft.hasFlight[0] = true;
}
} // namespace

static void BM_GpuPasses (benchmark::State& state)
{
    const int width = static_cast<int> (state.range (0)), height = static_cast<int> (state.range (1));
    qvtest::HeadlessGl gl;
    if (! gl.ok())
    {
        // SkipWithError only records the failure; without the return, the GL calls below would run
        // with no context.
        state.SkipWithError (("no GL context: " + gl.failure()).c_str());
        return;
    }
    // Function pointers are looked up for the current context, so this has to follow the check
    // above.
    juce::gl::loadFunctions();

    scene::KestrineView::Options options;
    options.qualityLevel = static_cast<int> (state.range (2));
    options.craftTraffic = false;
    scene::KestrineView view (options);
    // One simulated second passes before the renderer is made.
    for (int i = 0; i < 60; ++i)
        view.advance (1.0 / 60);
    std::map<std::string, double> passMs;
    {
        // This inner block ends before gl does, so the renderer and the stamps are destroyed while
        // the context still exists.
        scene::KestrineGl renderer (view);
        if (state.range (3) != 0)
            forceCraft (view, renderer);
        if (! renderer.build())
        {
            state.SkipWithError (renderer.errorText().c_str());
            return;
        }
        GLuint target = 0, colour = 0;
        // The frame is drawn into an offscreen RGBA8 renderbuffer of the benchmark's size, so no
        // window's size or refresh plays a part.
        glGenRenderbuffers (1, &colour);
        glBindRenderbuffer (GL_RENDERBUFFER, colour);
        glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenFramebuffers (1, &target);
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

        PassStamps stamps;
        // The callback refers to the local stamps, which are destroyed before the renderer; it is
        // therefore cleared after the loop.
        renderer.passMark = [&stamps] (const char* pass) { stamps.mark (pass); };
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            view.advance (1.0 / 60);
            renderer.renderFrame (width, height, target, 0, 0, false);
            // Waiting here puts the GPU's work inside the timed iteration and makes this frame's
            // stamps ready to read.
            glFinish();
            stamps.collect (passMs);
            ++frames;
        }
        // The sums become means per frame: 30 ms over 10 frames is reported as 3. The fallback of
        // 1 avoids dividing by zero if no frame ran.
        const double n = frames > 0 ? static_cast<double> (frames) : 1.0;
        for (const auto& [pass, ms] : passMs)
            state.counters[pass + "_ms"] = ms / n;
        // This is already the renderer's own average, so it is not divided by n. The timer counter
        // tells whether that timing was available.
        state.counters["frame_gpu_ms"] = renderer.gpuMsAverage;
        state.counters["timer"] = renderer.timingAvailable() ? 1 : 0;
        renderer.passMark = nullptr;
        renderer.release();
        glDeleteFramebuffers (1, &target);
        glDeleteRenderbuffers (1, &colour);
    }
}
// Levels 0 and 3 run at both sizes, but the forced craft only at 418 by 235, where each level has
// a matching run without it.
BENCHMARK (BM_GpuPasses)
    ->ArgNames ({ "w", "h", "level", "craft" })
    ->Args ({ 160, 90, 0, 0 })
    ->Args ({ 160, 90, 3, 0 })
    ->Args ({ 418, 235, 0, 0 })
    ->Args ({ 418, 235, 0, 1 })
    ->Args ({ 418, 235, 3, 1 })
    ->Args ({ 418, 235, 3, 0 })
    ->Unit (benchmark::kMillisecond);
