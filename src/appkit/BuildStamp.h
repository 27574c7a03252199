#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvanel::appkit
{
// What the build says about itself (written by CMake).
struct BuildFacts
{
    juce::String revision;      // abbreviated source revision, empty outside a checkout
    std::int64_t buildTime = 0; // UTC as the digits YYYYMMDDhhmmss
    bool dirty = false;         // built from a modified tree
    juce::String osName, architecture;
    juce::String buildAccount;  // empty in release builds
};
const BuildFacts& thisBuild();

// "1.2.3" -> "v1.2.3"; other texts trimmed and otherwise as they are.
juce::String versionText (const juce::String& text);

// The plain vX.Y.Z before any "-" or "+" suffix, else versionText of the whole text.
juce::String releaseCore (const juce::String& text);

// "2026-12-01 16:36 (UTC+1)" in the local time zone; the digits themselves when invalid.
juce::String buildTimeText (std::int64_t digits);

struct DescribeParts
{
    juce::String version, state, commit, time;
};

// Splits a describe text such as "v0.70.0-5-g1f42f88-dirty (local)".
DescribeParts splitDescribe (const juce::String& text);

struct Credit
{
    juce::String name, version, repository, commit, kind;
};

// What the credit table is made from.
struct CreditTableSource
{
    juce::String product, currentVersion;
    juce::String repository;  // the checker's repository; used only without the maker service
    bool usesMakerService = true;
    juce::String extraLabel, extraVersion, extraRevision;
    std::vector<Credit> credits;
    bool dirty = false;
    juce::String revision;
    std::int64_t buildTime = 0;
};

// One row's cells and the links of its version and commit (empty when plain labels).
struct CreditCells
{
    juce::String name, version, state, commit, time;
    juce::String versionLink, commitLink;
    bool productRow = false;
};

std::vector<Credit> creditRows (const CreditTableSource&);
std::vector<CreditCells> creditCells (const CreditTableSource&);

// Whether the running version is a plain release (no "-" or "+" suffix).
bool isCleanRelease (const juce::String& currentVersion);

struct CreditColumns
{
    std::array<int, 5> x {}, width {};  // name, version, state, commit, time
    int tableWidth = 0;
};
CreditColumns creditColumns (const std::vector<CreditCells>&, const juce::Font& monospaced);

// "VST3 · Linux x86_64", with " · " and the account when there is one.
juce::String buildLineText (const juce::String& formatName, const BuildFacts&);

// The product page's text as the panel shows it: up to its "?", one trailing "/" removed.
juce::String productPageText (const juce::String& productPage);

// The plain-text credit table with the distribution and build lines (and the product page's
// text when the panel shows it), lines joined by "\n".
juce::String buildStampText (const std::vector<CreditCells>&, const juce::String& distributionLine,
                             const juce::String& buildLine, const juce::String& productPageLine);
} // namespace corvanel::appkit
