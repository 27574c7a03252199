#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The GLSL sources the renderer compiles, kept in the program as constant data (plain text, LF
// line ends), and the expansion of their include lines.
namespace scene
{
struct ShaderEntry
{
    std::string_view path; // e.g. "kestrine/scene.frag"
    std::string_view key;
    std::string_view fileName; // the path's last component
    std::string_view text;
};

struct ShaderLibrary
{
    const ShaderEntry* entries = nullptr;
    std::size_t count = 0;
};

// The renderer's own sources.
const ShaderLibrary& builtInShaders();

// A name the caller supplies for "#include <name>" lines, with the text that replaces them.
struct VirtualInclude
{
    std::string_view name, text;
};

// The entry whose path equals the given one byte for byte and whose recorded file name matches
// the path's last component; an empty view (null data) when there is none.
std::string_view findShaderSource (const ShaderLibrary& library, std::string_view path);
inline std::string_view findShaderSource (std::string_view path) { return findShaderSource (builtInShaders(), path); }

// The source with its include lines replaced; empty when the source is missing or any include
// line is malformed, missing, or nested more than eight files deep.
std::string expandShaderSource (const ShaderLibrary& library, std::string_view path, const std::vector<VirtualInclude>& virtuals);
inline std::string expandShaderSource (std::string_view path, const std::vector<VirtualInclude>& virtuals)
{
    return expandShaderSource (builtInShaders(), path, virtuals);
}
} // namespace scene
