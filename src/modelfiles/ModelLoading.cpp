#include "modelfiles/ModelLoading.h"

#include "modelfiles/ReceptiveField.h"
#include "neural/Container.h"
#include "neural/Registry.h"
#include "neural/Version.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvanel::neural
{
namespace
{
using nlohmann::json;

const json* member(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isString(const json* v, const char* text) { return v != nullptr && v->is_string() && *v == text; }

bool hasWeightsMember(const json& value)
{
    if (value.is_object())
    {
        if (value.contains("weights"))
            return true;
        for (const auto& item : value)
            if (hasWeightsMember(item))
                return true;
    }
    else if (value.is_array())
        for (const auto& item : value)
            if (hasWeightsMember(item))
                return true;
    return false;
}

bool qualifiesPlain(const json& d)
{
    const json* arch = member(d, "architecture");
    const json* config = member(d, "config");
    return (isString(arch, "WaveNet") || isString(arch, "Linear")) && config != nullptr && config->is_object()
           && !hasWeightsMember(*config);
}

// Containers whose models can be built straight from the decoded arrays.
bool qualifiesDirect(const json& d)
{
    if (qualifiesPlain(d))
        return true;
    if (!isString(member(d, "architecture"), "SlimmableContainer"))
        return false;
    const json* config = member(d, "config");
    const json* subs = config != nullptr ? member(*config, "submodels") : nullptr;
    if (subs == nullptr || !subs->is_array() || subs->empty())
        return false;
    for (const auto& sub : *subs)
    {
        const json* model = member(sub, "model");
        if (model == nullptr || !qualifiesPlain(*model))
            return false;
    }
    return true;
}

ModelLevels levelsOf(const json& d)
{
    ModelLevels levels;
    levels.version = d.at("version").get<std::string>();
    if (const json* rate = member(d, "sample_rate"))
        levels.sampleRate = rate->get<double>();
    const json* metadata = member(d, "metadata");
    if (metadata != nullptr && !metadata->is_null() && metadata->is_object())
    {
        const auto read = [&](const char* key) -> std::optional<double> {
            const json* v = member(*metadata, key);
            if (v == nullptr || v->is_null())
                return std::nullopt;
            return v->get<double>();
        };
        levels.loudness = read("loudness");
        levels.inputLevelDbu = read("input_level_dbu");
        levels.outputLevelDbu = read("output_level_dbu");
    }
    return levels;
}

const std::vector<float>& arrayOf(const json& d, const DodiContents& contents)
{
    const json* weights = member(d, "weights");
    if (weights == nullptr || !weights->is_number_integer() || weights->get<int64_t>() < 0
        || static_cast<uint64_t>(weights->get<int64_t>()) >= contents.arrays.size())
        throw std::runtime_error("Corrupted model file is missing weights.");
    return contents.arrays[static_cast<size_t>(weights->get<int64_t>())];
}

void checkFinite(const std::vector<float>& weights)
{
    for (float w : weights)
        if (!std::isfinite(w))
            throw std::runtime_error("dodi: a weight that is not finite");
}

std::unique_ptr<::neural::DSP> createSingle(const json& d, const DodiContents& contents)
{
    const std::string architecture = d.at("architecture").get<std::string>();
    ::neural::check_model_version(d.at("version").get<std::string>());
    const ModelLevels levels = levelsOf(d);
    const std::vector<float>& weights = arrayOf(d, contents);
    checkFinite(weights);
    ::neural::ModelInfo info { levels.version, levels.sampleRate, levels.loudness, levels.inputLevelDbu,
                               levels.outputLevelDbu };
    auto config = ::neural::make_model_config(architecture, d.at("config"), levels.sampleRate);
    return ::neural::model_from_config(std::move(config), weights, info);
}

void applyLevels(::neural::DSP& model, const ModelLevels& levels)
{
    if (levels.loudness)
        model.set_loudness(*levels.loudness);
    if (levels.inputLevelDbu)
        model.set_input_level(*levels.inputLevelDbu);
    if (levels.outputLevelDbu)
        model.set_output_level(*levels.outputLevelDbu);
}

// FNV-1a over a token stream: each token's bytes, then one step of 0xFF.
class Fnv
{
public:
    void token(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            step(c);
        step(0xFF);
    }
    void value(const json& v)
    {
        if (v.is_object())
        {
            token("{");
            for (auto it = v.begin(); it != v.end(); ++it)
            {
                if (it.key() == "weights" || it.key() == "metadata")
                    continue;
                token(it.key());
                value(it.value());
            }
            token("}");
        }
        else if (v.is_array())
        {
            token("[");
            for (const auto& item : v)
                value(item);
            token("]");
        }
        else if (v.is_number_float())
            token("f");
        else
            token(v.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    uint32_t hash = 2166136261u;

private:
    void step(unsigned char c)
    {
        hash ^= c;
        hash *= 16777619u;
    }
};
} // namespace

int32_t fingerprintOf(const json& description)
{
    Fnv fnv;
    if (description.is_object())
        for (const char* key : { "architecture", "config", "sample_rate" })
            if (const json* v = member(description, key))
            {
                fnv.token(json(key).dump());
                fnv.value(*v);
            }
    const uint32_t hash = fnv.hash == 0 ? 1u : fnv.hash;
    return static_cast<int32_t>(hash);
}

ModelSummary summaryOf(const json& d)
{
    ModelSummary s;
    const json* config = member(d, "config");
    bool unknown = false;
    if (config != nullptr)
    {
        long long v = receptiveFieldOf(*config, unknown);
        if (unknown)
            v += 48000;
        s.receptiveField = static_cast<int32_t>(std::clamp<long long>(v, 0, std::numeric_limits<int32_t>::max()));
    }
    const json empty = json::object();
    const json& searched = config != nullptr ? *config : empty;
    if (isString(member(d, "architecture"), "Linear") || containsArchitecture(searched, "Linear") || unknown)
        s.extraSettle = 2048;
    s.isLstm = isString(member(d, "architecture"), "LSTM") || containsArchitecture(searched, "LSTM");
    s.fingerprint = fingerprintOf(d);
    return s;
}

std::unique_ptr<::neural::DSP> createFromContainer(const DodiContents& contents)
{
    const json& d = contents.description;
    const std::string architecture = d.at("architecture").get<std::string>();
    if (architecture != "SlimmableContainer")
        return createSingle(d, contents);

    ::neural::check_model_version(d.at("version").get<std::string>());
    arrayOf(d, contents);
    const ModelLevels levels = levelsOf(d);
    std::vector<::neural::container::Submodel> submodels;
    for (const auto& sub : d.at("config").at("submodels"))
    {
        ::neural::container::Submodel s;
        s.max_value = sub.at("max_value").get<double>();
        s.model = createSingle(sub.at("model"), contents);
        submodels.push_back(std::move(s));
    }
    auto model = std::make_unique<::neural::container::ContainerModel>(std::move(submodels), levels.sampleRate);
    applyLevels(*model, levels);
    return model;
}

int loadModels(const void* bytes, size_t size, int count, std::unique_ptr<::neural::DSP> models[2],
               ModelSummary& summary)
{
    count = std::clamp(count, 1, 2);
    if (bytes == nullptr && size > 0)
        throw std::invalid_argument("model file: no bytes");
    const char* text = static_cast<const char*>(bytes);
    size_t textSize = size;
    std::vector<char> rebuilt;
    if (isDodi(bytes, size))
    {
        DodiContents contents = readDodi(bytes, size, kMaxContainerWeights);
        if (!contents.ok)
            throw std::runtime_error("dodi: not a capture");
        if (qualifiesDirect(contents.description))
        {
            summary = summaryOf(contents.description);
            const int n = summary.isLstm ? 2 : count;
            for (int i = 0; i < n; ++i)
                models[i] = createFromContainer(contents);
            return n;
        }
        rebuilt = dodiToJson(bytes, size, kMaxRebuiltJsonBytes);
        if (rebuilt.empty())
            throw std::runtime_error("dodi: not a capture");
        text = rebuilt.data();
        textSize = rebuilt.size();
    }

    if (!jsonDepthWithin(text, textSize, kMaxJsonDepth))
        throw std::runtime_error("model file: JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    const json description = json::parse(text, text + textSize, nullptr, true, false);
    summary = summaryOf(description);
    const int n = summary.isLstm ? 2 : count;
    for (int i = 0; i < n; ++i)
        models[i] = ::neural::model_from_json(description);
    return n;
}
} // namespace corvanel::neural
