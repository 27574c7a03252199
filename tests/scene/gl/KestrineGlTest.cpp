/*
 * Drives the renderer through building, drawing, resizing, failing and releasing on a real GL
 * context, and judges it by the pixels read back, its error text and its reported sizes. Most
 * tests draw a view that has been advanced by fixed time steps, so two runs start from the same
 * state and their frames can be compared byte for byte. SceneRun ties such a view to a renderer
 * and a framebuffer of the test's own. A context must be current before anything here makes GL
 * objects, and build must succeed before a frame can be drawn.
 */
#include "GlTestKit.h"

#include "scene/KestrineGl.h"
#include "scene/KestrineView.h"
#include "scene/SceneFrame.h"

#include <cmath>

namespace
{
using namespace gltest;
using scene::KestrineGl;
using scene::KestrineView;

// Spelled as escaped bytes, so matching the error text does not depend on how the compiler reads
// this file's encoding.
constexpr const char* dash = "\xe2\x80\x94";

// A fixed scene: quality pinned, no craft, a second of flight behind it.
std::unique_ptr<KestrineView> fixedScene()
{
    KestrineView::Options options;
    options.qualityLevel = 0;
    options.craftTraffic = false;
    auto view = std::make_unique<KestrineView> (options);
    // Steps of a fixed length rather than measured time keep the starting state the same on a slow
    // machine and a fast one.
    for (int i = 0; i < 60; ++i)
        view->advance (1.0 / 60);
    return view;
}

// Renders frames of the fixed scene into a framebuffer of the test's own; the last one is read.
struct SceneRun
{
    // Member order matters: the renderer refers to the view, so the view is made first and
    // destroyed last.
    std::unique_ptr<KestrineView> view = fixedScene();
    KestrineGl renderer { *view };
    Target target;

    SceneRun (int w, int h) : target (w, h) {}

    // The view moves on one step before each frame and keeps its place between calls, so frames
    // (3) followed by frames (6) is nine steps of one flight. To compare two runs, give them the
    // same counts.
    Pixels frames (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            view->advance (1.0 / 60);
            EXPECT_TRUE (renderer.renderFrame (target.width, target.height, target.framebuffer, 0, 0, false))
                << renderer.errorText();
        }
        return target.read();
    }
};

using KestrineGlTest = GlTest;

TEST_F (KestrineGlTest, BuildsEveryProgramAndReleasesTwice)
{
    auto view = fixedScene();
    KestrineGl renderer (*view);
    ASSERT_TRUE (renderer.build()) << renderer.errorText();
    EXPECT_EQ (renderer.errorText(), "");
    for (int i = 0; i < KestrineGl::programCount; ++i)
        EXPECT_NE (renderer.program (i).id, 0u) << "program " << i;
    EXPECT_GE (renderer.maxSamples(), 1);
    EXPECT_EQ (glGetError(), static_cast<GLenum> (GL_NO_ERROR));

    // The second call finds everything gone already and must do no harm; the zero ids below show
    // that nothing stale is kept.
    renderer.release();
    renderer.release();
    for (int i = 0; i < KestrineGl::programCount; ++i)
        EXPECT_EQ (renderer.program (i).id, 0u);
    Target target (8, 8);
    EXPECT_FALSE (renderer.renderFrame (8, 8, target.framebuffer, 0, 0, false)); // released: nothing to draw with
}

TEST_F (KestrineGlTest, BuildWithoutAContextCreatesNothingAndCanBeRetried)
{
    auto view = fixedScene();
    KestrineGl renderer (*view);
    // The context still exists but is no longer current on this thread, so the same one can be
    // taken up again for the retry.
    gl->releaseCurrent();
    EXPECT_FALSE (renderer.build());
    EXPECT_EQ (renderer.errorText(), "no GL context was current to build it in");
    EXPECT_EQ (renderer.program (KestrineGl::glassPass).id, 0u);
    ASSERT_TRUE (gl->makeCurrent());
    EXPECT_TRUE (renderer.build()) << renderer.errorText();
    // A successful build also has to clear the text left by the failed one.
    EXPECT_EQ (renderer.errorText(), "");
}

