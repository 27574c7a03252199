/*
 * Finds shader texts in a flat table by path and expands their include lines into one string. The
 * expansion looks up the root text, walks it line by line and recurses into each quoted include
 * through the same lookup, while angle-bracket names come from the caller's list. All levels
 * append to one shared output. The first bad include stops the walk at every level, so the caller
 * gets an empty string and never a half-expanded one.
 */
#include "scene/ShaderLibrary.h"

#include "scene/ShaderSources.h"

namespace scene
{
namespace
{
constexpr int maxIncludeDepth = 8;

bool appendIncludedSource (const ShaderLibrary& library, std::string_view source, int level,
                           const std::vector<VirtualInclude>& virtuals, std::string& out)
{
    std::size_t start = 0;
    while (start < source.size())
    {
        const std::size_t lf = source.find ('\n', start);
        const std::size_t end = lf == std::string_view::npos ? source.size() : lf + 1;
        const std::string_view line = source.substr (start, end - start);
        const std::string_view body = lf == std::string_view::npos ? line : line.substr (0, line.size() - 1);
        start = end;

        if (body.size() < 9 || body.substr (0, 9) != "#include ")
        {
            out.append (line);
            continue;
        }
        // The prefix takes nine characters and the two delimiters two more, so 11 or fewer leaves
        // no name; the test also guards the read of body[9].
        if (body.size() <= 11)
            return false;

        const char open = body[9];
        const std::string_view name = body.substr (10, body.size() - 11);
        if (open == '"')
        {
            // The root text is level 0, so eight nested quoted includes pass and a ninth fails,
            // which also ends a file that includes itself.
            if (body.back() != '"' || level >= maxIncludeDepth)
                return false;
            const std::string_view included = findShaderSource (library, name);
            if (included.data() == nullptr)
                return false;
            if (! appendIncludedSource (library, included, level + 1, virtuals, out))
                return false;
        }
        else if (open == '<')
        {
            if (body.back() != '>')
                return false;
            bool found = false;
            for (const auto& v : virtuals)
                if (v.name == name)
                {
                    // The include line's own line feed is dropped, so a text without a final one
                    // runs into the line that follows.
                    out.append (v.text);
                    found = true;
                    break;
                }
            if (! found)
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}
} // namespace

const ShaderLibrary& builtInShaders()
{
    static const ShaderLibrary library { shadersources::entries, shadersources::entryCount };
    return library;
}

std::string_view findShaderSource (const ShaderLibrary& library, std::string_view path)
{
    const std::size_t slash = path.rfind ('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr (slash + 1);
    for (std::size_t i = 0; i < library.count; ++i)
    {
        const auto& e = library.entries[i];
        // A null text becomes an empty view with non-null data, because callers read null data as
        // not found.
        if (e.path == path && e.fileName == file)
            return e.text.data() != nullptr ? e.text : std::string_view ("", 0);
    }
    return {};
}

std::string expandShaderSource (const ShaderLibrary& library, std::string_view path, const std::vector<VirtualInclude>& virtuals)
{
    const std::string_view source = findShaderSource (library, path);
    if (source.data() == nullptr)
        return {};
    std::string out;
    out.reserve (source.size() * 2);
    if (! appendIncludedSource (library, source, 0, virtuals, out))
        return {};
    return out;
}
} // namespace scene
