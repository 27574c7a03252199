#pragma once

#include "modelfiles/Dodi.h"
#include "neural/DSP.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvanel::neural
{
// What the model stage needs to know of a loaded model file.
struct ModelSummary
{
    int32_t receptiveField = 0;
    int32_t extraSettle = 0;
    bool isLstm = false;
    int32_t fingerprint = 1;
};

// Level metadata of a container model description.
struct ModelLevels
{
    std::string version;
    double sampleRate = -1.0;
    std::optional<double> loudness;
    std::optional<double> inputLevelDbu;
    std::optional<double> outputLevelDbu;
};

constexpr uint64_t kMaxContainerWeights = 16777216;
constexpr uint64_t kMaxRebuiltJsonBytes = 67108864;

// Builds `count` (1 or 2) models from the bytes of a model file, JSON text or container, into
// models[0..]; an LSTM always gives two. Returns the number created; throws on failure, leaving
// the slots not yet reached as they were.
int loadModels(const void* bytes, size_t size, int count, std::unique_ptr<::neural::DSP> models[2],
               ModelSummary& summary);

int32_t fingerprintOf(const nlohmann::json& description);
ModelSummary summaryOf(const nlohmann::json& description);
std::unique_ptr<::neural::DSP> createFromContainer(const DodiContents& contents);
} // namespace corvanel::neural
