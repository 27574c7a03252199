#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
// Every test of a program that links this, and every second process it starts, keeps its user
// files in one temporary folder instead of the real ~/.config.
class UserFolderEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv ("QV_TEST_CONFIG_ROOT") != nullptr)
            return;  // a second process inherits the first one's folder
        root = std::make_unique<juce::TemporaryFile> (juce::String(), juce::TemporaryFile::useHiddenFile);
        root->getFile().createDirectory();
        const auto path = root->getFile().getFullPathName().toStdString();
        setenv ("XDG_CONFIG_HOME", path.c_str(), 1);
        setenv ("QV_TEST_CONFIG_ROOT", path.c_str(), 1);
    }

    void TearDown() override
    {
        if (root != nullptr)
            root->getFile().deleteRecursively();
    }

private:
    std::unique_ptr<juce::TemporaryFile> root;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new UserFolderEnvironment());
} // namespace
