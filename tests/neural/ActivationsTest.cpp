/*
 * Checks the activation functions at three levels: single values through objects looked up by
 * name, whole arrays through the vector kernels, and matrices through objects made from JSON
 * settings. Expected values come from formulas written out here or from the C library, so they do
 * not depend on the code under test. A JSON value first becomes an ActivationConfig and then,
 * through make_activation, an object; get_activation goes straight from a name to an object.
 */
#include "neural/Activations.h"
#include "neural/VectorMath.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace neural::activations;
using nlohmann::json;

namespace
{
// Sends one value through the pointer form of apply, which works in place; x is a copy, so the
// caller's value stays.
float run(const Activation& a, float x)
{
    a.apply(&x, 1);
    return x;
}

float reference_fast_tanh(float x)
{
    const float a = std::fabs(x);
    const float x2 = x * x;
    return ((0.82122666f * a + 0.89322984f) * x2 + 2.4555075f * a + 2.4555075f) * x
           / (std::fabs(x + 0.8146427f * x * a) * (x2 + 2.4450665f) + 2.4450665f);
}
} // namespace

TEST(Activations, NamedObjectsComputeTheirFormulas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The defaults show in the numbers: LeakyReLU maps -2 to -2 * 0.01 = -0.02, LeakyHardtanh maps
    // 3 to 1 + (3 - 1) * 0.01 = 1.02, and Softsign maps -3 to -3 / (1 + 3) = -0.75. ReLU has to
    // turn NaN into 0, which depends on how its comparison is written.
    const struct
    {
        const char* name;
        float x, expected;
    } cases[] = {
        { "Tanh", 0.5f, std::tanh(0.5f) },
        { "Hardtanh", 1.5f, 1.0f },
        { "Hardtanh", -3.0f, -1.0f },
        { "Hardtanh", 0.25f, 0.25f },
        { "Fasttanh", 0.0f, 0.0f },
        { "Fasttanh", 0.7f, reference_fast_tanh(0.7f) },
        { "Fasttanh", -2.5f, reference_fast_tanh(-2.5f) },
        { "ReLU", -1.0f, 0.0f },
        { "ReLU", 2.0f, 2.0f },
        { "ReLU", nan, 0.0f },
        { "LeakyReLU", -2.0f, -0.02f },
        { "PReLU", -1.0f, -0.01f },
        { "Sigmoid", 0.0f, 0.5f },
        { "SiLU", 1.0f, 1.0f / (1.0f + std::exp(-1.0f)) },
        { "Hardswish", 1.0f, 1.0f * 4.0f * 0.16666667f },
        { "Hardswish", -4.0f, 0.0f },
        { "Hardswish", 4.0f, 4.0f },
        { "LeakyHardtanh", 3.0f, 1.0f + 2.0f * 0.01f },
        { "LeakyHardtanh", -3.0f, -1.0f - 2.0f * 0.01f },
        { "Softsign", -3.0f, -0.75f },
    };
    for (const auto& c : cases)
    {
        const auto a = get_activation(c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_FLOAT_EQ(run(*a, c.x), c.expected) << c.name << "(" << c.x << ")";
    }
    // An unknown name gives null here, while from_json throws for the same name.
    EXPECT_EQ(get_activation("Swish"), nullptr);
    // A tiny negative input must stay negative and keep its size: -0.001 gives about -0.001004.
    EXPECT_GT(run(*get_activation("Fasttanh"), -0.001f), -0.0011f);
    EXPECT_LT(run(*get_activation("Fasttanh"), -0.001f), 0.0f);
}

// The vector kernels against the C library over the range models use and beyond (saturation,
// tiny values, odd tails), in units of the result's last place with an absolute floor.
TEST(Activations, VectorKernelsFollowTheLibraryFunctions)
{
    std::vector<float> xs;
    for (float x = -30.0f; x <= 30.0f; x += 0.00731f)
        xs.push_back(x);
    for (float x : { 0.0f, -0.0f, 1e-30f, -1e-20f, 1e-6f, 0.625f, -0.625f, 0.62499f, 88.0f, -87.0f, 200.0f, -200.0f })
        xs.push_back(x);
    // The lambdas capture nothing, so they convert to plain function pointers. References compute
    // in double, which keeps their own rounding far below the float error being measured.
    const struct
    {
        const char* name;
        void (*kernel)(float*, long);
        double (*reference)(double);
        double floor;
    } kernels[] = {
        { "tanh", neural::vmath::tanh, [](double x) { return std::tanh(x); }, 1e-30 },
        { "tanh series", neural::vmath::apply<neural::vmath::tanh_series>, [](double x) { return std::tanh(x); }, 1e-30 },
        { "sigmoid", neural::vmath::sigmoid, [](double x) { return 1.0 / (1.0 + std::exp(-x)); }, 1e-30 },
        { "exp", neural::vmath::exp, [](double x) { return std::exp(std::clamp(x, -87.3365, 88.3762626647949)); }, 1e-30 },
    };
    for (const auto& k : kernels)
    {
        auto ys = xs;
        // The entries outside the count are -87, 200 and -200. They serve as the guard for writes
        // past the end, so a value that has to be computed must not be among the last three of the
        // list.
        k.kernel(ys.data(), static_cast<long>(ys.size()) - 3); // the last three stay as they are
        for (size_t i = 0; i + 3 < xs.size(); ++i)
        {
            const double want = k.reference(xs[i]);
            // The unit scales with the result: for 0.5 it is about 6e-8, so an error up to 1.8e-7
            // passes. Where the result is zero or nearly so, the floor takes over, as a relative
            // limit would shrink to nothing.
            const double ulp = std::max(std::fabs(want) * 1.1920929e-7, k.floor);
            ASSERT_LE(std::fabs(ys[i] - want), 3.0 * ulp) << k.name << "(" << xs[i] << ")";
        }
        for (size_t i = xs.size() - 3; i < xs.size(); ++i)
            ASSERT_EQ(ys[i], xs[i]) << k.name << " wrote past the count";
    }
    // Unlike ReLU above, the tanh kernel has to pass NaN on, so clamping must not swallow it.
    float nan = std::numeric_limits<float>::quiet_NaN();
    neural::vmath::tanh(&nan, 1);
    EXPECT_TRUE(std::isnan(nan));
}

TEST(Activations, ConfigurationsFromJson)
{
    // Both spellings of the leaky hard tanh give the defaults.
    for (const char* name : { "LeakyHardTanh", "LeakyHardtanh" })
    {
        const auto config = ActivationConfig::from_json(json { { "type", name } });
        const auto made = std::dynamic_pointer_cast<ActivationLeakyHardTanh>(make_activation(config));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->min_val, -1.0f);
        EXPECT_EQ(made->max_slope, 0.01f);
    }
    const auto leaky = std::dynamic_pointer_cast<ActivationLeakyReLU>(
        make_activation(ActivationConfig::from_json(json { { "type", "LeakyReLU" } })));
    ASSERT_NE(leaky, nullptr);
    EXPECT_EQ(leaky->negative_slope, 0.01f);
    // The bare name yields the very object get_activation returns; pointers are compared here, not
    // values.
    EXPECT_EQ(make_activation(ActivationConfig::from_json("LeakyReLU")), get_activation("LeakyReLU"));

    // Settings that are not given keep their defaults. At 3 the upper limit stays 1 and the slope
    // is 0.5: 1 + 2 * 0.5 = 2. At -3 the limit is -2 and the slope stays 0.01: -2 - 1 * 0.01 =
    // -2.01.
    const auto custom = make_activation(
        ActivationConfig::from_json(json::parse(R"({"type":"LeakyHardtanh","min_val":-2,"max_slope":0.5})")));
    EXPECT_FLOAT_EQ(run(*custom, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(run(*custom, -3.0f), -2.01f);

    // The error has to come from from_json itself, before an object is made. Names are
    // case-sensitive, so "tanh" is unknown although "Tanh" exists.
    const struct
    {
        json config;
        const char* message;
    } bad[] = {
        { "Swish", "Unknown activation type: Swish" },
        { json { { "type", "tanh" } }, "Unknown activation type: tanh" },
        { 3, "Invalid activation config: expected string or object" },
        { json::object(), "Invalid activation config: object without \"type\"" },
    };
    for (const auto& c : bad)
    {
        try
        {
            ActivationConfig::from_json(c.config);
            ADD_FAILURE() << c.config;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Activations, PReLUUsesOneSlopePerRow)
{
    const auto prelu
        = make_activation(ActivationConfig::from_json(json::parse(R"({"type":"PReLU","negative_slopes":[0.1,0.2]})")));
    neural::Matrix m(2, 3);
    // Eigen fills row by row, so row 0 is -1, 2, -3 with slope 0.1 and row 1 is -1, -2, 4 with
    // slope 0.2.
    m << -1, 2, -3, -1, -2, 4;
    QV_EXPECT_REALTIME_SAFE(prelu->apply(m));
    neural::Matrix expected(2, 3);
    expected << -0.1f, 2, -0.3f, -0.2f, -0.4f, 4;
    EXPECT_TRUE(m.isApprox(expected));

    // The slope count has to equal the channel count, and a mismatch throws invalid_argument
    // rather than the runtime_error of the parser.
    EXPECT_NO_THROW(prelu->check_channels(2));
    EXPECT_THROW(prelu->check_channels(3), std::invalid_argument);
    // A single slope serves any number of rows.
    EXPECT_NO_THROW(get_activation("PReLU")->check_channels(16));
    neural::Matrix tall = -neural::Matrix::Ones(5, 2);
    get_activation("PReLU")->apply(tall);
    EXPECT_FLOAT_EQ(tall(4, 1), -0.01f);
}

TEST(Activations, MatrixViewsOfLeadingRowsLeaveTheOtherRowsAlone)
{
    // When columns are stored one after another, the top two of four rows are not contiguous. A
    // loop over six values in a row would then touch the lower rows, whose sum must stay 6 * -1 =
    // -6.
    neural::Matrix m = -neural::Matrix::Ones(4, 3);
    get_activation("ReLU")->apply(neural::MatrixRef(m.topRows(2)));
    EXPECT_EQ(m.topRows(2).sum(), 0.0f);
    EXPECT_EQ(m.bottomRows(2).sum(), -6.0f);
}
