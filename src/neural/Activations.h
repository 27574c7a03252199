#pragma once

#include "neural/Conv.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace neural::activations
{
// Element-wise nonlinearity applied in place. Shared objects are used from many models and
// threads at once, so activations hold only constant parameters.
class Activation
{
public:
    virtual ~Activation() = default;
    virtual void apply(float* data, long count) const = 0;
    // Rows are channels, columns frames; a view of leading rows is walked column by column.
    virtual void apply(MatrixRef matrix) const;
    void apply(Matrix& matrix) const { apply(MatrixRef(matrix)); }
    // Throws when the activation cannot be applied to a signal of this many channels.
    virtual void check_channels(int channels) const {}
};

class ActivationTanh final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

class ActivationHardTanh final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

class ActivationLeakyHardTanh final : public Activation
{
public:
    ActivationLeakyHardTanh(float min_val, float max_val, float min_slope, float max_slope)
        : min_val(min_val), max_val(max_val), min_slope(min_slope), max_slope(max_slope)
    {
    }
    using Activation::apply;
    void apply(float* data, long count) const override;

    const float min_val, max_val, min_slope, max_slope;
};

class ActivationFastTanh final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
    static float fast_tanh(float x);
};

class ActivationReLU final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

class ActivationLeakyReLU final : public Activation
{
public:
    explicit ActivationLeakyReLU(float negative_slope) : negative_slope(negative_slope) {}
    using Activation::apply;
    void apply(float* data, long count) const override;

    const float negative_slope;
};

class ActivationPReLU final : public Activation
{
public:
    explicit ActivationPReLU(float negative_slope) : negative_slopes { negative_slope } {}
    explicit ActivationPReLU(std::vector<float> slopes);
    // Element k uses slope k modulo the number of slopes.
    void apply(float* data, long count) const override;
    // Row r uses slope r; a single slope serves every row.
    void apply(MatrixRef matrix) const override;
    using Activation::apply;
    void check_channels(int channels) const override;

    const std::vector<float> negative_slopes;
};

class ActivationSigmoid final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

class ActivationSwish final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

class ActivationHardSwish final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

class ActivationSoftsign final : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const override;
};

enum class ActivationType
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10
};

// What a configuration says about one activation. An empty configuration (no type) stands
// for "no activation" where a layer has none (for instance a secondary one without gating).
struct ActivationConfig
{
    std::optional<ActivationType> type;
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val, max_val, min_slope, max_slope;

    static ActivationConfig from_json(const nlohmann::json& j);
    static ActivationConfig of(ActivationType type);
};

// The shared object for a name of the start-up table, or null for an unknown name.
std::shared_ptr<Activation> get_activation(const std::string& name);
// Null for an empty configuration.
std::shared_ptr<Activation> make_activation(const ActivationConfig& config);
} // namespace neural::activations
