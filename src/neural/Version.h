#pragma once

#include <memory>
#include <string>

namespace neural
{
struct ModelVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

enum class VersionSupport
{
    Unsupported = 0,
    Partial = 1,
    Full = 2
};

class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    virtual VersionSupport grade(const std::string& version) const = 0;
};

class CoreVersionSupportChecker final : public IVersionSupportChecker
{
public:
    static constexpr const char* kEarliestModelVersion = "0.5.0";
    static constexpr const char* kLatestModelVersion = "0.7.0";

    VersionSupport grade(const std::string& version) const override;
};

ModelVersion parse_model_version(const std::string& version);

// Returns for fully and partially supported versions (the latter with one warning line on
// stderr); throws std::runtime_error for unsupported ones.
void check_model_version(const std::string& version);
} // namespace neural
