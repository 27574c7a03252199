/*
 * Checks that a factory IR is offered only when its row exists and suits the product kind, and
 * that its path is built from the root, a category folder and a numbered file name. Only path
 * names are compared, so nothing has to exist under the root.
 */
#include "cabir/FactoryIrs.h"

#include <gtest/gtest.h>

using namespace cabir;

TEST(FactoryIrs, AvailabilityFollowsTheProductKind)
{
    // Every factory row is a guitar row.
    struct Case
    {
        int index, kind;
        bool available;
    };
    // Index 30 is the last row and 31 is one past it. Kind 1 is refused even for rows that exist.
    const Case cases[] = {
        { 0, 2, true },   { 30, 2, true },  { 29, 0, true },  { 0, 1, false }, { 29, 1, false },
        { 31, 2, false }, { -1, 2, false }, { 31, 1, false }, { -1, 1, false }, { INT32_MIN, 2, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFactoryIrAvailable(c.index, c.kind), c.available) << c.index << " for kind " << c.kind;
    for (int i = 0; i < factoryIrCount; ++i)
        EXPECT_FALSE(factoryIrTable()[size_t(i)].forBass);
}

TEST(FactoryIrs, FilesLieInTheirCategoryFolders)
{
    const juce::File root("/opt/factory");
    EXPECT_EQ(factoryIrFile(root, factoryIrFallback).getFullPathName(), "/opt/factory/IRs/Orange PPC212V/11-red-giant.wav");
    EXPECT_EQ(factoryIrFile(root, 0).getFullPathName(), "/opt/factory/IRs/Other/01-cookie-monster.wav");
    // An index without a row gives a default File, not a path under the root.
    EXPECT_EQ(factoryIrFile(root, 31), juce::File());
    EXPECT_EQ(juce::String(factoryIrTable()[21].title), "DARK MATTER");
}
