/*
 * Flattens sections that inherit from one another into one key map, and turns the value texts of
 * such a map into numbers, lists and ranges. A request runs through a fresh Resolver, which
 * recurses into parents depth first and lets later writes to the map win. The typed readers work
 * on any map, and all but the plain text reader end in the same number parser, which yields 0 for
 * malformed text.
 */
#include "cabir/CabSection.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace cabir
{
namespace
{

// State of a single request. The chain points at strings owned by the callers' frames, which
// outlive their entries; after a refusal it is left unpopped, so a resolver is not reused.
struct Resolver
{
    const CabSections& sections;
    std::vector<const std::string*> chain; // names being resolved, outermost first
    // Counts calls, not distinct sections: if a inherits b and c, and both inherit d, that is 5
    // visits.
    int visits = 0;
    std::string error;

    bool onChain (const std::string& name) const
    {
        return std::any_of (chain.begin(), chain.end(), [&] (const std::string* n) { return *n == name; });
    }

    std::string chainText (const std::string& last) const
    {
        std::string s;
        for (auto* n : chain)
            s += "'" + *n + "' -> ";
        return s + "'" + last + "'";
    }

    static std::vector<std::string> parentsOf (const KeyMap& keys)
    {
        std::vector<std::string> parents;
        const auto it = keys.find ("inherit");
        if (it == keys.end())
            return parents;

        // The added comma ends the last item too, so the loop needs no tail case: "a, b" becomes
        // "a, b," and yields "a" and "b".
        const std::string list = it->second + ",";
        size_t start = 0;
        for (size_t comma = list.find (','); comma != std::string::npos; comma = list.find (',', start))
        {
            auto item = list.substr (start, comma - start);
            // Must advance before the blank-item skip below, or the loop would find the same comma
            // again.
            start = comma + 1;
            const auto first = item.find_first_not_of (' ');
            if (first == std::string::npos)
                continue;
            const auto last = item.find_last_not_of (' ');
            parents.push_back (item.substr (first, last - first + 1));
        }
        return parents;
    }

    // False once the request is refused; `out` is then meaningless.
    bool resolve (const std::string& name, int depth, KeyMap& out)
    {
        if (++visits > maxInheritVisits)
        {
            // The chain is not empty here: the first call cannot exceed the limit, and the
            // requested name stays on the chain until the request ends.
            error = "cabinet definition: section '" + *chain.front() + "' inherits more than "
                    + std::to_string (maxInheritVisits) + " sections";
            return false;
        }

        chain.push_back (&name);
        for (const auto& section : sections)
        {
            if (section.name != name)
                continue;

            // The requested section is depth 0, so parents are resolved at depths 1 to 8, and a
            // section at depth 8 contributes only its own keys.
            if (depth < maxInheritDepth)
            {
                for (const auto& parent : parentsOf (section.keys))
                {
                    if (onChain (parent))
                    {
                        error = "cabinet definition: inheritance loop " + chainText (parent);
                        return false;
                    }
                    KeyMap inherited;
                    if (! resolve (parent, depth + 1, inherited))
                        return false;
                    // Overwriting gives a later parent precedence; the section's own keys follow
                    // below and beat them all.
                    for (auto& [key, value] : inherited)
                        out[key] = std::move (value);
                }
            }

            for (const auto& [key, value] : section.keys)
                out[key] = value;
        }
        // Only ancestors stay on the chain, so two siblings may share a parent without being taken
        // for a loop.
        chain.pop_back();
        return true;
    }
};

bool isSeparator (char c) { return c == ' ' || c == ',' || c == '/'; }

} // namespace

// A negative depth counts as 0. The diagnostic is written only on refusal, so on success it keeps
// what it held.
KeyMap resolveSection (const CabSections& sections, const std::string& name, int depth, std::string* diagnostic)
{
    Resolver resolver { sections, {}, 0, {} };
    KeyMap result;
    if (resolver.resolve (name, std::max (depth, 0), result))
        return result;

    if (diagnostic != nullptr)
        *diagnostic = resolver.error;
    return {};
}

double leadingNumber (const std::string& s)
{
    const char* p = s.data();
    const char* end = p + s.size();
    // from_chars skips no whitespace and takes no plus sign, so both are handled by hand.
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;

    double sign = 1.0;
    if (p != end && (*p == '+' || *p == '-'))
        sign = *p++ == '-' ? -1.0 : 1.0;
    // from_chars would accept a minus here, and "--5" would read as 5; a second sign gives 0
    // instead.
    if (p == end || *p == '+' || *p == '-')
        return 0.0;

    auto format = std::chars_format::general;
    if (end - p > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        // from_chars expects hex digits without the prefix: "-0x1F" continues at "1F" and gives
        // -31.
        p += 2;
        format = std::chars_format::hex;
        if (p == end || *p == '-')
            return 0.0; // "0x" alone reads as the zero before the x
    }

    double value = 0.0;
    const auto [next, ec] = std::from_chars (p, end, value, format);
    // strtod reads the whole text again, sign included, so the sign is not applied here.
    if (ec == std::errc::result_out_of_range)
        return std::strtod (s.c_str(), nullptr); // saturates to inf or 0 like atof
    if (ec != std::errc())
        return 0.0;
    return sign * value;
}

// Only an absent or empty value gives the fallback; "abc" gives 0.
double number (const KeyMap& map, const std::string& key, double fallback)
{
    const auto it = map.find (key);
    if (it == map.end() || it->second.empty())
        return fallback;
    return leadingNumber (it->second);
}

std::string text (const KeyMap& map, const std::string& key, const std::string& fallback)
{
    const auto it = map.find (key);
    return it == map.end() ? fallback : it->second;
}

// A token that is no number still holds its place as 0, while empty ones vanish: "1,x,3" gives 1,
// 0, 3 but "1,,3" gives 1, 3.
std::vector<double> numberList (const std::string& s)
{
    std::vector<double> values;
    size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && isSeparator (s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && ! isSeparator (s[i]))
            ++i;
        if (i > start)
            values.push_back (leadingNumber (s.substr (start, i - start)));
    }
    return values;
}

std::vector<std::array<double, 2>> pairs (const KeyMap& map, const std::string& key)
{
    std::vector<std::array<double, 2>> out;
    const auto it = map.find (key);
    if (it == map.end())
        return out;
    const auto v = numberList (it->second);
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        out.push_back ({ v[i], v[i + 1] });
    return out;
}

std::vector<std::array<double, 3>> triples (const KeyMap& map, const std::string& key)
{
    std::vector<std::array<double, 3>> out;
    const auto it = map.find (key);
    if (it == map.end() || it->second == "none")
        return out;
    const auto v = numberList (it->second);
    for (size_t i = 0; i + 2 < v.size(); i += 3)
        out.push_back ({ v[i], v[i + 1], v[i + 2] });
    return out;
}

// The ends are not sorted, and a missing one reads as 0: "5..2" gives (5, 2) and "..3" gives (0,
// 3).
std::pair<double, double> range (const KeyMap& map, const std::string& key, double low, double high)
{
    const auto it = map.find (key);
    if (it == map.end())
        return { low, high };
    const auto& v = it->second;
    const auto dots = v.size() >= 2 ? v.find ("..") : std::string::npos;
    if (dots != std::string::npos)
        return { leadingNumber (v.substr (0, dots)), leadingNumber (v.substr (dots + 2)) };
    const double x = leadingNumber (v);
    return { x, x };
}

} // namespace cabir
