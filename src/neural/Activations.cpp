/*
 * Holds the activation functions and turns a name or a JSON description into an object that
 * applies one. from_json fills an ActivationConfig, make_activation makes an Activation from it,
 * and apply then rewrites the samples in place, over a flat buffer or a matrix. Kinds without
 * parameters come from one shared table built at start-up, while kinds given parameters get an
 * object of their own. An unknown name throws in from_json, but get_activation answers it with
 * null.
 */
#include "neural/Activations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace neural::activations
{
namespace
{
// x for x > 0, else x * slope; written without a branch so that loops over it vectorise.
inline float leaky(float x, float slope) { return std::max(x, 0.0f) + std::min(x, 0.0f) * slope; }
} // namespace

// Columns that touch are handled as one run, which saves a call per column. With a larger stride
// each column is done alone, so the values between columns stay untouched. PReLU overrides this
// because its slope depends on the row.
void Activation::apply(MatrixRef m) const
{
    if (m.outerStride() == m.rows())
    {
        apply(m.data(), static_cast<long>(m.rows() * m.cols()));
        return;
    }
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        apply(m.col(c).data(), static_cast<long>(m.rows()));
}

// Tanh, Sigmoid and SiLU dominate a WaveNet's cost as scalar library calls; Eigen's vectorised
// forms agree with them to a few units in the last place.
void ActivationTanh::apply(float* data, long count) const
{
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = x.tanh();
}

void ActivationHardTanh::apply(float* data, long count) const
{
    for (long i = 0; i < count; ++i)
        data[i] = std::min(std::max(data[i], -1.0f), 1.0f);
}

void ActivationLeakyHardTanh::apply(float* data, long count) const
{
    // Locals, so the compiler need not assume the output aliases the parameters.
    const float min_val = this->min_val, max_val = this->max_val;
    const float min_slope = this->min_slope, max_slope = this->max_slope;
    // Branch-free so that it vectorises: at most one of the two leak terms is non-zero.
    for (long i = 0; i < count; ++i)
    {
        const float x = data[i];
        const float clamped = std::min(std::max(x, min_val), max_val);
        // With limits -1 and 1 and slopes 0.01, x = -3 gives -1 + (-2) * 0.01 = -1.02, while 0.5
        // passes unchanged. This relies on min_val <= max_val.
        data[i] = clamped + std::min(x - min_val, 0.0f) * min_slope + std::max(x - max_val, 0.0f) * max_slope;
    }
}

// Rational approximation of tanh. The numerator is odd in x and the denominator even, so the sign
// of x is kept, and the denominator is at least 2.4450665, so it cannot be zero. x = 1 gives about
// 0.7618, against 0.7616 for tanh. Large inputs level off near 1.008 rather than 1.
float ActivationFastTanh::fast_tanh(float x)
{
    const float a = std::fabs(x);
    const float x2 = x * x;
    const float numerator = ((0.82122666f * a + 0.89322984f) * x2 + 2.4555075f * a + 2.4555075f) * x;
    const float denominator = std::fabs(x + 0.8146427f * x * a) * (x2 + 2.4450665f) + 2.4450665f;
    return numerator / denominator;
}

void ActivationFastTanh::apply(float* data, long count) const
{
    for (long i = 0; i < count; ++i)
        data[i] = fast_tanh(data[i]);
}

void ActivationReLU::apply(float* data, long count) const
{
    // Written as a select so that NaN gives 0.
    for (long i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

void ActivationLeakyReLU::apply(float* data, long count) const
{
    const float negative_slope = this->negative_slope;
    for (long i = 0; i < count; ++i)
        data[i] = leaky(data[i], negative_slope);
}

ActivationPReLU::ActivationPReLU(std::vector<float> slopes) : negative_slopes(std::move(slopes))
{
    // An empty list would make the modulo in apply divide by zero and leave no first slope to
    // read.
    if (negative_slopes.empty())
        throw std::invalid_argument("PReLU needs at least one negative slope");
}

void ActivationPReLU::apply(float* data, long count) const
{
    const long n = static_cast<long>(negative_slopes.size());
    if (n == 1)
    {
        const float slope = negative_slopes[0];
        for (long i = 0; i < count; ++i)
            data[i] = leaky(data[i], slope);
        return;
    }
    // Takes data as interleaved channels starting at channel 0: with 3 slopes, element 7 uses
    // slope 1. A buffer that starts partway through a frame would get the wrong slopes.
    for (long i = 0; i < count; ++i)
        data[i] = leaky(data[i], negative_slopes[static_cast<size_t>(i % n)]);
}

// Rows are channels with one slope each, whatever the column stride.
void ActivationPReLU::apply(MatrixRef m) const
{
    const long rows = static_cast<long>(m.rows());
    if (negative_slopes.size() == 1 || static_cast<long>(negative_slopes.size()) < rows)
    {
        // One slope for all rows; a mismatched vector is refused at build time, never read
        // out of range here.
        const float slope = negative_slopes[0];
        for (Eigen::Index c = 0; c < m.cols(); ++c)
        {
            float* col = m.col(c).data();
            for (long r = 0; r < rows; ++r)
                col[r] = leaky(col[r], slope);
        }
        return;
    }
    const float* slopes = negative_slopes.data();
    // A local array cannot overlap the matrix, which leaves the compiler free to vectorise the
    // inner loop. Above 64 rows the member vector is read directly, with the same result.
    float local[64];
    if (rows <= 64)
    {
        std::copy(slopes, slopes + rows, local);
        slopes = local;
    }
    for (Eigen::Index c = 0; c < m.cols(); ++c)
    {
        float* col = m.col(c).data();
        for (long r = 0; r < rows; ++r)
            col[r] = leaky(col[r], slopes[r]);
    }
}

// Accepts one shared slope or exactly one per channel. Neither apply reports a mismatch, so it
// shows up only through this check.
void ActivationPReLU::check_channels(int channels) const
{
    if (negative_slopes.size() != 1 && static_cast<int>(negative_slopes.size()) != channels)
        throw std::invalid_argument("PReLU has " + std::to_string(negative_slopes.size())
                                    + " negative slopes but is applied to " + std::to_string(channels)
                                    + " channels");
}

void ActivationSigmoid::apply(float* data, long count) const
{
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = x.logistic();
}

void ActivationSwish::apply(float* data, long count) const
{
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = x * x.logistic();
}

void ActivationHardSwish::apply(float* data, long count) const
{
    // Computes x * clamp(x + 3, 0, 6) / 6: x = 1 gives 4 / 6, about 0.667, inputs of -3 and below
    // give 0, and from 3 upwards x comes back almost exactly.
    for (long i = 0; i < count; ++i)
        data[i] = data[i] * std::min(std::max(data[i] + 3.0f, 0.0f), 6.0f) * 0.16666667f;
}

void ActivationSoftsign::apply(float* data, long count) const
{
    // The divisor is at least 1, so zero needs no special case: 3 gives 0.75.
    for (long i = 0; i < count; ++i)
        data[i] = data[i] / (std::fabs(data[i]) + 1.0f);
}

namespace
{
// The empty deleter leaves ownership with whoever holds the object. Without it the last shared_ptr
// would try to delete a member of Table.
template <typename T>
std::shared_ptr<Activation> make_singleton_ptr(T& object)
{
    return std::shared_ptr<Activation>(&object, [](Activation*) {});
}

// Holds the shared instances and the lookup by name. by_name points at the other members, so a
// Table must stay where it was built: a copy would carry pointers into the first one. Everyone who
// asks for a name gets the same object, so changing it would affect them all.
struct Table
{
    ActivationTanh tanh;
    ActivationHardTanh hard_tanh;
    ActivationLeakyHardTanh leaky_hard_tanh { -1.0f, 1.0f, 0.01f, 0.01f };
    ActivationFastTanh fast_tanh;
    ActivationReLU relu;
    ActivationLeakyReLU leaky_relu { 0.01f };
    ActivationPReLU prelu { 0.01f };
    ActivationSigmoid sigmoid;
    ActivationSwish swish;
    ActivationHardSwish hard_swish;
    ActivationSoftsign softsign;
    std::unordered_map<std::string, std::shared_ptr<Activation>> by_name {
        { "Tanh", make_singleton_ptr(tanh) },
        { "Hardtanh", make_singleton_ptr(hard_tanh) },
        { "Fasttanh", make_singleton_ptr(fast_tanh) },
        { "ReLU", make_singleton_ptr(relu) },
        { "LeakyReLU", make_singleton_ptr(leaky_relu) },
        { "Sigmoid", make_singleton_ptr(sigmoid) },
        { "SiLU", make_singleton_ptr(swish) },
        { "Hardswish", make_singleton_ptr(hard_swish) },
        { "LeakyHardtanh", make_singleton_ptr(leaky_hard_tanh) },
        { "PReLU", make_singleton_ptr(prelu) },
        { "Softsign", make_singleton_ptr(softsign) },
    };
};

// A function-local static is built on the first call, so another static initialiser may call this
// before kStartUpTable is set.
const Table& table()
{
    static const Table instance;
    return instance;
}

// Created before main so that the first model load does not pay for it.
[[maybe_unused]] const Table& kStartUpTable = table();

// Accepts two spellings of the leaky hard tanh. An unknown name throws, so a bad description fails
// while it is read and not later as a null activation.
ActivationType type_of(const std::string& name)
{
    static const std::unordered_map<std::string, ActivationType> names {
        { "Tanh", ActivationType::Tanh },
        { "Hardtanh", ActivationType::Hardtanh },
        { "Fasttanh", ActivationType::Fasttanh },
        { "ReLU", ActivationType::ReLU },
        { "LeakyReLU", ActivationType::LeakyReLU },
        { "PReLU", ActivationType::PReLU },
        { "Sigmoid", ActivationType::Sigmoid },
        { "SiLU", ActivationType::SiLU },
        { "Hardswish", ActivationType::Hardswish },
        { "LeakyHardtanh", ActivationType::LeakyHardtanh },
        { "LeakyHardTanh", ActivationType::LeakyHardtanh },
        { "Softsign", ActivationType::Softsign },
    };
    const auto found = names.find(name);
    if (found == names.end())
        throw std::runtime_error("Unknown activation type: " + name);
    return found->second;
}

// Turns a type back into the key that by_name uses. A new type served from the table needs
// matching entries here, in type_of and in by_name, or get_activation returns null for it.
const char* table_name(ActivationType type)
{
    switch (type)
    {
    case ActivationType::Tanh: return "Tanh";
    case ActivationType::Hardtanh: return "Hardtanh";
    case ActivationType::Fasttanh: return "Fasttanh";
    case ActivationType::ReLU: return "ReLU";
    case ActivationType::LeakyReLU: return "LeakyReLU";
    case ActivationType::PReLU: return "PReLU";
    case ActivationType::Sigmoid: return "Sigmoid";
    case ActivationType::SiLU: return "SiLU";
    case ActivationType::Hardswish: return "Hardswish";
    case ActivationType::LeakyHardtanh: return "LeakyHardtanh";
    case ActivationType::Softsign: return "Softsign";
    }
    return "";
}

// The fallback covers an absent key only; a string or null under the key makes get throw.
float float_of(const nlohmann::json& j, const char* key, float fallback)
{
    return j.contains(key) ? j.at(key).get<float>() : fallback;
}
} // namespace

std::shared_ptr<Activation> get_activation(const std::string& name)
{
    const auto& by_name = table().by_name;
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : found->second;
}

ActivationConfig ActivationConfig::of(ActivationType type)
{
    ActivationConfig config;
    config.type = type;
    return config;
}

ActivationConfig ActivationConfig::from_json(const nlohmann::json& j)
{
    ActivationConfig config;
    if (j.is_string())
    {
        config.type = type_of(j.get<std::string>());
        return config;
    }
    if (!j.is_object())
        throw std::runtime_error("Invalid activation config: expected string or object");
    if (!j.contains("type"))
        throw std::runtime_error("Invalid activation config: object without \"type\"");
    config.type = type_of(j.at("type").get<std::string>());
    switch (*config.type)
    {
    case ActivationType::LeakyReLU:
        config.negative_slope = float_of(j, "negative_slope", 0.01f);
        break;
    case ActivationType::PReLU:
        // A single negative_slope wins if both keys are present. With neither, both stay unset and
        // make_activation uses 0.01.
        if (j.contains("negative_slope"))
            config.negative_slope = j.at("negative_slope").get<float>();
        else if (j.contains("negative_slopes"))
            config.negative_slopes = j.at("negative_slopes").get<std::vector<float>>();
        break;
    case ActivationType::LeakyHardtanh:
        config.min_val = float_of(j, "min_val", -1.0f);
        config.max_val = float_of(j, "max_val", 1.0f);
        config.min_slope = float_of(j, "min_slope", 0.01f);
        config.max_slope = float_of(j, "max_slope", 0.01f);
        break;
    default:
        break;
    }
    return config;
}

// A config without a type gives null, so callers must be ready for it. Parameters left unset get
// their defaults here.
std::shared_ptr<Activation> make_activation(const ActivationConfig& config)
{
    if (!config.type)
        return nullptr;
    switch (*config.type)
    {
    case ActivationType::LeakyReLU:
        // The string form of the JSON leaves the slope unset and gets the shared instance; the
        // object form always sets one and so gets its own.
        if (config.negative_slope)
            return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
        return get_activation("LeakyReLU");
    case ActivationType::PReLU:
        // The list is tested before the single slope, and an empty list throws in the constructor.
        // Each call makes a new object, even for the default slope.
        if (config.negative_slopes)
            return std::make_shared<ActivationPReLU>(*config.negative_slopes);
        return std::make_shared<ActivationPReLU>(config.negative_slope.value_or(0.01f));
    case ActivationType::LeakyHardtanh:
        return std::make_shared<ActivationLeakyHardTanh>(config.min_val.value_or(-1.0f), config.max_val.value_or(1.0f),
                                                         config.min_slope.value_or(0.01f),
                                                         config.max_slope.value_or(0.01f));
    default:
        return get_activation(table_name(*config.type));
    }
}
} // namespace neural::activations
