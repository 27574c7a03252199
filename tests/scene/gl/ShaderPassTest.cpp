/*
 * Feeds small hand-made textures and chosen uniforms to the real shader programs, draws into an
 * offscreen target and compares the pixels read back with values worked out from the inputs. Each
 * test makes its textures and target, builds one program through the fixture, sets uniforms, binds
 * samplers, draws and reads. Building also makes the program current, which must come before any
 * uniform is set. Uniforms stay set between draws, so later steps of a test change only what
 * differs. The fixture keeps the programs until TearDown, while the tests delete their own
 * textures.
 */
#include "GlTestKit.h"

#include "scene/GlProgram.h"

#include <cmath>

// The resolve, glass and cabin programs drawn on their own over small inputs.
namespace
{
using namespace gltest;
using scene::GlProgram;

class ShaderPassTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // checked here before anything is made that needs GL.
        if (IsSkipped() || HasFatalFailure())
            return;
        vertices = std::make_unique<ZeroVertices>();
    }
    // Runs after a skipped SetUp as well, when gl may be null; programs is then empty and vertices
    // null, so nothing is touched.
    void TearDown() override
    {
        for (auto& p : programs)
            scene::deleteProgram (p, gl != nullptr && gl->ok());
        vertices.reset();
    }

    // Builds a program, makes it current and returns a reference into the vector. Another call can
    // reallocate the vector and leave an earlier reference dangling, so a test that needs two
    // programs can't hold both this way. A failed build is reported with EXPECT because ASSERT
    // can't be used in a function that returns a value.
    GlProgram& program (const char* vertex, const char* fragment)
    {
        programs.emplace_back();
        std::string error;
        EXPECT_TRUE (scene::buildProgram (programs.back(), vertex, fragment, "test", {}, error)) << error;
        glUseProgram (programs.back().id);
        return programs.back();
    }

    // The set overloads write to whichever program is current; p only supplies the location.
    // Callers must therefore have p in use, as program() leaves it.
    static void set (GlProgram& p, const char* name, float a) { glUniform1f (scene::uniformLocation (p, name), a); }
    static void set (GlProgram& p, const char* name, float a, float b) { glUniform2f (scene::uniformLocation (p, name), a, b); }
    static void set (GlProgram& p, const char* name, float a, float b, float c)
    {
        glUniform3f (scene::uniformLocation (p, name), a, b, c);
    }
    static void set (GlProgram& p, const char* name, float a, float b, float c, float d)
    {
        glUniform4f (scene::uniformLocation (p, name), a, b, c, d);
    }
    // The sampler uniform takes the plain index u, while glActiveTexture wants GL_TEXTURE0 + u.
    // Unit 0 is made active again at the end so that later texture binds don't land on unit u.
    static void unit (GlProgram& p, const char* name, int u, GLuint texture)
    {
        glUniform1i (scene::uniformLocation (p, name), u);
        glActiveTexture (static_cast<GLenum> (GL_TEXTURE0 + u));
        glBindTexture (GL_TEXTURE_2D, texture);
        glActiveTexture (GL_TEXTURE0);
    }

    // Camera looking along +z, and the same camera as last frame's.
    static void camera (GlProgram& p)
    {
        // Sets only the current camera; the resolve tests give the uPrev values themselves.
        set (p, "uCamR", 1, 0, 0);
        set (p, "uCamU", 0, 1, 0);
        set (p, "uCamF", 0, 0, 1);
        set (p, "uCamP", 0, 0, 0);
        set (p, "uTan", 0.5f, 0.3f);
        set (p, "uShear", 0);
    }

    // Clears nothing: pixels the shape doesn't cover keep what the target held before.
    static void draw (const Target& t, GLenum mode, int count)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, t.framebuffer);
        glViewport (0, 0, t.width, t.height);
        glDrawArrays (mode, 0, count);
    }

    std::unique_ptr<ZeroVertices> vertices;
    std::vector<GlProgram> programs;
};

// A xorshift generator: the same seed gives the same bytes on each run. The seed must not be 0,
// which would stay 0 for ever. Seed 1 becomes 270369 after the first round, and its top byte, 0,
// is the first output.
std::vector<std::uint8_t> pattern (int w, int h, std::uint32_t seed)
{
    std::vector<std::uint8_t> out (static_cast<std::size_t> (w * h * 4));
    for (auto& b : out)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<std::uint8_t> (seed >> 24);
    }
    return out;
}

// Largest difference between two bytes at the same place; b must be at least as long as a. Without
// alpha, indices 3, 7, 11 and so on are skipped. Bytes are widened to int before subtracting, so
// the difference can't wrap.
int maxDifference (const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, bool withAlpha)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (withAlpha || i % 4 != 3)
            worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

