/*
 * Keeps a fixed table of small SVG drawings keyed by short text ids and hands them out as C
 * strings. The table is built on first use and is only read afterwards. A separate text filter
 * turns SVG markup into a fully opaque, black version; it doesn't touch the table, so it works on
 * any SVG string passed to it. Most drawings in the table fill some shapes at 0.4 or 0.45 opacity,
 * and the filter raises those values to 1.
 */
#include "cabir/CabPicker.h"

#include <map>

namespace cabir
{
namespace
{

// The pieces are joined by the compiler as adjacent string literals, so `body` must itself be a
// literal. Every drawing shares the 36 by 96 view box, which keeps the icons at one scale.
#define QV_MIC_SVG(body)                                                                                          \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 36 96\" fill=\"none\" stroke=\"#000000\" "        \
    "stroke-width=\"1.4\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" body "</svg>"

// Side views, capsule at the top, cable end at the bottom.
const std::map<std::string, const char*>& icons()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together. The values point at string literals, so they stay valid for the whole run.
    static const std::map<std::string, const char*> table {
        { "sm57", QV_MIC_SVG("<path d=\"M12 6 h12 l2 22 h-16 z\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                             "<path d=\"M13 12 h10 M12.5 18 h11 M12 24 h12\"/>"
                             "<path d=\"M11 28 h14 l-2 50 h-10 z\"/>"
                             "<rect x=\"14\" y=\"78\" width=\"8\" height=\"12\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "md421", QV_MIC_SVG("<rect x=\"7\" y=\"6\" width=\"22\" height=\"34\" rx=\"4\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                              "<path d=\"M11 10 v26 M15 10 v26 M18 10 v26 M21 10 v26 M25 10 v26\"/>"
                              "<path d=\"M10 40 h16 l-3 38 h-10 z\"/>"
                              "<rect x=\"14\" y=\"78\" width=\"8\" height=\"12\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "re20", QV_MIC_SVG("<rect x=\"9\" y=\"4\" width=\"18\" height=\"40\" rx=\"6\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                             "<path d=\"M9 14 h18 M9 34 h18\"/>"
                             "<rect x=\"10\" y=\"44\" width=\"16\" height=\"38\" rx=\"2\"/>"
                             "<rect x=\"14\" y=\"82\" width=\"8\" height=\"10\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "d112", QV_MIC_SVG("<ellipse cx=\"18\" cy=\"26\" rx=\"14\" ry=\"20\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                             "<path d=\"M8 18 q10 -6 20 0 M6 28 q12 -6 24 0 M8 38 q10 -6 20 0\"/>"
                             "<path d=\"M12 46 h12 l-2 32 h-8 z\"/>"
                             "<rect x=\"14\" y=\"78\" width=\"8\" height=\"12\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "u87", QV_MIC_SVG("<path d=\"M8 30 v-14 a10 10 0 0 1 20 0 v14 z\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                            "<path d=\"M8 22 h20\"/>"
                            "<rect x=\"9\" y=\"30\" width=\"18\" height=\"52\" rx=\"3\"/>"
                            "<circle cx=\"18\" cy=\"40\" r=\"2\" fill=\"#000000\" fill-opacity=\"0.45\"/>"
                            "<rect x=\"14\" y=\"82\" width=\"8\" height=\"10\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "u47", QV_MIC_SVG("<path d=\"M6 36 v-18 a12 12 0 0 1 24 0 v18 z\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                            "<path d=\"M6 26 h24 M6 31 h24\"/>"
                            "<path d=\"M7 36 h22 l-3 46 h-16 z\"/>"
                            "<rect x=\"14\" y=\"82\" width=\"8\" height=\"10\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "ribbon", QV_MIC_SVG("<rect x=\"6\" y=\"8\" width=\"24\" height=\"44\" rx=\"8\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                               "<path d=\"M18 12 v36 M12 14 v32 M24 14 v32\"/>"
                               "<path d=\"M6 30 h-3 M30 30 h3\"/>"
                               "<path d=\"M14 52 h8 l-1 30 h-6 z\"/>"
                               "<rect x=\"14\" y=\"82\" width=\"8\" height=\"10\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
        { "e906", QV_MIC_SVG("<path d=\"M6 8 h24 v30 q-12 8 -24 0 z\" fill=\"#000000\" fill-opacity=\"0.4\"/>"
                             "<path d=\"M9 14 h18 M9 20 h18 M9 26 h18\"/>"
                             "<path d=\"M12 42 h12 l-2 36 h-8 z\"/>"
                             "<rect x=\"14\" y=\"78\" width=\"8\" height=\"12\" rx=\"1.5\" fill=\"#000000\" fill-opacity=\"0.45\"/>") },
    };
    return table;
}

#undef QV_MIC_SVG

} // namespace

// The lookup is exact and case-sensitive. An unknown id gives null, which the caller has to check
// before making a std::string from it.
const char* micIconSvg(const std::string& id)
{
    const auto it = icons().find(id);
    return it != icons().end() ? it->second : nullptr;
}

std::string solidIconSvg(const std::string& svg)
{
    // One pass: copy the text, writing "1" for each opacity value and black for white.
    std::string out;
    out.reserve(svg.size());
    size_t i = 0;
    while (i < svg.size())
    {
        // `compare` shortens its range at the end of the text, so no length check is needed here.
        // The match is literal: "#FFFFFF" or "#fff" is copied unchanged.
        if (svg.compare(i, 7, "#ffffff") == 0)
        {
            out += "#000000";
            i += 7;
            continue;
        }
        const bool opacity = svg.compare(i, 12, "fill-opacity") == 0 || svg.compare(i, 14, "stroke-opacity") == 0;
        if (opacity)
        {
            // One of the two names has already matched, so the first letter is enough to tell
            // their lengths apart.
            const size_t name = svg[i] == 'f' ? 12 : 14;
            size_t p = i + name;
            while (p < svg.size() && svg[p] == ' ')
                ++p;
            // Only the attribute form with "=" is rewritten. For a style entry such as
            // fill-opacity:0.4 this gives npos, and the text is then copied as it stands.
            const size_t open = p < svg.size() && svg[p] == '=' ? svg.find('"', p) : std::string::npos;
            const size_t close = open == std::string::npos ? open : svg.find('"', open + 1);
            if (close != std::string::npos)
            {
                // For fill-opacity="0.4" this copies the 14 characters up to and including the
                // opening quote, adds 1 and a closing quote, then moves 18 characters on, past the
                // old value.
                out.append(svg, i, open + 1 - i);
                out += "1\"";
                i = close + 1;
                continue;
            }
        }
        // Anything not rewritten advances by one character, so the loop ends even when a name
        // matched but its value could not be found.
        out += svg[i++];
    }
    return out;
}

} // namespace cabir
