/*
 * Finds embedded cabinet resources by file name and turns two fixed, ordered name lists into
 * parsed cabinets. A request passes from resourceText through resourceData to one map per kind,
 * whose string views point into the embedded data rather than copying it. buildList fetches each
 * definition's text, has readFamilyCab parse it and takes the title from the same text. Maps and
 * lists are function-local statics, so the first call builds them once, even with several threads,
 * and the references handed out stay valid until exit.
 */
#include "cabir/FactoryCabinets.h"

#include "cabir/CabDocuments.h"

#include "BassCabinetData.h"
#include "GuitarCabinetData.h"

#include <map>

namespace cabir
{
namespace
{

using ResourceSet = std::map<std::string, std::string_view, std::less<>>;

// The two arrays run in parallel: `lookup` wants the resource's identifier from `names`, while the
// set is keyed by the file name at the same index. A null lookup is skipped, and emplace keeps the
// first of two equal file names.
template <typename Lookup>
ResourceSet collect(const char* const* names, const char* const* files, int count, Lookup lookup)
{
    ResourceSet set;
    for (int i = 0; i < count; ++i)
    {
        int size = 0;
        if (const char* data = lookup(names[i], size))
            set.emplace(files[i], std::string_view(data, size_t(size)));
    }
    return set;
}

const ResourceSet& resourceSet(int kind)
{
    if (kind == guitarKind)
    {
        static const ResourceSet guitar = collect(GuitarCabinetData::namedResourceList,
                                                  GuitarCabinetData::originalFilenames,
                                                  GuitarCabinetData::namedResourceListSize,
                                                  GuitarCabinetData::getNamedResource);
        return guitar;
    }
    static const ResourceSet bass = collect(BassCabinetData::namedResourceList, BassCabinetData::originalFilenames,
                                            BassCabinetData::namedResourceListSize,
                                            BassCabinetData::getNamedResource);
    return bass;
}

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// The part of the definition's name after the middle dot, or else after ": ".
std::string shortNameOf(std::string_view text)
{
    // A plain text search, not a TOML parse: the first match in the text counts, so the cabinet's
    // own name must come before any other key ending in `name`.
    static constexpr std::string_view key = "name = \"";
    const auto at = text.find(key);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + key.size();
    const auto end = text.find('"', start);
    const std::string_view value = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                    : end - start);
    // The UTF-8 bytes of the middle dot and a space: "4x12 · Green Mars" gives "Green Mars".
    static constexpr std::string_view dot = "\xC2\xB7 ";
    std::string name;
    if (const auto d = value.find(dot); d != std::string_view::npos)
        name = trimmed(value.substr(d + dot.size()));
    // Also reached when the dot is there but only blanks follow it. With neither separator the
    // result is empty and the title is just its number.
    if (name.empty())
        if (const auto c = value.find(": "); c != std::string_view::npos)
            name = trimmed(value.substr(c + 2));
    return name;
}

std::vector<FactoryCabinet> buildList(int kind)
{
    std::vector<FactoryCabinet> list;
    for (const auto& name : factoryCabinetNames(kind))
    {
        const std::string text = resourceText(kind, name);
        auto cab = readFamilyCab(text);
        if (!cab)
            continue;
        FactoryCabinet entry;
        // Numbers count the cabinets accepted so far, so a definition that fails to parse leaves
        // no gap: if the second fails, the third is titled "2: ...".
        entry.title = std::to_string(list.size() + 1) + ": " + shortNameOf(text);
        entry.cab = std::move(*cab);
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace

std::string_view resourceData(int kind, std::string_view name)
{
    const auto& set = resourceSet(kind);
    // The map's transparent comparator lets a string_view be looked up without building a string.
    const auto it = set.find(name);
    return it == set.end() ? std::string_view() : it->second;
}

std::vector<std::string> resourceNames(int kind)
{
    std::vector<std::string> names;
    for (const auto& [name, data] : resourceSet(kind))
        names.push_back(name);
    return names;
}

std::string resourceText(int kind, std::string_view name)
{
    return std::string(resourceData(kind, std::string(name) + ".toml"));
}

const std::vector<std::string>& factoryCabinetNames(int productKind)
{
    // The order here is the order of the finished list and so decides the title numbers. Each name
    // needs a matching ".toml" resource, or buildList gets an empty text for it.
    static const std::vector<std::string> guitar {
        "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars",
        "top12-04-4x12-moonbow",      "top12-05-4x12-neptunes-arcs",  "top12-06-2x12-red-spot",
        "top12-07-1x12-tiktaalik",    "top12-08-1x10-beagle-2",       "top12-09-4x12-titan-lakes",
        "top12-10-4x12-kuiper-belt",  "top12-11-4x12-quantum-leap",   "top12-12-4x12-superstring",
    };
    static const std::vector<std::string> bass {
        "rock-03-8x10-stack",   "rock-09-6x10-wall",       "rock-08-4x10-crunch", "modern-02-4x10-sheen",
        "metal-14-2x12-torque", "punk-07-2x10-gutter",     "rock-14-1x15-thump",  "modern-18-1x15-extended",
        "punk-17-1x12-squat",   "rock-17-1x12-club",       "punk-19-4x6-box",     "modern-13-4x6-neo",
    };
    return productKind == guitarKind ? guitar : bass;
}

const std::vector<FactoryCabinet>& factoryCabinets(int productKind)
{
    // Each list is built on its own first request.
    if (productKind == guitarKind)
    {
        static const std::vector<FactoryCabinet> guitar = buildList(guitarKind);
        return guitar;
    }
    static const std::vector<FactoryCabinet> bass = buildList(1);
    return bass;
}

} // namespace cabir