TEST_F (ShaderPassTest, ResolveStartsOverWhereItMustAndFollowsTheHistoryElsewhere)
{
    constexpr int n = 8;
    auto cur = pattern (n, n, 1);
    for (std::size_t i = 3; i < cur.size(); i += 4)
        cur[i] = 100; // every pixel a few km away
    // The history keeps random alpha, unlike the constant 100 in cur, so the alpha check below can
    // tell which of the two was written.
    const auto hist = pattern (n, n, 2);
    const GLuint curTex = makeTexture (n, n, cur), histTex = makeTexture (n, n, hist);
    Target out (n, n);
    auto& p = program ("kestrine/full.vert", "kestrine/resolve.frag");
    set (p, "uRes", n, n);
    camera (p);
    set (p, "uPrevR", 1, 0, 0);
    set (p, "uPrevU", 0, 1, 0);
    set (p, "uPrevF", 0, 0, 1);
    set (p, "uPrevP", 0, 0, 0);
    set (p, "uPrevTan", 0.5f, 0.3f);
    set (p, "uPrevShear", 0);
    // Clamping stays off here; with it on, the history would be pulled toward this frame's colours
    // and the alpha 0 check could not expect it back unchanged.
    set (p, "uClamp", 0);
    set (p, "uTaps", 9);
    set (p, "uReactive", 0);
    set (p, "uFrame", 3);
    unit (p, "uCur", 0, curTex);
    unit (p, "uHist", 1, histTex);

    // Alpha 1: this frame whatever the history holds, plus at most half a step of dither.
    set (p, "uAlpha", 1);
    draw (out, GL_TRIANGLES, 3);
    auto got = out.read();
    EXPECT_LE (maxDifference (got.rgba, cur, false), 1);
    for (std::size_t i = 3; i < got.rgba.size(); i += 4)
        EXPECT_EQ (got.rgba[i], 100) << "alpha carries this frame's depth";

    // Alpha 0 with an unmoved camera: every point reprojects onto itself, the history stays.
    set (p, "uAlpha", 0);
    draw (out, GL_TRIANGLES, 3);
    EXPECT_LE (maxDifference (out.read().rgba, hist, false), 1);

    // Last frame's camera looked along +x: nothing seen now was on its screen, all start over.
    set (p, "uPrevR", 0, 0, -1);
    set (p, "uPrevF", 1, 0, 0);
    draw (out, GL_TRIANGLES, 3);
    EXPECT_LE (maxDifference (out.read().rgba, cur, false), 1);
    glDeleteTextures (1, &curTex);
    glDeleteTextures (1, &histTex);
}

TEST_F (ShaderPassTest, ResolveClampsTheHistoryToFiveOrNineTaps)
{
    // A 3 x 3 frame: the middle and its sides at 60, the corners at 180; the history at 250.
    std::vector<std::uint8_t> cur (9 * 4, 60), hist (9 * 4, 250);
    // Indices of the corners in a 3 x 3 image stored row by row. Only the colours change; alpha is
    // set for all pixels below.
    for (const int corner : { 0, 2, 6, 8 })
        for (int c = 0; c < 3; ++c)
            cur[static_cast<std::size_t> (4 * corner + c)] = 180;
    for (std::size_t i = 3; i < cur.size(); i += 4)
        cur[i] = hist[i] = 100;
    const GLuint curTex = makeTexture (3, 3, cur), histTex = makeTexture (3, 3, hist);
    Target out (3, 3);
    auto& p = program ("kestrine/full.vert", "kestrine/resolve.frag");
    set (p, "uRes", 3, 3);
    camera (p);
    set (p, "uPrevR", 1, 0, 0);
    set (p, "uPrevU", 0, 1, 0);
    set (p, "uPrevF", 0, 0, 1);
    set (p, "uPrevTan", 0.5f, 0.3f);
    set (p, "uAlpha", 0);
    set (p, "uClamp", 1);
    set (p, "uReactive", 0);
    unit (p, "uCur", 0, curTex);
    unit (p, "uHist", 1, histTex);
    // With uAlpha 0 the result is the clamped history. Five taps see the middle and its sides, all
    // 60, so 250 comes down to 60; nine taps add the corners and allow up to 180. Only the middle
    // pixel is checked, as it alone has all eight neighbours.
    for (const auto& [taps, expected] : { std::pair { 5.0f, 60 }, std::pair { 9.0f, 180 } })
    {
        set (p, "uTaps", taps);
        draw (out, GL_TRIANGLES, 3);
        const auto got = out.read();
        EXPECT_NEAR (got.at (1, 1)[0], expected, 1) << taps << " taps";
    }
    glDeleteTextures (1, &curTex);
    glDeleteTextures (1, &histTex);
}

