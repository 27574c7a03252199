/*
 * Walks a JSON model description and answers two questions without building the model: how far
 * back in time it looks, and whether a given architecture sits inside it. receptiveFieldOf adds up
 * kernel and dilation figures through receptiveFieldAt, and containsArchitecture searches through
 * findArchitecture. Both recurse into submodels and the condition model, stop beyond depth 32 and
 * use forEachNested for model-like values elsewhere. A figure that cannot be read does not end the
 * estimate but sets unknown, which is not reset here, so the caller must start it as false.
 */
#include "modelfiles/ReceptiveField.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace corvanel::neural
{
namespace
{
using nlohmann::json;

constexpr long long kMax = std::numeric_limits<int>::max();

// Capping after each addition keeps the next one in range: the product of two int values plus kMax
// still fits in long long. Negative sums become 0.
long long saturate(long long v) { return std::clamp<long long>(v, 0, kMax); }

// An integer as the estimate reads it; anything else marks the figure unknown.
bool readInt(const json& v, long long& out, bool& unknown)
{
    if (v.is_boolean())
        out = v.get<bool>() ? 1 : 0;
    else if (v.is_number_integer() && !v.is_number_unsigned())
    {
        const int64_t i = v.get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > kMax)
        {
            unknown = true;
            return false;
        }
        out = i;
    }
    else if (v.is_number_unsigned())
    {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(kMax))
        {
            unknown = true;
            return false;
        }
        out = static_cast<long long>(u);
    }
    else if (v.is_number_float())
    {
        const double d = v.get<double>();
        // Written as a negated range test so that NaN is refused too. A value in range is cut
        // towards zero: 2.9 gives 2 and -2.9 gives -2.
        if (!(d >= -2147483648.0 && d <= 2147483647.0))
        {
            unknown = true;
            return false;
        }
        out = static_cast<long long>(std::trunc(d));
    }
    else
    {
        unknown = true;
        return false;
    }
    return true;
}

// Judges by the keys: one of them must hold the expected type, or receptive_field must be present
// with any type. An object with just an architecture key does not count.
bool looksLikeModelConfig(const json& v)
{
    if (!v.is_object())
        return false;
    const auto has = [&](const char* key, json::value_t type) {
        const auto it = v.find(key);
        return it != v.end() && it->type() == type;
    };
    return has("config", json::value_t::object) || has("model", json::value_t::object)
           || has("layers", json::value_t::array) || has("dilations", json::value_t::array)
           || has("submodels", json::value_t::array) || has("condition_dsp", json::value_t::object)
           || v.contains("receptive_field");
}

bool isOneOf(const std::string& key, std::initializer_list<const char*> keys)
{
    for (const char* k : keys)
        if (key == k)
            return true;
    return false;
}

// Calls act on each nested model-like value of the members of `object`, skipping `excluded`
// keys; stops and returns true as soon as act does.
bool actOnMembers(const json& object, std::initializer_list<const char*> excluded,
                  const std::function<bool(const json&)>& act)
{
    if (!object.is_object())
        return false;
    for (auto it = object.begin(); it != object.end(); ++it)
    {
        if (isOneOf(it.key(), excluded))
            continue;
        const json& value = it.value();
        // A config object is followed even without a telltale key. Arrays are searched one level
        // deep, and an object that passes neither test is not entered.
        if (looksLikeModelConfig(value) || (it.key() == "config" && value.is_object()))
        {
            if (act(value))
                return true;
        }
        else if (value.is_array())
        {
            for (const auto& element : value)
                if (looksLikeModelConfig(element) && act(element))
                    return true;
        }
    }
    return false;
}

// Visits nested models in places the callers do not read themselves. The first list leaves out
// keys that receptiveFieldAt or findArchitecture handle directly; layers and submodels are then
// opened just for their remaining members.
bool forEachNested(const json& config, const std::function<bool(const json&)>& act)
{
    if (actOnMembers(config, { "layers", "dilations", "head", "receptive_field", "condition_dsp", "submodels" }, act))
        return true;
    if (config.is_object())
    {
        if (const auto layers = config.find("layers"); layers != config.end() && layers->is_array())
            for (const auto& layer : *layers)
                if (actOnMembers(layer, { "dilations", "kernel_sizes", "kernel_size", "head" }, act))
                    return true;
        if (const auto subs = config.find("submodels"); subs != config.end() && subs->is_array())
            for (const auto& sub : *subs)
                if (actOnMembers(sub, { "model" }, act))
                    return true;
    }
    return false;
}

// Depth-first search that ends at the first match. Names must match exactly, and beyond depth 32
// the answer is false, which bounds the recursion.
bool findArchitecture(const json& value, const std::string& architecture, int depth)
{
    if (depth > 32 || !value.is_object())
        return false;
    if (const auto arch = value.find("architecture");
        arch != value.end() && arch->is_string() && arch->get_ref<const std::string&>() == architecture)
        return true;
    if (const auto config = value.find("config"); config != value.end() && config->is_object()
                                                  && findArchitecture(*config, architecture, depth + 1))
        return true;
    // The condition model is searched only when layers is an array, the same rule by which
    // receptiveFieldAt counts it.
    const auto layers = value.find("layers");
    const auto condition = value.find("condition_dsp");
    if (layers != value.end() && layers->is_array() && condition != value.end() && condition->is_object()
        && findArchitecture(*condition, architecture, depth + 1))
        return true;
    if (const auto subs = value.find("submodels"); subs != value.end() && subs->is_array())
        for (const auto& sub : *subs)
            if (sub.is_object())
                if (const auto model = sub.find("model");
                    model != sub.end() && findArchitecture(*model, architecture, depth + 1))
                    return true;
    return forEachNested(value, [&](const json& nested) { return findArchitecture(nested, architecture, depth + 1); });
}