TEST_F (KestrineGlTest, ABrokenSourceGivesItsFailureText)
{
    constexpr const char* goodVert = "in float aZero;\nvoid main() { gl_Position = vec4(aZero, 0.0, 0.0, 1.0); }\n";
    constexpr const char* goodFrag = "out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    struct Case
    {
        const char* vertex;
        const char* fragment;
        const char* prefix;
    };
    // One case for each stage: an unknown name stops the vertex compile, a vec3 assigned to a vec4
    // stops the fragment compile, and a function declared but never defined compiles and fails
    // only at the link.
    const Case cases[] = {
        { "void main() { gl_Position = undefinedThing; }\n", goodFrag, "vertex: " },
        { goodVert, "out vec4 c;\nvoid main() { c = vec3(1.0); }\n", "fragment: " },
        { goodVert, "out vec4 c;\nvec4 neverDefined();\nvoid main() { c = neverDefined(); }\n", "link: " },
    };
    for (const auto& c : cases)
    {
        const scene::ShaderEntry entries[] = {
            { "t/a.vert", "a", "a.vert", c.vertex },
            { "t/a.frag", "b", "a.frag", c.fragment },
        };
        scene::GlProgram program;
        // A non-zero start value makes the check below meaningful: failure has to reset the id,
        // not merely leave it alone.
        program.id = 99;
        std::string error;
        EXPECT_FALSE (scene::buildProgram (program, "t/a.vert", "t/a.frag", "scene", {}, error, { entries, 2 }));
        EXPECT_EQ (program.id, 0u);
        const std::string expected = std::string ("the scene shader did not build ") + dash + " " + c.prefix;
        // Only the start is compared, because the log that follows is worded by the driver.
        EXPECT_EQ (error.substr (0, expected.size()), expected);
        EXPECT_GT (error.size(), expected.size()) << "GL's log is part of the text";
    }

    // A missing include leaves an empty body, which does not build either.
    const scene::ShaderEntry entries[] = {
        { "t/a.vert", "a", "a.vert", goodVert },
        { "t/a.frag", "b", "a.frag", "#include \"t/absent.glsl\"\n" },
    };
    scene::GlProgram program;
    std::string error;
    EXPECT_FALSE (scene::buildProgram (program, "t/a.vert", "t/a.frag", "glass", {}, error, { entries, 2 }));
    EXPECT_EQ (program.id, 0u);
    EXPECT_EQ (error.rfind (std::string ("the glass shader did not build ") + dash, 0), 0u) << error;

    // Locations are cached, misses included, and a rebuild starts the cache afresh.
    const scene::ShaderEntry good[] = {
        { "t/a.vert", "a", "a.vert", goodVert },
        { "t/a.frag", "b", "a.frag", goodFrag },
    };
    ASSERT_TRUE (scene::buildProgram (program, "t/a.vert", "t/a.frag", "x", {}, error, { good, 2 })) << error;
    EXPECT_EQ (scene::uniformLocation (program, "uMissing"), -1);
    // The miss itself takes an entry, so asking again leaves the count at 1.
    EXPECT_EQ (program.uniforms.size(), 1u);
    EXPECT_EQ (scene::uniformLocation (program, "uMissing"), -1);
    EXPECT_EQ (program.uniforms.size(), 1u);
    // Rebuilding into the same object must drop the cached entry, since locations belong to the
    // program they were asked of.
    ASSERT_TRUE (scene::buildProgram (program, "t/a.vert", "t/a.frag", "x", {}, error, { good, 2 }));
    EXPECT_TRUE (program.uniforms.empty());
    scene::deleteProgram (program, true);
}

TEST_F (KestrineGlTest, EachPassRendersIntoAReadableFramebuffer)
{
    SceneRun run (160, 90);
    ASSERT_TRUE (run.renderer.build()) << run.renderer.errorText();
    const Pixels output = run.frames (3);
    EXPECT_EQ (run.renderer.outputWidth(), 160);
    EXPECT_EQ (run.renderer.outputHeight(), 90);

    const int sw = run.renderer.sceneWidth(), sh = run.renderer.sceneHeight();
    ASSERT_GT (sw, 2);
    for (const auto fbo : { run.renderer.sceneTarget().framebuffer, run.renderer.historyTarget().framebuffer })
    {
        glBindFramebuffer (GL_FRAMEBUFFER, fbo);
        EXPECT_EQ (glCheckFramebufferStatus (GL_FRAMEBUFFER), static_cast<GLenum> (GL_FRAMEBUFFER_COMPLETE));
        const Pixels p = readPixels (fbo, sw, sh);
        int lit = 0;
        // Any colour above zero counts as lit; alpha is left out, so a black pixel fails even when
        // opaque.
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            lit += (p.rgba[i] + p.rgba[i + 1] + p.rgba[i + 2]) > 0 ? 1 : 0;
        EXPECT_EQ (lit, sw * sh) << "every scene pixel is drawn";
    }
    const Pixels out = readPixels (run.renderer.outputFramebuffer(), 160, 90);
    EXPECT_EQ (out.rgba, output.rgba) << "the output target holds what was copied out";
    EXPECT_EQ (glGetError(), static_cast<GLenum> (GL_NO_ERROR));
    saveForViewing (output, "scene-frame");

    // The frame is timed on the GPU when the driver offers timer queries.
    if (run.renderer.timingAvailable())
    {
        run.frames (6);
        // Timer results arrive some time after their frame. Waiting for the GPU to finish means
        // the next two frames can find earlier results ready.
        glFinish();
        run.frames (2);
        EXPECT_GE (run.renderer.gpuMsAverage, 0.0f);
    }
}