TEST_F (ShaderPassTest, GlassWithoutRainOrLightningIsTheUpsampledSceneUnderTheVignette)
{
    std::vector<std::uint8_t> flat (16 * 16 * 4);
    for (std::size_t i = 0; i < flat.size(); i += 4)
    {
        // Three different values, so mixed-up channels would show.
        flat[i] = 100;
        flat[i + 1] = 150;
        flat[i + 2] = 200;
        flat[i + 3] = 255;
    }
    const GLuint scene = makeTexture (16, 16, flat);
    Target out (40, 30);
    auto& p = program ("kestrine/full.vert", "kestrine/glass.frag");
    set (p, "uRes", 40, 30);
    set (p, "uWin", 0, 0, 40, 30);
    set (p, "uSceneScale", 1.0f / 40, 1.0f / 30);
    set (p, "uTexel", 1.0f / 16, 1.0f / 16);
    set (p, "uTime", 3);
    set (p, "uRain", 0);
    set (p, "uSpeed", 0.5f);
    set (p, "uFlicker", 0);
    camera (p);
    set (p, "uPix", 0.01f);
    glUniform4f (scene::uniformLocation (p, "uBoltC[0]"), 0, 0, 5, 0);
    set (p, "uBoltR", 1, 1);
    unit (p, "uScene", 0, scene);

    set (p, "uVignette", 0);
    draw (out, GL_TRIANGLES, 3);
    auto got = out.read();
    // The source is one flat colour, so upsampling must give it back at each pixel whatever its
    // filter weights, provided they sum to one. ASSERT stops at the first bad pixel instead of
    // reporting up to 1200.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const auto* c = got.at (x, y);
            ASSERT_NEAR (c[0], 100, 1);
            ASSERT_NEAR (c[1], 150, 1);
            ASSERT_NEAR (c[2], 200, 1);
            ASSERT_EQ (c[3], 255);
        }

    set (p, "uVignette", 1);
    draw (out, GL_TRIANGLES, 3);
    got = out.read();
    EXPECT_NEAR (got.at (20, 15)[1], 150, 1) << "the middle of the pane is clear";
    // 150 * 0.72 is 108, so 106 to 110 passes.
    EXPECT_NEAR (got.at (0, 0)[1], 150 * 0.72, 2) << "its corner is shaded";

    // Rain leaves its drops on the glass.
    set (p, "uVignette", 0);
    set (p, "uRain", 1);
    draw (out, GL_TRIANGLES, 3);
    got = out.read();
    int touched = 0;
    // The flat scene gives at most 101 in red within the tolerance above, so anything brighter
    // comes from the rain.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            touched += got.at (x, y)[0] > 101 ? 1 : 0;
    EXPECT_GT (touched, 0);
    glDeleteTextures (1, &scene);
}

TEST_F (ShaderPassTest, GlassShowsALightningChannelUnlessNearerCloudHidesIt)
{
    // A straight channel 5 km ahead, from 1 km below to 1 km above the eye.
    std::vector<float> bolt (32 * 4, 0.0f);
    // Heights run evenly from -1 at point 0 to +1 at point 31, all at x 0 and z 5, with the eye at
    // the origin.
    for (int i = 0; i < 32; ++i)
    {
        bolt[static_cast<std::size_t> (4 * i + 1)] = -1.0f + 2.0f * static_cast<float> (i) / 31;
        bolt[static_cast<std::size_t> (4 * i + 2)] = 5.0f;
        bolt[static_cast<std::size_t> (4 * i + 3)] = i == 0 ? 0.0f : 1.0f;
    }
    const std::vector<float> none (32 * 4, 0.0f);
    Target out (40, 30);
    auto& p = program ("kestrine/full.vert", "kestrine/glass.frag");
    set (p, "uRes", 40, 30);
    set (p, "uWin", 0, 0, 40, 30);
    set (p, "uSceneScale", 1.0f / 40, 1.0f / 30);
    set (p, "uTexel", 1.0f / 16, 1.0f / 16);
    set (p, "uRain", 0);
    set (p, "uVignette", 0);
    set (p, "uFlicker", 0);
    camera (p);
    set (p, "uPix", 0.01f);
    glUniform4fv (scene::uniformLocation (p, "uBoltA[0]"), 32, bolt.data());
    glUniform4fv (scene::uniformLocation (p, "uBoltB[0]"), 32, none.data());
    const float centres[8] = { 0, 0, 5, 1, 0, 0, 0, 0 };
    glUniform4fv (scene::uniformLocation (p, "uBoltC[0]"), 2, centres);
    // The first radius, 1.2, covers the 1 km the channel reaches above and below its centre; the
    // second channel is all zeros.
    set (p, "uBoltR", 1.2f, 0);

    // By the distance coding in SkyCraftGlTest.cpp, log2 (1 + km) / log2 (27) * 255, the channel's
    // 5 km is about 139. Byte 255 is 26 km, behind it; byte 54 is about 1 km, in front of it.
    for (const auto& [depthByte, visible] : { std::pair { 255, true }, std::pair { 54, false } })
    {
        std::vector<std::uint8_t> flat (16 * 16 * 4, 40);
        for (std::size_t i = 3; i < flat.size(); i += 4)
            flat[i] = static_cast<std::uint8_t> (depthByte); // 26 km of clear air, or cloud 1 km away
        const GLuint scene = makeTexture (16, 16, flat);
        unit (p, "uScene", 0, scene);
        draw (out, GL_TRIANGLES, 3);
        const auto got = out.read();
        // Column 20 looks almost straight ahead, about 60 m off the channel at 5 km. Column 2
        // looks about 2.2 km to the side there, well beyond the channel's radius.
        const int middle = got.at (20, 15)[2], side = got.at (2, 15)[2];
        if (visible)
        {
            EXPECT_GT (middle, 40 + 40) << "the channel lights the middle column";
            EXPECT_NEAR (side, 40, 2) << "and not the pane's side";
        }
        else
        {
            EXPECT_NEAR (middle, 40, 1) << "cloud nearer than the channel hides it";
        }
        saveForViewing (got, visible ? "glass-bolt" : "glass-bolt-hidden");
        glDeleteTextures (1, &scene);
    }
}