// Combines the largest submodel figure with the config's own, taken from layers (a),
// receptive_field (b) or dilations (c). The result lies between 0 and kMax. A config that is not
// an object gives 0 and leaves unknown alone; nesting that is too deep gives 0 and sets it.
int receptiveFieldAt(const json& config, bool& unknown, int depth)
{
    if (!config.is_object() || depth > 32)
    {
        if (depth > 32)
            unknown = true;
        return 0;
    }
    long long result = 0;
    // Submodels are treated as alternatives, so the largest counts and they are not added up.
    if (const auto subs = config.find("submodels"); subs != config.end() && subs->is_array())
        for (const auto& sub : *subs)
            if (sub.is_object())
                if (const auto model = sub.find("model"); model != sub.end() && model->is_object())
                    if (const auto c = model->find("config"); c != model->end())
                        result = std::max<long long>(result, receptiveFieldAt(*c, unknown, depth + 1));

    long long a = 0;
    const auto layers = config.find("layers");
    const bool hasLayers = layers != config.end() && layers->is_array();
    if (hasLayers)
    {
        long long total = 0;
        for (const auto& layer : *layers)
        {
            if (!layer.is_object())
                continue;
            if (const auto head = layer.find("head"); head != layer.end() && head->is_object())
                if (const auto k = head->find("kernel_size"); k != head->end())
                {
                    long long kernel = 0;
                    if (readInt(*k, kernel, unknown) && kernel > 1)
                        total = saturate(total + kernel - 1);
                }
            const auto dilations = layer.find("dilations");
            if (dilations == layer.end() || !dilations->is_array())
                continue;
            const auto sizes = layer.find("kernel_sizes");
            const bool perLayer = sizes != layer.end() && sizes->is_array();
            long long single = 0;
            bool haveSingle = false;
            if (!perLayer)
            {
                const auto k = layer.find("kernel_size");
                if (k == layer.end())
                    continue;
                haveSingle = readInt(*k, single, unknown);
                if (!haveSingle)
                    continue;
            }
            for (size_t i = 0; i < dilations->size(); ++i)
            {
                long long kernel = single;
                if (perLayer)
                {
                    // kernel_sizes may be shorter than dilations, and at(i) past its end would
                    // throw.
                    if (i >= sizes->size())
                        break;
                    if (!readInt(sizes->at(i), kernel, unknown))
                        continue;
                }
                long long d = 0;
                if (!readInt(dilations->at(i), d, unknown))
                    continue;
                // Each convolution adds d * (kernel - 1): kernel 3 with dilations 1, 2, 4, 8 adds
                // 2 + 4 + 8 + 16 = 30, so without a head a becomes 31. Negative dilations add
                // nothing.
                total = saturate(total + std::max<long long>(d, 0) * std::max<long long>(kernel - 1, 0));
            }
        }
        if (const auto head = config.find("head"); head != config.end() && head->is_object())
            if (const auto ks = head->find("kernel_sizes"); ks != head->end() && ks->is_array())
                for (const auto& k : *ks)
                {
                    long long kernel = 0;
                    if (readInt(k, kernel, unknown))
                        total = saturate(total + std::max<long long>(kernel - 1, 0));
                }
        a = total == 0 ? 0 : saturate(total + 1);
    }

    long long b = 0;
    if (const auto r = config.find("receptive_field"); r != config.end())
    {
        long long value = 0;
        if (readInt(*r, value, unknown) && value >= 2)
            b = value - 1;
    }
    long long c = 0;
    if (const auto dilations = config.find("dilations"); dilations != config.end() && dilations->is_array())
    {
        long long sum = 0;
        for (const auto& d : *dilations)
        {
            long long value = 0;
            if (readInt(d, value, unknown))
                sum = saturate(sum + value);
        }
        // Each dilation counts once, as for a kernel of size 2: 1, 2, 4, 8 sum to 15, so c is 16.
        c = sum > 0 ? saturate(sum + 1) : 0;
    }
    // The layers win when they give a figure. If b or c gives one as well, the result stands but
    // is marked unknown, because the two descriptions are not reconciled.
    long long v = a > 0 ? a : std::max(b, c);
    if (a > 0 && std::max(b, c) > 0)
        unknown = true;
    // One nested model found elsewhere is enough to make the estimate unknown; returning true ends
    // the walk.
    forEachNested(config, [&](const json&) {
        unknown = true;
        return true;
    });
    // The condition model's figure is added rather than compared, as for stages that follow one
    // another.
    if (hasLayers)
        if (const auto cond = config.find("condition_dsp"); cond != config.end() && cond->is_object())
            if (const auto cc = cond->find("config"); cc != cond->end())
                v = saturate(v + receptiveFieldAt(*cc, unknown, depth + 1));
    return static_cast<int>(std::max(result, v));
}
} // namespace

int receptiveFieldOf(const json& config, bool& unknown) { return receptiveFieldAt(config, unknown, 0); }

bool containsArchitecture(const json& config, const std::string& architecture)
{
    return findArchitecture(config, architecture, 0);
}
} // namespace corvanel::neural