TEST_F (KestrineGlTest, AFixedSceneRendersTheSameFrameTwiceWithTheSkyAndGlassWhereTheyBelong)
{
    constexpr int W = 200, H = 120;
    Pixels first;
    {
        // The inner scope destroys the first run while its context is still current, before the
        // context itself is torn down.
        SceneRun run (W, H);
        ASSERT_TRUE (run.renderer.build()) << run.renderer.errorText();
        first = run.frames (5);
    }
    gl->destroy();
    // A fresh context means the second run can't inherit textures or state from the first, so
    // equal frames come from the scene alone.
    reopen();
    SceneRun second (W, H);
    ASSERT_TRUE (second.renderer.build()) << second.renderer.errorText();
    const Pixels again = second.frames (5);
    EXPECT_EQ (first.rgba, again.rgba) << "a second run of the same scene gives the same frame";
    saveForViewing (again, "reference-frame");

    // Where the window lies and where its horizon is, from the scene's own frame parameters.
    scene::SceneWindow window = second.renderer.sceneWindow;
    // Worked out on a copy of the window with the same size and converge flag as the frames drawn
    // above.
    const auto fp = scene::frameParams (*second.view, window, W, H, 0, 0, false);
    const int x0 = fp.windowX, y0 = fp.windowY, xEnd = fp.windowX + fp.windowW, yEnd = fp.windowY + fp.windowH;
    // There must be rows below and above the window, or the outside check would have less to look
    // at than it claims.
    ASSERT_GT (y0, 0);
    ASSERT_LT (yEnd, H);

    int outsideNotBlack = 0, insideBlackOrOpen = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const auto* c = again.at (x, y);
            const bool inside = x >= x0 && x < xEnd && y >= y0 && y < yEnd;
            if (! inside)
                outsideNotBlack += (c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 255) ? 1 : 0;
            else
                insideBlackOrOpen += (c[0] + c[1] + c[2] == 0 || c[3] != 255) ? 1 : 0; // a NaN would land on black
        }
    EXPECT_EQ (outsideNotBlack, 0) << "the glass covers the window and nothing else";
    EXPECT_EQ (insideBlackOrOpen, 0) << "every window pixel is an opaque colour";

    // The sky shades from the horizon's colour to the zenith's: bluer toward the top.
    const double ndcHorizon = (-fp.forward[1] / fp.up[1] - fp.effectiveShear) / fp.tangents[1];
    // The height above solves for the ray whose direction has no vertical part. Here -1..1 becomes
    // rows of the window: a value of 0 in a window 100 rows high lies 50 rows above y0.
    const int horizonRow = y0 + static_cast<int> ((ndcHorizon + 1) / 2 * fp.windowH);
    // Leaves room for the row three above the horizon to lie below the window's top row, which it
    // is compared with.
    ASSERT_LT (horizonRow + 4, yEnd - 1) << "the horizon lies inside the window";
    // Blue as a share of the three channels summed over a row, so brightness cancels out: a row of
    // (60, 70, 120) gives 120 / 250 = 0.48.
    auto blueShare = [&] (int row) {
        double b = 0, all = 0;
        for (int x = x0; x < xEnd; ++x)
        {
            const auto* c = again.at (x, row);
            b += c[2];
            all += c[0] + c[1] + c[2];
        }
        return b / all;
    };
    EXPECT_GT (blueShare (yEnd - 1), blueShare (horizonRow + 3) + 0.02);
}

