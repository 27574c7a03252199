#pragma once

// GL helpers for the renderer tests: a context of our own, small targets and textures, and
// read-back. GL thread = the test's thread.
#include "HeadlessGl.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gltest
{
using namespace juce::gl;

class GlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gl = std::make_unique<qvtest::HeadlessGl>();
        // Without a display there is nothing to test on; with one, a context must come up.
        if (! gl->ok() && std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE (gl->ok()) << "no GL context: " << gl->failure();
        juce::gl::loadFunctions();
    }

    void reopen()
    {
        gl = std::make_unique<qvtest::HeadlessGl>();
        ASSERT_TRUE (gl->ok()) << gl->failure();
        juce::gl::loadFunctions();
    }

    std::unique_ptr<qvtest::HeadlessGl> gl;
};

// RGBA8 pixels as GL gives them: bottom row first.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at (int x, int yFromBottom) const
    {
        return &rgba[static_cast<std::size_t> (4 * (yFromBottom * width + x))];
    }
};

inline Pixels readPixels (unsigned framebuffer, int w, int h)
{
    Pixels p { w, h, std::vector<std::uint8_t> (static_cast<std::size_t> (w * h * 4)) };
    glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
    return p;
}

// Saves a frame for a person to look at when QV_SCENE_FRAMES names a folder.
inline void saveForViewing (const Pixels& p, const std::string& name)
{
    const char* dir = std::getenv ("QV_SCENE_FRAMES");
    if (dir == nullptr || p.width <= 0)
        return;
    juce::Image image (juce::Image::ARGB, p.width, p.height, true);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const auto* c = p.at (x, p.height - 1 - y);
            image.setPixelAt (x, y, juce::Colour (c[0], c[1], c[2], c[3]));
        }
    juce::File file = juce::File (dir).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// A framebuffer with one RGBA8 colour texture.
struct Target
{
    GLuint framebuffer = 0, texture = 0;
    int width = 0, height = 0;

    Target (int w, int h) : width (w), height (h)
    {
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (1, &framebuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    ~Target()
    {
        if (juce::OpenGLHelpers::isContextActive())
        {
            glDeleteFramebuffers (1, &framebuffer);
            glDeleteTextures (1, &texture);
        }
    }
    void fill (float r, float g, float b, float a)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glDisable (GL_SCISSOR_TEST);
        glClearColor (r, g, b, a);
        glClear (GL_COLOR_BUFFER_BIT);
    }
    Pixels read() const { return readPixels (framebuffer, width, height); }
};

// A linear-filtered RGBA8 texture from rows given top row first (as pictures are), clamped or
// repeating vertically.
inline GLuint makeTexture (int w, int h, const std::vector<std::uint8_t>& rgba, bool repeatVertically = false)
{
    GLuint id = 0;
    glGenTextures (1, &id);
    glBindTexture (GL_TEXTURE_2D, id);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatVertically ? static_cast<GLint> (GL_REPEAT) : static_cast<GLint> (GL_CLAMP_TO_EDGE));
    glBindTexture (GL_TEXTURE_2D, 0);
    return id;
}

// The vertex array the full-screen and quad draws need in a core profile.
struct ZeroVertices
{
    GLuint array = 0, buffer = 0;
    ZeroVertices()
    {
        glGenVertexArrays (1, &array);
        glBindVertexArray (array);
        glGenBuffers (1, &buffer);
        glBindBuffer (GL_ARRAY_BUFFER, buffer);
        const float zeros[4] = {};
        glBufferData (GL_ARRAY_BUFFER, sizeof zeros, zeros, GL_STATIC_DRAW);
        glEnableVertexAttribArray (0);
        glVertexAttribPointer (0, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    ~ZeroVertices()
    {
        glBindVertexArray (0);
        glDeleteBuffers (1, &buffer);
        glDeleteVertexArrays (1, &array);
    }
};
} // namespace gltest
