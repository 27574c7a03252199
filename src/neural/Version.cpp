/*
 * Grades a model's version string and refuses a model that no checker supports.
 * check_model_version asks each non-null checker in a shared list for a grade and acts on the best
 * one: it throws, warns on stderr or returns quietly. The core checker tests the shape of the
 * string first, then parses it and compares the numbers with the earliest and latest supported
 * versions.
 */
#include "neural/Version.h"

#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace neural
{
namespace
{
struct Checkers
{
    std::mutex mutex;
    std::vector<std::shared_ptr<IVersionSupportChecker>> list { std::make_shared<CoreVersionSupportChecker>() };
};

// The list is built on the first call, so a caller running during static initialisation in another
// source file still finds it ready.
Checkers& version_checkers()
{
    static Checkers checkers;
    return checkers;
}

int parse_component(const std::string& part, const std::string& whole)
{
    // std::stoi stops at the first character that is not a digit, so "3rc" gives 3; the strict
    // shape test is left to grade. Its exceptions are replaced by ones of the same type that quote
    // the whole version string.
    int value = 0;
    try
    {
        value = std::stoi(part, nullptr, 10);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("Version string out of range: " + whole);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("Invalid version string: " + whole);
    }
    if (value < 0)
        throw std::invalid_argument("Negative version component: " + whole);
    return value;
}
} // namespace

ModelVersion parse_model_version(const std::string& v)
{
    const auto first = v.find('.');
    const auto second = first == std::string::npos ? std::string::npos : v.find('.', first + 1);
    const std::string major = v.substr(0, first);
    // Without a second dot the count is huge and substr clips it to the end: "0.7" gives minor "7"
    // and an empty patch, which parse_component then rejects.
    const std::string minor = first == std::string::npos ? std::string() : v.substr(first + 1, second - first - 1);
    std::string patch = second == std::string::npos ? std::string() : v.substr(second + 1);
    patch = patch.substr(0, patch.find_first_of("\r\n"));

    ModelVersion result;
    result.major = parse_component(major, v);
    result.minor = parse_component(minor, v);
    result.patch = parse_component(patch, v);
    return result;
}

VersionSupport CoreVersionSupportChecker::grade(const std::string& v) const
{
    // regex_match must consume the whole string, so "v0.7.0" and "0.7.0" followed by a newline are
    // unsupported here, although the parser accepts the latter.
    static const std::regex pattern(R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
    if (!std::regex_match(v, pattern))
        return VersionSupport::Unsupported;

    ModelVersion version;
    try
    {
        version = parse_model_version(v);
    }
    catch (const std::exception&)
    {
        return VersionSupport::Unsupported; // digits beyond the int range
    }
    const ModelVersion latest = parse_model_version(kLatestModelVersion);
    const ModelVersion earliest = parse_model_version(kEarliestModelVersion);

    // std::tie holds references, compared field by field from the left; the versions must outlive
    // the comparison, as these locals do.
    const auto key = [](const ModelVersion& m) { return std::tie(m.major, m.minor, m.patch); };
    if (key(version) < key(earliest))
        return VersionSupport::Unsupported;
    // Compared as (major, minor) pairs so that a newer major with a lower minor is not
    // mistaken for an old version, nor an older major with a higher minor for a new one.
    const auto feature = [](const ModelVersion& m) { return std::tie(m.major, m.minor); };
    if (feature(version) > feature(latest))
        return VersionSupport::Unsupported;
    if (feature(version) < feature(latest))
        return VersionSupport::Full;
    // Same major and minor as the latest: with 0.7.0 as latest, 0.7.3 is partial, while 0.6.9 was
    // already full and 0.8.0 already refused.
    return version.patch <= latest.patch ? VersionSupport::Full : VersionSupport::Partial;
}

void check_model_version(const std::string& v)
{
    VersionSupport best = VersionSupport::Unsupported;
    {
        auto& checkers = version_checkers();
        // Held while the checkers grade, so a checker that calls check_model_version itself would
        // deadlock. It is released before the throw or the warning.
        std::lock_guard<std::mutex> lock(checkers.mutex);
        for (const auto& checker : checkers.list)
            if (checker != nullptr)
                best = std::max(best, checker->grade(v));
    }
    if (best == VersionSupport::Unsupported)
        throw std::runtime_error("Model config is an unsupported version " + v + ".");
    if (best == VersionSupport::Partial)
        std::cerr << "Model config is a partially-supported version " << v << ". Continuing with partial support."
                  << std::endl;
}
} // namespace neural