TEST_F (KestrineGlTest, AnIncompleteOutputIsNeverDrawnIntoNorReportedAsDrawn)
{
    SceneRun run (8, 8);
    ASSERT_TRUE (run.renderer.build()) << run.renderer.errorText();
    // A known colour, so that any write into the caller's framebuffer by a refused frame shows up
    // in the comparison.
    run.target.fill (0.2f, 0.4f, 0.6f, 1.0f);
    const Pixels before = run.target.read();

    // Nothing at all for an empty size; the caller's framebuffer stays as it was.
    EXPECT_FALSE (run.renderer.renderFrame (0, 8, run.target.framebuffer, 0, 0, false));
    EXPECT_FALSE (run.renderer.renderFrame (8, -1, run.target.framebuffer, 0, 0, false));
    // An empty size is refused quietly, unlike the incomplete buffer below, which leaves a
    // message.
    EXPECT_EQ (run.renderer.errorText(), "");

    GLint largest = 0;
    glGetIntegerv (GL_MAX_RENDERBUFFER_SIZE, &largest);
    ASSERT_GT (largest, 0);
    for (int attempt = 0; attempt < 3; ++attempt) // the same size again must not pass as drawn
    {
        // One pixel wider than the driver's renderbuffer limit: where that is 16384, it asks for
        // 16385 by 1.
        EXPECT_FALSE (run.renderer.renderFrame (largest + 1, 1, run.target.framebuffer, 0, 0, false)) << attempt;
        EXPECT_EQ (run.renderer.errorText(), "the frame buffer is not complete");
        EXPECT_EQ (run.renderer.outputWidth(), 0) << "no frame to read back";
    }
    EXPECT_EQ (run.target.read().rgba, before.rgba);
    // The refused sizes may leave GL errors behind, and glGetError hands back one at a time, so
    // they are drained until none is left.
    while (glGetError() != GL_NO_ERROR)
    {
    }

    // A size that fits draws again.
    EXPECT_TRUE (run.renderer.renderFrame (8, 8, run.target.framebuffer, 0, 0, false));
    EXPECT_EQ (run.renderer.outputWidth(), 8);
    EXPECT_NE (run.target.read().rgba, before.rgba);
}

TEST_F (KestrineGlTest, TheRendererStopsItsLayerWorkerWithOrWithoutAContext)
{
    // Both orders of teardown are tried. The renderer's destructor has to end the thread in
    // either, though with the context gone first it has no GL to call.
    for (const bool contextGoesFirst : { false, true })
    {
        auto view = fixedScene();
        auto renderer = std::make_unique<KestrineGl> (*view);
        // The loader refuses every picture, so the worker runs without any image to deliver.
        renderer->art.picture = [] (const std::string&, KestrineGl::Picture&) { return false; };
        ASSERT_TRUE (renderer->build()) << renderer->errorText();
        EXPECT_TRUE (renderer->layerWorkerRunning());
        if (contextGoesFirst)
            gl->destroy(); // torn down out of order, as a host may
        renderer.reset(); // joins its worker; a joinable thread here would end the process
        if (contextGoesFirst)
            reopen();
    }

    // Released on its context: the worker stops there too.
    auto view = fixedScene();
    KestrineGl renderer (*view);
    renderer.art.picture = [] (const std::string&, KestrineGl::Picture&) { return false; };
    ASSERT_TRUE (renderer.build());
    // The renderer is still alive at the check below, so it is release, not the destructor, that
    // has to stop the thread.
    renderer.release();
    EXPECT_FALSE (renderer.layerWorkerRunning());
}

TEST_F (KestrineGlTest, ResizingKeepsDrawingAndLoadOnlyRendersLeaveTheImageAlone)
{
    SceneRun run (120, 80);
    ASSERT_TRUE (run.renderer.build()) << run.renderer.errorText();
    run.frames (2);
    const int sceneW = run.renderer.sceneWidth();
    Target wider (121, 80);
    run.view->advance (1.0 / 60);
    EXPECT_TRUE (run.renderer.renderFrame (121, 80, wider.framebuffer, 0, 0, false));
    EXPECT_EQ (run.renderer.outputWidth(), 121);
    // One more output column gives one more scene column, so the scene buffers have followed the
    // new size.
    EXPECT_EQ (run.renderer.sceneWidth(), sceneW + 1);
    // Checked after the resized frame: the history must be usable again by then.
    EXPECT_TRUE (run.renderer.sceneWindow.history);

    // The same state drawn with and without extra load gives the same picture.
    SceneRun plain (96, 64), loaded (96, 64);
    ASSERT_TRUE (plain.renderer.build());
    ASSERT_TRUE (loaded.renderer.build());
    // Both runs go through the same steps, so the frames match only if the extra rendering leaves
    // no trace in the picture or in the history carried to the next frame.
    loaded.renderer.loadMultiplier = 3;
    EXPECT_EQ (plain.frames (3).rgba, loaded.frames (3).rgba);
}

TEST_F (KestrineGlTest, ConvergingDrawsAStillFrame)
{
    SceneRun run (96, 64);
    ASSERT_TRUE (run.renderer.build()) << run.renderer.errorText();
    EXPECT_TRUE (run.renderer.renderFrame (96, 64, run.target.framebuffer, 0, 0, true));
    // One converging call on a fresh renderer moves the counter to 16, so a still is built from
    // many scene frames, not one.
    EXPECT_EQ (run.renderer.frameCounter, 16);
    const Pixels still = run.target.read();
    // The view is not advanced between the two calls. The second starts with the first one's
    // history and a higher counter, and neither may show in the result.
    EXPECT_TRUE (run.renderer.renderFrame (96, 64, run.target.framebuffer, 0, 0, true));
    EXPECT_EQ (run.target.read().rgba, still.rgba) << "a still of an unchanged scene repeats";
}
} // namespace
