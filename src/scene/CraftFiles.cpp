/*
 * Turns the craft files into checked data: a binary mesh is validated in full before anything is
 * copied, while a rig text is read line by line and bad lines are skipped. loadCraftRigs ties it
 * together: for each kind it builds the paths, requires a valid main mesh, parses the rig and
 * moves it into the slot of that kind. The parsers share no changing state, and the kind number is
 * the common key for names, paths and slots. Paths of spinning parts are built separately, from
 * file tokens that must stay in the craft folder.
 */
#include "scene/CraftFiles.h"

#include "scene/SceneMath.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace scene
{
namespace
{
// The position is the kind number and the text is part of the file paths, so a changed order or
// spelling moves a kind to other files.
constexpr std::string_view kindNames[craftKindCount] = { "airship_city", "caravan", "acid_barge", "greenhouse", "jellyfish" };
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Assembled byte by byte, least significant first, so neither the host's byte order nor alignment
// matters: 16, 1, 0, 0 give 272.
std::uint32_t readU32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
           | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

float readF32 (const std::uint8_t* p)
{
    const std::uint32_t b = readU32 (p);
    float f;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy (&f, &b, sizeof f);
    return f;
}

CraftMesh refused (std::string why)
{
    CraftMesh mesh;
    mesh.error = std::move (why);
    return mesh;
}

// The C library's reading of a number with "." as the decimal point whatever the process
// locale: no number reads as 0, trailing characters are ignored.
double readNumber (std::string_view token)
{
    // Created once on first use and kept for the life of the process. If creation fails, the
    // process locale decides the decimal point.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    // A view has no terminating zero; without the copy the C function would read on past the
    // token.
    const std::string text (token);
    if (cLocale == static_cast<locale_t> (nullptr))
        return std::strtod (text.c_str(), nullptr);
    return strtod_l (text.c_str(), nullptr, cLocale);
}

// Tokens of one line: cut at spaces, tabs and carriage returns.
void splitTokens (std::string_view line, std::vector<std::string_view>& tokens)
{
    // The vector is reused from line to line, and its views point into the caller's text, so
    // readers must copy what they keep.
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            tokens.push_back (line.substr (start, i - start));
    }
}

std::int32_t channelOf (double v)
{
    // Written as a negation so that NaN is refused too; converting such values to an integer would
    // be undefined. 2.9 becomes 2.
    if (! (std::fabs (v) < 2147483648.0))
        return RigHard::noMovesChannel;
    return static_cast<std::int32_t> (v); // toward zero
}

void readSpin (const std::vector<std::string_view>& t, CraftRig& rig)
{
    // Expected order: spin, file, three pivot numbers, three axis numbers, rate. A shorter line or
    // a token that leaves the folder drops the whole part.
    if (t.size() < 9 || ! isCraftFolderToken (t[1]))
        return;
    RigSpin spin;
    spin.file = std::string (t[1]);
    for (int k = 0; k < 3; ++k)
    {
        spin.pivot[k] = readNumber (t[2 + k]);
        spin.axis[k] = readNumber (t[5 + k]);
    }
    spin.rate = readNumber (t[8]);
    rig.spins.push_back (std::move (spin));
}

void readHard (const std::vector<std::string_view>& t, CraftRig& rig)
{
    if (t.size() < 2 || (t[1] != "sphere" && t[1] != "capsule"))
        return;
    // A missing number becomes NaN and the shape is kept, whereas a word that is no number reads
    // as 0.
    auto number = [&t] (std::size_t i) { return i < t.size() ? readNumber (t[i]) : nan; };
    RigHard hard;
    hard.capsule = t[1] == "capsule";
    for (int k = 0; k < 3; ++k)
    {
        hard.a[k] = number (2 + static_cast<std::size_t> (k));
        hard.b[k] = hard.capsule ? number (5 + static_cast<std::size_t> (k)) : 0.0;
    }
    // The radius follows the last end point: token 5 after a sphere's centre, token 8 after a
    // capsule's two ends.
    hard.radius = number (hard.capsule ? 8 : 5);
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        if (t[i] != "moves")
            continue;
        // The first "moves" wins: "moves 2 0.4" gives channel 2 and amount 0.4, while a bare
        // "moves" gives noMovesChannel and NaN. Without the word both stay 0.
        hard.movesChannel = i + 1 < t.size() ? channelOf (readNumber (t[i + 1])) : RigHard::noMovesChannel;
        hard.movesAmount = number (i + 2);
        break;
    }
    rig.hards.push_back (hard);
}

