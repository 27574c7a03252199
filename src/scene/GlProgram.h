#pragma once

#include "scene/ShaderLibrary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One GLSL program of the renderer: compiled from the shader library with the fixed version
// header, with its uniform locations cached by name. GL thread only, with a context current.
namespace scene
{
struct UniformNameHash
{
    using is_transparent = void;
    std::size_t operator() (std::string_view name) const noexcept
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const char c : name)
            h = (h ^ static_cast<unsigned char> (c)) * 0x100000001b3ull;
        return static_cast<std::size_t> (h);
    }
};

struct GlProgram
{
    unsigned id = 0;
    std::unordered_map<std::string, int, UniformNameHash, std::equal_to<>> uniforms;
};

struct AttributeBinding
{
    const char* name;
    unsigned location;
};

inline constexpr std::string_view shaderHeader = "#version 150\n";

// Compiles one stage and attaches it to the program; on failure sets the error text to
// "vertex: " or "fragment: " and GL's log (cut at 2048 bytes).
bool compileStage (unsigned program, unsigned type, const std::string& source, std::string& error);

// Builds the program from two library paths. On failure the program id is 0 and the error
// text reads "the <label> shader did not build — " and the stage's or the link's log.
bool buildProgram (GlProgram& program, std::string_view vertexPath, std::string_view fragmentPath, std::string_view label,
                   const std::vector<AttributeBinding>& bindings, std::string& error,
                   const ShaderLibrary& library = builtInShaders());

// The cached location (-1 is cached too); asks GL on the first lookup of a name.
int uniformLocation (GlProgram& program, std::string_view name);

void deleteProgram (GlProgram& program, bool contextCurrent);
} // namespace scene
