/*
 * Turns shader library sources into linked GL programs and answers uniform lookups for them.
 * buildProgram sends both stages through compileStage, fixes the attribute locations and links,
 * and leaves either a usable id or 0 with an error text. uniformLocation then fills a cache that
 * is right only for that one id, so building and deleting both empty it.
 */
#include "scene/GlProgram.h"

#include <juce_opengl/juce_opengl.h>

namespace scene
{
using namespace juce::gl;

namespace
{
constexpr int logCapacity = 2048;

std::string infoLog (GLuint object, bool isProgram)
{
    GLchar buffer[logCapacity] = {};
    GLsizei length = 0;
    if (isProgram)
        glGetProgramInfoLog (object, logCapacity, &length, buffer);
    else
        glGetShaderInfoLog (object, logCapacity, &length, buffer);
    // GL reports the length without its terminator; the clamp keeps a negative or oversized value
    // from reading outside the buffer.
    return std::string (buffer, static_cast<std::size_t> (std::clamp (length, 0, logCapacity)));
}
} // namespace

bool compileStage (unsigned program, unsigned type, const std::string& source, std::string& error)
{
    const GLuint shader = glCreateShader (type);
    const GLchar* text = source.data();
    const auto length = static_cast<GLint> (source.size());
    glShaderSource (shader, 1, &text, &length);
    glCompileShader (shader);
    GLint ok = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
    {
        // An attached shader is only marked by the delete and lives until the program lets go of
        // it, so its name need not be kept.
        glAttachShader (program, shader);
        glDeleteShader (shader);
        return true;
    }
    error = (type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + infoLog (shader, false);
    glDeleteShader (shader);
    return false;
}

bool buildProgram (GlProgram& program, std::string_view vertexPath, std::string_view fragmentPath, std::string_view label,
                   const std::vector<AttributeBinding>& bindings, std::string& error, const ShaderLibrary& library)
{
    program.uniforms.clear();
    const std::vector<VirtualInclude> virtuals { { "precision", "" } };
    const std::string fragment = std::string (shaderHeader) + expandShaderSource (library, fragmentPath, virtuals);
    const std::string vertex = std::string (shaderHeader) + expandShaderSource (library, vertexPath, virtuals);

    const GLuint id = glCreateProgram();
    // The && stops at a failed vertex stage, so the error holds the log of the first stage that
    // failed.
    bool ok = compileStage (id, GL_VERTEX_SHADER, vertex, error) && compileStage (id, GL_FRAGMENT_SHADER, fragment, error);
    if (ok)
    {
        // Locations take effect at the link and must be set before it. GL ignores names the
        // shaders do not have, so both may ask for location 0.
        glBindAttribLocation (id, 0, "aPos");
        glBindAttribLocation (id, 0, "aZero");
        for (const auto& b : bindings)
            glBindAttribLocation (id, b.location, b.name);
        glLinkProgram (id);
        GLint linked = GL_FALSE;
        glGetProgramiv (id, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
        {
            error = "link: " + infoLog (id, true);
            ok = false;
        }
    }
    if (! ok)
    {
        glDeleteProgram (id);
        program.id = 0;
        error = "the " + std::string (label) + " shader did not build \xe2\x80\x94 " + error;
        return false;
    }
    program.id = id;
    return true;
}

int uniformLocation (GlProgram& program, std::string_view name)
{
    if (const auto found = program.uniforms.find (name); found != program.uniforms.end())
        return found->second;
    std::string key (name);
    // Without a program the answer is -1, and it is cached until the next build or delete clears
    // the map.
    const int location = program.id != 0 ? glGetUniformLocation (program.id, key.c_str()) : -1;
    program.uniforms.emplace (std::move (key), location);
    return location;
}

void deleteProgram (GlProgram& program, bool contextCurrent)
{
    // With no context current the name is only forgotten, as no GL call may be made.
    if (program.id != 0 && contextCurrent)
        glDeleteProgram (program.id);
    program.id = 0;
    program.uniforms.clear();
}
} // namespace scene
