#include "scene/KestrineGl.h"

#include <gtest/gtest.h>

using scene::KestrineGl;

TEST (GpuTimer, AFigureLongerThanTheWallTimeIsNoFigure)
{
    struct Case
    {
        std::uint64_t ns;
        double wallMs;
        float expected;
    };
    const Case cases[] {
        { 5'000'000, 16.0, 5.0f },              // an ordinary frame
        { 88'000'000, 88.0, 88.0f },            // the whole wall time
        { 87'564'000'000'000, 88.0, -1.0f },    // a driver's timer in the wrong unit
        { 200'000'000, 90.0, -1.0f },           // every worker thread's time added up
        { 0, 0.0, 0.0f },
        { 1'000'000, -3.0, 1.0f },              // a clock step back: the grain's slack only
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (KestrineGl::gpuFigureMs (c.ns, c.wallMs), c.expected) << c.ns << " ns in " << c.wallMs << " ms";
}

TEST (GpuTimer, RasterisersOnTheCpuAreKnownByName)
{
    EXPECT_TRUE (KestrineGl::rendersOnTheCpu ("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE (KestrineGl::rendersOnTheCpu ("Google SwiftShader"));
    EXPECT_TRUE (KestrineGl::rendersOnTheCpu ("Microsoft Basic Render Driver"));
    EXPECT_FALSE (KestrineGl::rendersOnTheCpu ("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE (KestrineGl::rendersOnTheCpu (nullptr));
}
