/*
 * Checks that a parameter's numeric id follows from its text id and not from its place in the
 * list, by comparing the results for differently ordered lists. Two strings with one hash must
 * still end up with separate ids, again the same in both orders.
 */
#include "clapwrap/ParamIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using clapwrap::hashParamId;
using clapwrap::stableParamIds;

TEST (ParamIds, AreTheHashOfTheIdWhereverTheParameterSits)
{
    EXPECT_EQ (hashParamId (""), 2166136261u);
    EXPECT_EQ (hashParamId ("a"), 0xe40c292cu);

    std::vector<std::string> ids { "tuner_on", "in_trim", "preamp_eq_b1_db", "cab_ir", "bypass" };
    auto forward = stableParamIds (ids);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (forward[i], hashParamId (ids[i])) << ids[i];

    std::reverse (ids.begin(), ids.end());
    auto reversed = stableParamIds (ids);
    std::reverse (reversed.begin(), reversed.end());
    EXPECT_EQ (reversed, forward);
}

TEST (ParamIds, CollisionsGetDistinctIdsThatDoNotDependOnOrder)
{
    // These two strings share one 32-bit FNV-1a hash.
    ASSERT_EQ (hashParamId ("p2039599"), hashParamId ("p2222382"));

    // Sorted, these are gain, p2039599, p2222382, so p2222382 meets a hash already taken and must
    // get another id, at index 0 here and index 1 below.
    const auto a = stableParamIds ({ "p2222382", "gain", "p2039599" });
    const auto b = stableParamIds ({ "p2039599", "p2222382", "gain" });
    EXPECT_EQ (std::set<clapabi::Id> (a.begin(), a.end()).size(), 3u);
    EXPECT_EQ (a[2], hashParamId ("p2039599")) << "the first in sorted order keeps the plain hash";
    EXPECT_EQ (a[2], b[0]);
    EXPECT_EQ (a[0], b[1]);
    EXPECT_EQ (a[1], b[2]);
    for (auto id : a)
        EXPECT_NE (id, clapabi::invalidId);
}