void readChannel (const std::vector<std::string_view>& t, CraftRig& rig)
{
    // Token 2 must be present but is not read; key and value pairs start at token 3.
    if (t.size() < 3)
        return;
    const double index = readNumber (t[1]);
    // Also refuses NaN. A fraction is cut, so 7.9 means channel 7, and a word that is no number
    // lands on channel 0.
    if (! (index >= 0 && index < 8))
        return;
    const auto c = static_cast<std::size_t> (index);

    double amp = 0, period = 0, wave = 0, bulge = 0, lift = 0, gulp = 0, radius = 0;
    // An unknown key is skipped together with its value, and a last key without a value is
    // ignored.
    for (std::size_t i = 3; i + 1 < t.size(); i += 2)
    {
        double value = readNumber (t[i + 1]);
        if (std::isnan (value))
            value = 0;
        const std::string_view key = t[i];
        if (key == "amp")
            amp = value;
        else if (key == "period")
            period = value;
        else if (key == "wave")
            wave = value;
        else if (key == "bulge")
            bulge = value;
        else if (key == "lift")
            lift = value;
        else if (key == "gulp")
            gulp = value;
        else if (key == "radius")
            radius = value;
    }
    // Zero stands for absent, unreadable or written as 0; these fallbacks match the CraftRig
    // constructor.
    if (period == 0)
        period = 10;
    if (gulp == 0)
        gulp = 3;
    // Both keys share one place in chanA, and a nonzero bulge wins over lift.
    const double extra = bulge != 0 ? bulge : lift;
    rig.chanA[c] = { static_cast<float> (amp), static_cast<float> (period), static_cast<float> (wave), static_cast<float> (extra) };
    rig.chanB[c] = { static_cast<float> (gulp), static_cast<float> (radius), 0.0f, 0.0f };
}
} // namespace

std::string_view craftKindName (int kind)
{
    return kind >= 0 && kind < craftKindCount ? kindNames[kind] : std::string_view();
}

std::string craftFolder (int kind)
{
    const auto name = craftKindName (kind);
    return name.empty() ? std::string() : std::string (name) + "3d/";
}

// Kind 1 gives "caravan3d/caravan.mesh"; a kind out of range gives an empty path.
std::string craftMeshPath (int kind)
{
    const auto name = craftKindName (kind);
    return name.empty() ? std::string() : craftFolder (kind) + std::string (name) + ".mesh";
}

std::string craftRigPath (int kind)
{
    const auto name = craftKindName (kind);
    return name.empty() ? std::string() : craftFolder (kind) + std::string (name) + ".txt";
}

