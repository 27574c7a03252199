#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace corvanel::neural
{
// How many past samples a model described by `config` depends on, estimated without building
// it. `unknown` is set when the description holds something the estimate cannot account for.
int receptiveFieldOf(const nlohmann::json& config, bool& unknown);

// Whether a model of this architecture is nested anywhere in `config` (the config itself, its
// condition model, submodels and nested model descriptions), down to a depth of 32.
bool containsArchitecture(const nlohmann::json& config, const std::string& architecture);
} // namespace corvanel::neural
