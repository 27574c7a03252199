#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
// Every test of this program writes below a home folder of its own, never the user's.
class OwnHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = juce::File::createTempFile ("standalone-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override { home.deleteRecursively(); }

private:
    juce::File home;
};

[[maybe_unused]] auto* const ownHome = ::testing::AddGlobalTestEnvironment (new OwnHome);
} // namespace
