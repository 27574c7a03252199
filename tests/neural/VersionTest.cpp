/*
 * Checks how version strings are split into numbers, graded against the supported window, and
 * acted on when a model config is checked. Grading answers malformed text with Unsupported, while
 * parsing throws for it. The check builds on the grades: silent for full support, a line on stderr
 * for partial, an exception for none.
 */
#include "neural/Version.h"

#include <gtest/gtest.h>

using neural::VersionSupport;

TEST(ModelVersion, GradesByTheSupportedWindow)
{
    // Full support runs from 0.5.0 to 0.7.0 inclusive, and later 0.7 patches are partial.
    // Components compare as numbers, so 0.4.99 stays below 0.5.0 despite its large patch.
    const struct
    {
        const char* version;
        VersionSupport grade;
    } cases[] = {
        { "0.5.0", VersionSupport::Full },       { "0.6.12", VersionSupport::Full },
        { "0.7.0", VersionSupport::Full },       { "0.7.1", VersionSupport::Partial },
        { "0.7.3", VersionSupport::Partial },    { "0.4.99", VersionSupport::Unsupported },
        { "0.4.9", VersionSupport::Unsupported }, { "0.8.0", VersionSupport::Unsupported },
        { "1.0.0", VersionSupport::Unsupported }, { "1.0.0", VersionSupport::Unsupported },
        { " 0.6.0", VersionSupport::Unsupported }, { "0.6", VersionSupport::Unsupported },
        { "0.6.0\n", VersionSupport::Unsupported }, { "0.6.x", VersionSupport::Unsupported },
        { "0.99999999999.0", VersionSupport::Unsupported }, { "", VersionSupport::Unsupported },
    };
    const neural::CoreVersionSupportChecker checker;
    for (const auto& c : cases)
        EXPECT_EQ(checker.grade(c.version), c.grade) << "'" << c.version << "'";
}

TEST(ModelVersion, ParseReportsEachKindOfBadVersion)
{
    const auto v = neural::parse_model_version("12.3.45");
    EXPECT_EQ(v.major, 12);
    EXPECT_EQ(v.minor, 3);
    EXPECT_EQ(v.patch, 45);

    try
    {
        neural::parse_model_version("1.-2.3");
        // FAIL returns from the test, so a parse that does not throw cannot pass unnoticed.
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Negative version component: 1.-2.3");
    }
    EXPECT_THROW(neural::parse_model_version("a.b.c"), std::invalid_argument);
    EXPECT_THROW(neural::parse_model_version("1.2"), std::invalid_argument);
    EXPECT_THROW(neural::parse_model_version("1.99999999999.0"), std::out_of_range);
}

TEST(ModelVersion, CheckWarnsOncePerPartialCheckAndThrowsForUnsupported)
{
    // One capture spans both calls, so the exact comparison also proves that 0.7.0 prints nothing.
    testing::internal::CaptureStderr();
    neural::check_model_version("0.7.0");
    neural::check_model_version("0.7.3");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n");

    try
    {
        neural::check_model_version("0.4.99");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Model config is an unsupported version 0.4.99.");
    }
}