bool isCraftFolderToken (std::string_view token)
{
    if (token.empty() || token.front() == '/')
        return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative and count as control characters.
    for (const char ch : token)
        if (ch == '\\' || ch == ':' || static_cast<unsigned char> (ch) < 0x20 || ch == 0x7f)
            return false;
    std::size_t start = 0;
    // Whole components are compared, so "a/../b" is refused but "a..b/c" passes. The <= lets the
    // empty piece after a final slash through the loop once.
    while (start <= token.size())
    {
        const std::size_t end = std::min (token.find ('/', start), token.size());
        if (token.substr (start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string craftPartPath (int kind, std::string_view fileToken)
{
    if (craftKindName (kind).empty() || ! isCraftFolderToken (fileToken))
        return {};
    return craftFolder (kind) + std::string (fileToken);
}

// The checks run in a fixed order: header, mark, length, limits, then index values. Each makes the
// next read stay inside the data, and the mesh is filled only after all have passed.
CraftMesh parseCraftMesh (const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < 16)
        return refused ("the mesh file is shorter than its 16-byte header");
    if (std::memcmp (data, "CBMESH1", 7) != 0)
        return refused ("the file is not a craft mesh (no CBMESH1 mark)");
    const std::uint32_t n = readU32 (data + 8);
    const std::uint32_t m = readU32 (data + 12);
    // 64-bit sizes: counts near 2^32 must not wrap into a small total.
    const std::uint64_t needed = 16 + std::uint64_t { CraftMesh::vertexBytes } * n + std::uint64_t { 4 } * m;
    // Three vertices and three indices need 16 + 120 + 12 = 148 bytes. Extra bytes at the end are
    // accepted.
    if (needed > size)
        return refused ("the mesh file is shorter than its " + std::to_string (n) + " vertices and " + std::to_string (m) + " indices");
    if (n > CraftMesh::maxVertices)
        return refused ("the mesh has " + std::to_string (n) + " vertices, more than " + std::to_string (CraftMesh::maxVertices));
    if (m > CraftMesh::maxIndices)
        return refused ("the mesh has " + std::to_string (m) + " indices, more than " + std::to_string (CraftMesh::maxIndices));
    if (m % 3 != 0)
        return refused ("the mesh's index count " + std::to_string (m) + " is not a whole number of triangles");

    const std::uint8_t* indexBytes = data + 16 + CraftMesh::vertexBytes * n;
    for (std::uint32_t i = 0; i < m; ++i)
    {
        const std::uint32_t index = readU32 (indexBytes + 4 * std::size_t { i });
        // Keeps every stored index below vertexCount; a file with indices but no vertices fails
        // here at once.
        if (index >= n)
            return refused ("the mesh's index " + std::to_string (i) + " names vertex " + std::to_string (index) + " of " + std::to_string (n));
    }

    CraftMesh mesh;
    mesh.vertexCount = n;
    mesh.indexCount = m;
    mesh.vertices.assign (data + 16, indexBytes);
    mesh.indices.resize (m);
    for (std::uint32_t i = 0; i < m; ++i)
        mesh.indices[i] = readU32 (indexBytes + 4 * std::size_t { i });
    // The first three floats of a vertex are its position. NaN fails both comparisons and leaves
    // the bounds alone; a mesh without vertices is valid and keeps its inverted starting bounds.
    for (std::uint32_t v = 0; v < n; ++v)
    {
        const std::uint8_t* p = data + 16 + CraftMesh::vertexBytes * v;
        for (int k = 0; k < 3; ++k)
        {
            const float c = readF32 (p + 4 * k);
            if (c < mesh.boundsMin[k])
                mesh.boundsMin[k] = c;
            if (c > mesh.boundsMax[k])
                mesh.boundsMax[k] = c;
        }
    }
    mesh.valid = true;
    return mesh;
}

CraftMesh parseCraftMesh (const std::vector<std::uint8_t>& bytes)
{
    return parseCraftMesh (bytes.data(), bytes.size());
}

// A channel the rig never mentions keeps amplitude 0, period 10 and gulp period 3.
CraftRig::CraftRig()
{
    for (std::size_t c = 0; c < 8; ++c)
    {
        chanA[c] = { 0.0f, 10.0f, 0.0f, 0.0f };
        chanB[c] = { 3.0f, 0.0f, 0.0f, 0.0f };
    }
}

CraftRig parseCraftRig (std::string_view text)
{
    CraftRig rig;
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find ('\n', start);
        // The last line counts even without a line break.
        if (end == std::string_view::npos)
            end = text.size();
        splitTokens (text.substr (start, end - start), tokens);
        start = end + 1;
        if (tokens.empty())
            continue;
        if (tokens[0] == "spin")
            readSpin (tokens, rig);
        else if (tokens[0] == "hard")
            readHard (tokens, rig);
        else if (tokens[0] == "channel")
            readChannel (tokens, rig);
    }
    return rig;
}

// For a capsule with ends (3, 4, 0) and (0, 0, 9) and radius 2 the sums are 7 and 11, so the reach
// is 11. No shapes give 0, and movesAmount is not included.
double craftReach (const std::vector<RigHard>& hards)
{
    double reach = 0;
    for (const auto& h : hards)
    {
        reach = smath::max (reach, smath::hypot (h.a[0], h.a[1], h.a[2]) + h.radius);
        if (h.capsule)
            reach = smath::max (reach, smath::hypot (h.b[0], h.b[1], h.b[2]) + h.radius);
    }
    return reach;
}

void storeCraftRig (CraftSlots& slots, int index, CraftRig& rig)
{
    if (index < 0 || index >= craftKindCount)
        return;
    auto& slot = slots[static_cast<std::size_t> (index)];
    // Must come before the hard shapes are moved out, or the reach would be taken from an emptied
    // list.
    slot.reach = craftReach (rig.hards);
    slot.spins = std::move (rig.spins);
    slot.hards = std::move (rig.hards);
    // A moved-from vector has unspecified contents; clearing makes the caller's rig reliably
    // empty.
    rig.spins.clear();
    rig.hards.clear();
    slot.chanA = rig.chanA;
    slot.chanB = rig.chanB;
    slot.loaded = true;
}

int loadCraftRigs (CraftSlots& slots, const CraftLoaders& loaders)
{
    if (! loaders.bytes || ! loaders.text)
        return 0;
    int count = 0;
    for (int kind = 0; kind < craftKindCount; ++kind)
    {
        // The mesh is parsed only to test it and then discarded. A missing file arrives as empty
        // bytes and is refused; the slot of such a kind is left as it was, not reset.
        if (! parseCraftMesh (loaders.bytes (craftMeshPath (kind))).valid)
            continue; // the kind is absent: never drawn, flies unsteered
        // A missing rig text does not exclude the kind: it parses to no parts, no shapes and
        // default channels, and is stored as loaded.
        auto rig = parseCraftRig (loaders.text (craftRigPath (kind)));
        storeCraftRig (slots, kind, rig);
        ++count;
    }
    return count;
}
} // namespace scene
