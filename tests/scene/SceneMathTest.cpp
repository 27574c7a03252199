// The scene's maths against values computed independently by a JavaScript engine whose
// Math functions are the classic fdlibm ones (and the ECMAScript definitions of hypot and
// round). Inputs and expected results are IEEE bit patterns.
#include "scene/SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// One row of a one-argument table. Both sides are stored as integers so that no decimal conversion
// can shift the last bit, and so that -0, subnormals and NaN can be written down like any other
// value.
struct Unary
{
    std::uint64_t x, expected;
};
// Columns follow the argument order of the function under test, so for atan2 a is y and b is x.
struct Binary
{
    std::uint64_t a, b, expected;
};
// Rows for hypot with three arguments.
struct Ternary
{
    std::uint64_t a, b, c, expected;
};

// Reads a table entry as the double with that bit pattern: 0x3ff0000000000000 becomes 1.0 and
// 0x8000000000000000 becomes -0.0. A plain cast would convert the integer's value instead.
double d (std::uint64_t bits)
{
    double v;
    // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules, and an optimising build could then misread the value.
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

// The inverse of d(). Comparing these integers tells 0.0 from -0.0, which == on doubles does not.
std::uint64_t bits (double v)
{
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// Same bits, except that any NaN matches any NaN.
::testing::AssertionResult sameDouble (double got, std::uint64_t expected)
{
    // NaN has to be handled before the bits are compared, because the tables write it in several
    // ways (0x7ff4..., 0x7ff8..., 0xfff8...) and its sign and payload are not part of what is
    // checked. If only one side is NaN, the test falls through and fails below.
    if (std::isnan (got) && std::isnan (d (expected)))
        return ::testing::AssertionSuccess();
    // There is no tolerance: a result one unit off in the last place fails, and so does a zero of
    // the wrong sign.
    if (bits (got) == expected)
        return ::testing::AssertionSuccess();
    // Hexfloat shows a double exactly, so two neighbours that would print alike in short decimal
    // form stay distinguishable in the failure message.
    return ::testing::AssertionFailure() << std::hexfloat << "got " << got << " expected " << d (expected);
}

// Zeros keep their sign, and tiny inputs such as 1e-300 or the smallest subnormal come back
// unchanged. The double nearest pi is not pi, so its sine is about 1.22e-16 rather than 0. Large
// inputs test the reduction by multiples of pi/2: 314159.265..., close to 100000 pi, must leave
// about -3.4e-11, which survives only if the reduction carries more digits than one double holds.
// The largest finite magnitude is 1647000. Infinities give NaN.
const Unary sinCases[] = {
    { 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x8000000000000000ull, 0x8000000000000000ull },
    { 0x01a56e1fc2f8f359ull, 0x01a56e1fc2f8f359ull },
    { 0x0000000000000001ull, 0x0000000000000001ull },
    { 0x3ddb7cdfd9d7bdbbull, 0x3ddb7cdfd9d7bdbbull },
    { 0x3e29c511dc3a41dfull, 0x3e29c511dc3a41dfull },
    { 0x3fd3333333333333ull, 0x3fd2e9cd95baba33ull },
    { 0x3fe0000000000000ull, 0x3fdeaee8744b05f0ull },
    { 0xbfe0000000000000ull, 0xbfdeaee8744b05f0ull },
    { 0x3fe8f5c28f5c28f6ull, 0x3fe68143d72d4ce4ull },
    { 0x3fe921fb54442d18ull, 0x3fe6a09e667f3bccull },
    { 0x3fe999999999999aull, 0x3fe6f494c2bffecdull },
    { 0x3ff0000000000000ull, 0x3feaed548f090ceeull },
    { 0x3ff921fb54442d18ull, 0x3ff0000000000000ull },
    { 0xbff921fb54442d18ull, 0xbff0000000000000ull },
    { 0x4000000000000000ull, 0x3fed18f6ead1b446ull },
    { 0x4002d97c7f3321d2ull, 0x3fe6a09e667f3bcdull },
    { 0x4008000000000000ull, 0x3fc210386db6d55bull },
    { 0x400921fb54442d18ull, 0x3ca1a62633145c07ull },
    { 0xc00921fb54442d18ull, 0xbca1a62633145c07ull },
    { 0x4024000000000000ull, 0xbfe1689ef5f34f52ull },
    { 0xc002666666666666ull, 0xbfe7dcd12d582f24ull },
    { 0x4040800000000000ull, 0x3fefff4728416238ull },
    { 0x4059000000000000ull, 0xbfe03425b78c4db8ull },
    { 0x40c81cd6c8b43958ull, 0xbfe687d5890974a5ull },
    { 0x40f86a0000000000ull, 0x3fa24daa9c527e96ull },
    { 0x41132cbd0fba43a7ull, 0xbdc2ab89826c3c3bull },
    { 0x412921fa00000000ull, 0xbfe3bc41ec71c06dull },
    { 0x41386a0000000000ull, 0xbfe153286220550full },
    { 0xc139219800000000ull, 0xbfedd8980a541942ull },
    { 0x7ff0000000000000ull, 0xfff8000000000000ull },
    { 0xfff0000000000000ull, 0xfff8000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull },
};

// Same inputs as the sine table. Cosine is even, so x and -x share a result and both zeros give 1.
// At pi/4 the last digit is d where the sine ends in c, and at 3 pi/4 the two swap, so taking one
// function from the other by a shifted argument would show up here. Near 100000 pi the result
// rounds to exactly 1 although the sine is not 0.
const Unary cosCases[] = {
    { 0x0000000000000000ull, 0x3ff0000000000000ull },
    { 0x8000000000000000ull, 0x3ff0000000000000ull },
    { 0x01a56e1fc2f8f359ull, 0x3ff0000000000000ull },
    { 0x0000000000000001ull, 0x3ff0000000000000ull },
    { 0x3ddb7cdfd9d7bdbbull, 0x3ff0000000000000ull },
    { 0x3e29c511dc3a41dfull, 0x3ff0000000000000ull },
    { 0x3fd3333333333333ull, 0x3fee921dd42f09baull },
    { 0x3fe0000000000000ull, 0x3fec1528065b7d50ull },
    { 0xbfe0000000000000ull, 0x3fec1528065b7d50ull },
    { 0x3fe8f5c28f5c28f6ull, 0x3fe6bfcdbf817bfaull },
    { 0x3fe921fb54442d18ull, 0x3fe6a09e667f3bcdull },
    { 0x3fe999999999999aull, 0x3fe64b6bde719865ull },
    { 0x3ff0000000000000ull, 0x3fe14a280fb5068cull },
    { 0x3ff921fb54442d18ull, 0x3c91a62633145c07ull },
    { 0xbff921fb54442d18ull, 0x3c91a62633145c07ull },
    { 0x4000000000000000ull, 0xbfdaa22657537205ull },
    { 0x4002d97c7f3321d2ull, 0xbfe6a09e667f3bccull },
    { 0x4008000000000000ull, 0xbfefae04be85e5d2ull },
    { 0x400921fb54442d18ull, 0xbff0000000000000ull },
    { 0xc00921fb54442d18ull, 0xbff0000000000000ull },
    { 0x4024000000000000ull, 0xbfead9ac890c6b1full },
    { 0xc002666666666666ull, 0xbfe5522217302fe0ull },
    { 0x4040800000000000ull, 0xbf8b30d6d8f65f78ull },
    { 0x4059000000000000ull, 0x3feb981dbf665fdfull },
    { 0x40c81cd6c8b43958ull, 0x3fe6b94c3bbe24b8ull },
    { 0x40f86a0000000000ull, 0xbfeffac3841b3da7ull },
    { 0x41132cbd0fba43a7ull, 0x3ff0000000000000ull },
    { 0x412921fa00000000ull, 0x3fe930880dddf826ull },
    { 0x41386a0000000000ull, 0x3feae78ad815d7c4ull },
    { 0xc139219800000000ull, 0x3fd71560e9425779ull },
    { 0x7ff0000000000000ull, 0xfff8000000000000ull },
    { 0xfff0000000000000ull, 0xfff8000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull },
};

// The rows crowd the places where the method changes: the double just below 0.5 and 0.5 itself,
// whose results differ by one unit, and 0.97 and 0.98, on either side of fdlibm's switch at 0.975.
// The last double below 1 gives pi/2 - 2^-26, while 1 gives the double nearest pi/2. From the next
// double above 1 onwards the result is NaN, with no rounding back into range.
const Unary asinCases[] = {
    { 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x8000000000000000ull, 0x8000000000000000ull },
    { 0x3379b604aaaca626ull, 0x3379b604aaaca626ull },
    { 0x3bc79ca10c924223ull, 0x3bc79ca10c924223ull },
    { 0x3fd3333333333333ull, 0x3fd380159e14f6ffull },
    { 0x3fdfffffffffffffull, 0x3fe0c152382d7365ull },
    { 0x3fe0000000000000ull, 0x3fe0c152382d7366ull },
    { 0xbfe0000000000000ull, 0xbfe0c152382d7366ull },
    { 0x3fe6666666666666ull, 0x3fe8d00e692afd95ull },
    { 0xbfe6666666666666ull, 0xbfe8d00e692afd95ull },
    { 0x3fef0a3d70a3d70aull, 0x3ff5342538981ec8ull },
    { 0x3fef5c28f5c28f5cull, 0x3ff5ed690583be07ull },
    { 0xbfef5c28f5c28f5cull, 0xbff5ed690583be07ull },
    { 0x3fefffffffffffffull, 0x3ff921fb50442d18ull },
    { 0x3ff0000000000000ull, 0x3ff921fb54442d18ull },
    { 0xbff0000000000000ull, 0xbff921fb54442d18ull },
    { 0x3ff0000000000001ull, 0x7ff4000000000000ull },
    { 0x3ff8000000000000ull, 0x7ff4000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff4000000000000ull },
    { 0xfff0000000000000ull, 0x7ff4000000000000ull },
};

// Same inputs as the arcsine table, so the two can be read side by side: for the last double below
// 1 the answer here is exactly 2^-26, the gap that arcsine leaves to pi/2. Taking pi/2 minus the
// rounded arcsine is not a general substitute, since near 1 the subtraction cancels the leading
// digits. The ends are +0 at 1 and pi at -1.
const Unary acosCases[] = {
    { 0x0000000000000000ull, 0x3ff921fb54442d18ull },
    { 0x8000000000000000ull, 0x3ff921fb54442d18ull },
    { 0x3379b604aaaca626ull, 0x3ff921fb54442d18ull },
    { 0x3bc79ca10c924223ull, 0x3ff921fb54442d18ull },
    { 0x3fd3333333333333ull, 0x3ff441f5ecbeef59ull },
    { 0x3fdfffffffffffffull, 0x3ff0c152382d7366ull },
    { 0x3fe0000000000000ull, 0x3ff0c152382d7366ull },
    { 0xbfe0000000000000ull, 0x4000c152382d7366ull },
    { 0x3fe6666666666666ull, 0x3fe973e83f5d5c9bull },
    { 0xbfe6666666666666ull, 0x4002c501446cd5f2ull },
    { 0x3fef0a3d70a3d70aull, 0x3fcf6eb0dd607285ull },
    { 0x3fef5c28f5c28f5cull, 0x3fc9a49276037887ull },
    { 0xbfef5c28f5c28f5cull, 0x400787b22ce3f590ull },
    { 0x3fefffffffffffffull, 0x3e50000000000000ull },
    { 0x3ff0000000000000ull, 0x0000000000000000ull },
    { 0xbff0000000000000ull, 0x400921fb54442d18ull },
    { 0x3ff0000000000001ull, 0x7ff4000000000000ull },
    { 0x3ff8000000000000ull, 0x7ff4000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff4000000000000ull },
    { 0xfff0000000000000ull, 0x7ff4000000000000ull },
};

// Covers both ends of the range. 709.78 still gives a finite result and 709.79 gives infinity. On
// the way down, -708 is still a normal number, -720 is subnormal with fewer significant bits, -745
// gives the smallest subnormal and -745.2 gives 0. The gradual part matters: an implementation
// that flushes subnormals to zero fails at -720. Half of ln 2 and 1.5 ln 2 sit where the argument
// reduction picks another power of two.
const Unary expCases[] = {
    { 0x0000000000000000ull, 0x3ff0000000000000ull },
    { 0x8000000000000000ull, 0x3ff0000000000000ull },
    { 0x39b4484bfeebc2a0ull, 0x3ff0000000000000ull },
    { 0x3e112e0be826d695ull, 0x3ff000000044b830ull },
    { 0x3fb999999999999aull, 0x3ff1aec7b35a00d4ull },
    { 0x3fd3333333333333ull, 0x3ff599058c8c1a96ull },
    { 0x3fd62e42fefa39efull, 0x3ff6a09e667f3bccull },
    { 0x3fe0000000000000ull, 0x3ffa61298e1e069cull },
    { 0xbfe0000000000000ull, 0x3fe368b2fc6f960aull },
    { 0x3ff0000000000000ull, 0x4005bf0a8b145769ull },
    { 0xbff0000000000000ull, 0x3fd78b56362cef38ull },
    { 0x3ff0a2b23f3bab73ull, 0x4006a09e667f3bccull },
    { 0x4000000000000000ull, 0x401d8e64b8d4ddaeull },
    { 0x4024000000000000ull, 0x40d5829dcf950560ull },
    { 0xc024000000000000ull, 0x3f07cd79b5647c9aull },
    { 0x4059000000000000ull, 0x48f3494a9b171bf5ull },
    { 0xc059000000000000ull, 0x36ea8c1f14e2af5dull },
    { 0x4085e00000000000ull, 0x7f0d945df4f8ec8eull },
    { 0x40862e3d70a3d70aull, 0x7fefe9ce5c4c52b4ull },
    { 0x40862e51eb851eb8ull, 0x7ff0000000000000ull },
    { 0xc086200000000000ull, 0x0017c8ab2288c9abull },
    { 0xc086800000000000ull, 0x0000000993b4dc95ull },
    { 0xc087480000000000ull, 0x0000000000000001ull },
    { 0xc08749999999999aull, 0x0000000000000000ull },
    { 0xc087500000000000ull, 0x0000000000000000ull },
    { 0x7ff0000000000000ull, 0x7ff0000000000000ull },
    { 0xfff0000000000000ull, 0x0000000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull },
    { 0x4005bf0a8b145769ull, 0x402e4efb75e4527aull },
};

// The finite inputs reach each of fdlibm's intervals, which meet at 7/16, 11/16, 19/16 and 39/16:
// 0.3; 0.4375 (the first boundary itself) and 0.5; 0.7 and 1; 1.2 and 2; 2.5 and -10. Huge values
// such as 1e20 and 1e100 already round to the same pi/2 as infinity.
const Unary atanCases[] = {
    { 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x8000000000000000ull, 0x8000000000000000ull },
    { 0x3bc79ca10c924223ull, 0x3bc79ca10c924223ull },
    { 0x3fd3333333333333ull, 0x3fd2a73a661eaf06ull },
    { 0x3fdc000000000000ull, 0x3fda64eec3cc23fdull },
    { 0x3fe0000000000000ull, 0x3fddac670561bb4full },
    { 0x3fe6666666666666ull, 0x3fe38b112d7bd4adull },
    { 0x3ff0000000000000ull, 0x3fe921fb54442d18ull },
    { 0xbff0000000000000ull, 0xbfe921fb54442d18ull },
    { 0x3ff3333333333333ull, 0x3fec08aae496efa6ull },
    { 0x4000000000000000ull, 0x3ff1b6e192ebbe44ull },
    { 0x4004000000000000ull, 0x3ff30b6d796a4da8ull },
    { 0xc024000000000000ull, 0xbff789bd2c160054ull },
    { 0x4415af1d78b58c40ull, 0x3ff921fb54442d18ull },
    { 0x54b249ad2594c37dull, 0x3ff921fb54442d18ull },
    { 0x7ff0000000000000ull, 0x3ff921fb54442d18ull },
    { 0xfff0000000000000ull, 0xbff921fb54442d18ull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull },
};

// Rows are y, x, angle. The sign of a zero picks the side of the cut along negative x: (0, -0)
// gives pi and (-0, -0) gives -pi. Two infinities count as a diagonal, so (inf, -inf) gives 3
// pi/4. Ratios that leave the range of a double must still come out right: 1e300 over 1e-300 gives
// pi/2, and 1e-300 over -1e300 gives pi. NaN on either side gives NaN.
const Binary atan2Cases[] = {
    { 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x8000000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull },
    { 0x0000000000000000ull, 0x8000000000000000ull, 0x400921fb54442d18ull },
    { 0x8000000000000000ull, 0x8000000000000000ull, 0xc00921fb54442d18ull },
    { 0x3ff0000000000000ull, 0x0000000000000000ull, 0x3ff921fb54442d18ull },
    { 0xbff0000000000000ull, 0x0000000000000000ull, 0xbff921fb54442d18ull },
    { 0x0000000000000000ull, 0x3ff0000000000000ull, 0x0000000000000000ull },
    { 0x0000000000000000ull, 0xbff0000000000000ull, 0x400921fb54442d18ull },
    { 0x3ff0000000000000ull, 0x3ff0000000000000ull, 0x3fe921fb54442d18ull },
    { 0xbff0000000000000ull, 0xbff0000000000000ull, 0xc002d97c7f3321d2ull },
    { 0x3ff0000000000000ull, 0xbff0000000000000ull, 0x4002d97c7f3321d2ull },
    { 0xbff0000000000000ull, 0x3ff0000000000000ull, 0xbfe921fb54442d18ull },
    { 0x4008000000000000ull, 0x4010000000000000ull, 0x3fe4978fa3269ee1ull },
    { 0xc004000000000000ull, 0x3fb999999999999aull, 0xbff87e3aa32878aeull },
    { 0x3fd3333333333333ull, 0x3ff0000000000000ull, 0x3fd2a73a661eaf06ull },
    { 0x3fd3333333333333ull, 0xc01c000000000000ull, 0x4008ca4395cb9f0bull },
    { 0x7e37e43c8800759cull, 0x01a56e1fc2f8f359ull, 0x3ff921fb54442d18ull },
    { 0x01a56e1fc2f8f359ull, 0xfe37e43c8800759cull, 0x400921fb54442d18ull },
    { 0x81a56e1fc2f8f359ull, 0xfe37e43c8800759cull, 0xc00921fb54442d18ull },
    { 0x7ff0000000000000ull, 0x7ff0000000000000ull, 0x3fe921fb54442d18ull },
    { 0x7ff0000000000000ull, 0xfff0000000000000ull, 0x4002d97c7f3321d2ull },
    { 0xfff0000000000000ull, 0x7ff0000000000000ull, 0xbfe921fb54442d18ull },
    { 0xfff0000000000000ull, 0xfff0000000000000ull, 0xc002d97c7f3321d2ull },
    { 0x3ff0000000000000ull, 0x7ff0000000000000ull, 0x0000000000000000ull },
    { 0x3ff0000000000000ull, 0xfff0000000000000ull, 0x400921fb54442d18ull },
    { 0xbff0000000000000ull, 0xfff0000000000000ull, 0xc00921fb54442d18ull },
    { 0x7ff0000000000000ull, 0x3ff0000000000000ull, 0x3ff921fb54442d18ull },
    { 0xfff0000000000000ull, 0xc014000000000000ull, 0xbff921fb54442d18ull },
    { 0x7ff8000000000000ull, 0x3ff0000000000000ull, 0x7ff8000000000000ull },
    { 0x3ff0000000000000ull, 0x7ff8000000000000ull, 0x7ff8000000000000ull },
    { 0x3fe199999999999aull, 0x3fa16872b020c49cull, 0x3ff82518a645765cull },
    { 0xbf50624dd2f1a9fcull, 0x400599999999999aull, 0xbf3845c88e2f8394ull },
};

// Squaring 1e300 would overflow and squaring 1e-300 would vanish, so the rows with equal large or
// small legs pass only if the arguments are scaled first; they give about 1.414e300 and
// 1.414e-300. Signs drop out, so -5 and 12 give 13, and two negative zeros give +0.
const Binary hypot2Cases[] = {
    { 0x4008000000000000ull, 0x4010000000000000ull, 0x4014000000000000ull },
    { 0x7ff0000000000000ull, 0x7ff8000000000000ull, 0x7ff0000000000000ull },
    { 0x7ff8000000000000ull, 0xfff0000000000000ull, 0x7ff0000000000000ull },
    { 0x7ff8000000000000ull, 0x0000000000000000ull, 0x7ff8000000000000ull },
    { 0x0000000000000000ull, 0x7ff8000000000000ull, 0x7ff8000000000000ull },
    { 0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x8000000000000000ull, 0x8000000000000000ull, 0x0000000000000000ull },
    { 0x7e37e43c8800759cull, 0x7e37e43c8800759cull, 0x7e40e4d50f99b211ull },
    { 0x01a56e1fc2f8f359ull, 0x01a56e1fc2f8f359ull, 0x01ae4e8d12762226ull },
    { 0x3fb999999999999aull, 0x3fc999999999999aull, 0x3fcc9f25c5bfeddaull },
    { 0xc014000000000000ull, 0x4028000000000000ull, 0x402a000000000000ull },
    { 0x0000000000000001ull, 0x0000000000000000ull, 0x0000000000000001ull },
};

// The infinity sits in the last place after a NaN in the first, so returning at the first NaN
// would be wrong. Three times 1e308 gives about 1.73e308, just inside the range of a double.
const Ternary hypot3Cases[] = {
    { 0x3ff0000000000000ull, 0x4000000000000000ull, 0x4008000000000000ull, 0x400deeea11683f48ull },
    { 0x7ff8000000000000ull, 0x3ff0000000000000ull, 0xfff0000000000000ull, 0x7ff0000000000000ull },
    { 0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x402c000000000000ull, 0x4033000000000000ull, 0x4040400000000000ull, 0x4044152802a203d1ull },
    { 0x3fb999999999999aull, 0x3fc999999999999aull, 0x3fd3333333333333ull, 0x3fd7f254dab9cc3bull },
    { 0x7ff8000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull, 0x7ff8000000000000ull },
    { 0x7fe1ccf385ebc8a0ull, 0x7fe1ccf385ebc8a0ull, 0x7fe1ccf385ebc8a0ull, 0x7feed4df0150215aull },
    { 0xc008000000000000ull, 0x0000000000000000ull, 0x4010000000000000ull, 0x4014000000000000ull },
};

// Rounding as floor (x + 0.5) fails twice here: the double just below 0.5 would go up to 1,
// because the sum itself rounds to 1, and 2^53 - 1 would turn into 2^53. Ties differ from
// std::round for negatives: -2.5 gives -2 and -7.5 gives -7. At 2^52 - 0.5, the last tie with a
// fraction, the result is 2^52, while its negative gives -(2^52 - 1). Results between -0.5 and 0
// are -0.
const Unary roundCases[] = {
    { 0x3fe0000000000000ull, 0x3ff0000000000000ull },
    { 0xbfe0000000000000ull, 0x8000000000000000ull },
    { 0x3ff8000000000000ull, 0x4000000000000000ull },
    { 0xbff8000000000000ull, 0xbff0000000000000ull },
    { 0x4004000000000000ull, 0x4008000000000000ull },
    { 0xc004000000000000ull, 0xc000000000000000ull },
    { 0x3fdfffffffffffffull, 0x0000000000000000ull },
    { 0xbfdfffffffffffffull, 0x8000000000000000ull },
    { 0x8000000000000000ull, 0x8000000000000000ull },
    { 0x0000000000000000ull, 0x0000000000000000ull },
    { 0xbfd3333333333333ull, 0x8000000000000000ull },
    { 0x3fd3333333333333ull, 0x0000000000000000ull },
    { 0x432fffffffffffffull, 0x4330000000000000ull },
    { 0xc32fffffffffffffull, 0xc32ffffffffffffeull },
    { 0x433fffffffffffffull, 0x433fffffffffffffull },
    { 0x7e37e43c8800759cull, 0x7e37e43c8800759cull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull },
    { 0x7ff0000000000000ull, 0x7ff0000000000000ull },
    { 0xfff0000000000000ull, 0xfff0000000000000ull },
    { 0x4003ffffffffffffull, 0x4000000000000000ull },
    { 0xc01e000000000000ull, 0xc01c000000000000ull },
};

// NaN in either position wins, which neither std::fmin nor a bare comparison gives. The zeros
// appear in both orders because they compare equal: a plain a < b ? a : b would return whichever
// came second, but the answer must be -0 both times.
const Binary minCases[] = {
    { 0x7ff8000000000000ull, 0x3ff0000000000000ull, 0xfff8000000000000ull },
    { 0x3ff0000000000000ull, 0x7ff8000000000000ull, 0xfff8000000000000ull },
    { 0x0000000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull },
    { 0x8000000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull },
    { 0x3ff0000000000000ull, 0x4000000000000000ull, 0x3ff0000000000000ull },
    { 0xc008000000000000ull, 0xfff0000000000000ull, 0xfff0000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull, 0xfff8000000000000ull },
};

// The mirror of the table above: same inputs, but +0 beats -0 in both orders, and -3 beats minus
// infinity.
const Binary maxCases[] = {
    { 0x7ff8000000000000ull, 0x3ff0000000000000ull, 0xfff8000000000000ull },
    { 0x3ff0000000000000ull, 0x7ff8000000000000ull, 0xfff8000000000000ull },
    { 0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000000ull },
    { 0x8000000000000000ull, 0x0000000000000000ull, 0x0000000000000000ull },
    { 0x3ff0000000000000ull, 0x4000000000000000ull, 0x4000000000000000ull },
    { 0xc008000000000000ull, 0xfff0000000000000ull, 0xc008000000000000ull },
    { 0x7ff8000000000000ull, 0x7ff8000000000000ull, 0xfff8000000000000ull },
};
// Taking the table by reference to array lets N be deduced, so rows can be added without keeping a
// count.
template <typename F, std::size_t N>
void checkUnary (const char* name, F f, const Unary (&cases)[N])
{
    // A failed expectation does not end the loop, so one run reports all wrong rows, each with its
    // exact input.
    for (const auto& c : cases)
        EXPECT_TRUE (sameDouble (f (d (c.x)), c.expected)) << name << std::hexfloat << " of " << d (c.x);
}

// Passes a as the first argument and b as the second; swapping them would go unnoticed for hypot
// but not for atan2.
template <typename F, std::size_t N>
void checkBinary (const char* name, F f, const Binary (&cases)[N])
{
    for (const auto& c : cases)
        EXPECT_TRUE (sameDouble (f (d (c.a), d (c.b)), c.expected)) << name << std::hexfloat << " of " << d (c.a) << ", " << d (c.b);
}
} // namespace

// Each table must be paired with its own function by hand; the name string only labels failures.
// The calls are qualified with smath, because an unqualified sin could pick up the platform's
// maths library, whose last bit may differ between systems.
TEST (SceneMath, FdlibmFunctionsMatchTheReferenceBitForBit)
{
    using namespace scene;
    // The lambda fixes the argument type to double and gives the template one concrete callable,
    // which a bare function name could not do if it had overloads.
    checkUnary ("sin", [] (double x) { return smath::sin (x); }, sinCases);
    checkUnary ("cos", [] (double x) { return smath::cos (x); }, cosCases);
    checkUnary ("asin", [] (double x) { return smath::asin (x); }, asinCases);
    checkUnary ("acos", [] (double x) { return smath::acos (x); }, acosCases);
    checkUnary ("atan", [] (double x) { return smath::atan (x); }, atanCases);
    // The parameters are named y, x to match the columns of the table.
    checkBinary ("atan2", [] (double y, double x) { return smath::atan2 (y, x); }, atan2Cases);
    checkUnary ("exp", [] (double x) { return smath::exp (x); }, expCases);
}

TEST (SceneMath, ExpOfOneIsEExactly)
{
    // The expected bits are the double nearest e. The table has this row too; a test of its own
    // names the value when it fails.
    EXPECT_EQ (bits (scene::smath::exp (1.0)), 0x4005bf0a8b145769ull);
}

TEST (SceneMath, HypotRoundMinMaxFollowTheJavaScriptDefinitions)
{
    using namespace scene;
    // Infinity wins over NaN, NaN over zero.
    checkBinary ("hypot", [] (double a, double b) { return smath::hypot (a, b); }, hypot2Cases);
    // Only this table has three inputs, so the loop is written out here instead of adding a third
    // helper.
    for (const auto& c : hypot3Cases)
        EXPECT_TRUE (sameDouble (smath::hypot (d (c.a), d (c.b), d (c.c)), c.expected)) << std::hexfloat << d (c.a) << ", " << d (c.b) << ", " << d (c.c);
    // Halves toward +infinity, -0 kept, 0.49999999999999994 to 0.
    checkUnary ("round", [] (double x) { return smath::round (x); }, roundCases);
    // Two NaN inputs, mixed zeros and infinities all go through the same bitwise check as ordinary
    // numbers.
    checkBinary ("min", [] (double a, double b) { return smath::min (a, b); }, minCases);
    checkBinary ("max", [] (double a, double b) { return smath::max (a, b); }, maxCases);
    // NaN must pass through as the value and as the lower bound. A clamp made of plain comparisons
    // could return a bound or the value instead, since each comparison with NaN is false.
    EXPECT_TRUE (std::isnan (smath::clamp (std::nan (""), 0, 1)));
    EXPECT_TRUE (std::isnan (smath::clamp (0.5, std::nan (""), 1)));
    // The ordinary case: 7 is above the range 0 to 1 and comes back as the upper bound.
    EXPECT_EQ (smath::clamp (7, 0, 1), 1);
}