TEST_F (ShaderPassTest, CabinDrumsShowTheirCellAndFlatLayersFadeOut)
{
    // A drum strip of 8 cells, 8 rows each, top to bottom; cell k is red 30 k.
    std::vector<std::uint8_t> strip (4 * 64 * 4);
    for (int row = 0; row < 64; ++row)
        for (int x = 0; x < 4; ++x)
        {
            auto* px = &strip[static_cast<std::size_t> (4 * (row * 4 + x))];
            // Row 17, for example, lies in cell 2 and gets red 60. Green is the same in all cells,
            // so differences in green come from shading alone.
            px[0] = static_cast<std::uint8_t> (30 * (row / 8));
            px[1] = 10;
            px[2] = 10;
            px[3] = 255;
        }
    const GLuint drum = makeTexture (4, 64, strip, true);
    Target out (32, 32);
    out.fill (0, 0, 0, 0);
    auto& p = program ("kestrine/cabin.vert", "kestrine/cabin.frag");
    set (p, "uStage", 32, 32);
    set (p, "uRect", 16, 16, 16, 16);
    set (p, "uRot", 1, 0);
    set (p, "uMix", 0, 0);
    set (p, "uStorm", 0.84f, 0.93f, 1.1f, 0.55f);
    set (p, "uStormLift", 0.3f, 0.45f);
    set (p, "uFlashLift", 0.85f, 0.92f, 1.0f, 0.16f);
    set (p, "uOff", 0);
    unit (p, "uClean", 0, drum);

    set (p, "uDrum", 2, 8, 1, 1.2732395f);
    draw (out, GL_TRIANGLE_STRIP, 4);
    auto got = out.read();
    EXPECT_NEAR (got.at (16, 16)[0], 60, 2) << "cell 2 sits in the middle of the opening";
    EXPECT_EQ (got.at (16, 16)[3], 255);
    // Compares green, which the neighbouring cells share, so a change of cell can't pass for
    // shading. The + 1 lets the edge be equal but not brighter.
    EXPECT_LT (got.at (16, 31)[1], got.at (16, 16)[1] + 1) << "rows darken toward the drum's edges";

    set (p, "uDrum", 0, 0, 0, 0);
    set (p, "uOff", 1);
    // Wipes the drum just drawn, since draw() doesn't clear and the next check wants a wholly
    // empty target.
    out.fill (0, 0, 0, 0);
    // p has to be current for the draw and for the uOff set after it, whatever fill used.
    glUseProgram (p.id);
    draw (out, GL_TRIANGLE_STRIP, 4);
    got = out.read();
    EXPECT_EQ (maxDifference (got.rgba, std::vector<std::uint8_t> (got.rgba.size(), 0), true), 0) << "fully transparent";

    // No fill is needed first: the check above found the target fully transparent, so an alpha of
    // 255 can only come from this draw.
    set (p, "uOff", 0);
    draw (out, GL_TRIANGLE_STRIP, 4);
    got = out.read();
    EXPECT_EQ (got.at (16, 16)[3], 255) << "a flat layer with nothing left out is drawn";
    glDeleteTextures (1, &drum);
}
} // namespace
