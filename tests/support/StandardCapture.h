/*
 * Builds the JSON description of a WaveNet model in memory, so that tests need no capture file.
 * The second array starts as a copy of the first and overrides what differs; both can then be
 * edited before the weights are generated and everything is put together.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace qvtest
{
// The usual capture size: two WaveNet arrays of ten layers (16 then 8 channels, kernel 3,
// dilations 1..512), with smooth, bounded weights. `tweak` may edit each array's config.
inline nlohmann::json standardCaptureDescription (const std::string& activation = "Tanh",
                                                  void (*tweak) (nlohmann::json& array, int index) = nullptr)
{
    using nlohmann::json;
    const json dilations = json::array ({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    json first = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 },
                   { "head_bias", false }, { "kernel_size", 3 }, { "dilations", dilations },
                   { "activation", activation } };
    json second = first;
    second["input_size"] = 16;
    second["channels"] = 8;
    second["head_size"] = 1;
    second["head_bias"] = true;
    if (tweak != nullptr)
    {
        tweak (first, 0);
        tweak (second, 1);
    }
    // Counted from the default sizes, whatever tweak has changed: 10864 for the first array (16 +
    // 10 * 1072 + 128), 2937 for the second (128 + 10 * 280 + 8 + 1) and one more, 13802 in all.
    const int count = 16 + 10 * (16 * 16 * 3 + 16 + 16 + 16 * 16 + 16) + 16 * 8 + 16 * 8
                      + 10 * (8 * 8 * 3 + 8 + 8 + 64 + 8) + 8 + 1 + 1;
    std::vector<float> weights (static_cast<size_t> (count));
    // The values depend on the index alone, so every run gets the same weights, all within 0.2 of
    // zero.
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.2f * std::sin (0.37f * static_cast<float> (i));
    return { { "version", "0.5.4" }, { "architecture", "WaveNet" },
             { "config", { { "layers", { first, second } }, { "head_scale", 0.02 } } },
             { "weights", weights }, { "sample_rate", 48000 } };
}
} // namespace qvtest
