/*
 * Checks the texts that describe a build: version forms, the build time in local time, the parts
 * of a describe text, and the credit table with its links, stamp and columns. Much of it is tables
 * of input and expected text, with malformed input included. Tests that compare exact build times
 * hold a TimeZone object, since the result depends on the time zone of the process. The table test
 * gets rows from creditCells first, and then gives hand-made rows to buildStampText and
 * creditColumns.
 */
#include "appkit/BuildStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kit = corvanel::appkit;

namespace
{
// Sets the process's time zone for one scope.
class TimeZone
{
public:
    explicit TimeZone (const char* zone)
    {
        // The old value is copied because setenv may invalidate the pointer from getenv. The flag
        // tells a TZ that was set but empty from one that was not set.
        if (const char* old = std::getenv ("TZ"))
            saved = old, had = true;
        setenv ("TZ", zone, 1);
        // Makes the C library read TZ again. The setting holds for the whole process, so scopes
        // must not overlap on different threads.
        tzset();
    }
    ~TimeZone()
    {
        had ? setenv ("TZ", saved.c_str(), 1) : unsetenv ("TZ");
        tzset();
    }

private:
    std::string saved;
    bool had = false;
};
} // namespace

TEST (BuildStamp, VersionTexts)
{
    // Outer blanks go and a capital V becomes small. The "v" is put before a number, not before a
    // word such as "beta".
    const std::pair<const char*, const char*> versions[] = {
        { "1.2.3", "v1.2.3" }, { "  V1.2.3  ", "v1.2.3" }, { "beta", "beta" }, { "", "" }, { "v2", "v2" },
    };
    for (const auto& [text, shown] : versions)
        EXPECT_EQ (kit::versionText (text), shown) << text;

    // The suffix is cut only behind three proper numbers. With two parts, an empty part or a first
    // number of seven digits the text keeps its suffix, though a missing "v" is still added.
    const std::pair<const char*, const char*> cores[] = {
        { "1.2.3-rc.1", "v1.2.3" }, { "v1.2.3+build.7", "v1.2.3" }, { "v1.2-rc", "v1.2-rc" },
        { "1234567.1.1-x", "v1234567.1.1-x" }, { "1..2.3-x", "v1..2.3-x" }, { "1.2.3", "v1.2.3" },
    };
    for (const auto& [text, core] : cores)
        EXPECT_EQ (kit::releaseCore (text), core) << text;
    EXPECT_TRUE (kit::isCleanRelease ("1.0.0"));
    EXPECT_FALSE (kit::isCleanRelease ("1.0.0-rc1"));
}

TEST (BuildStamp, BuildTimeInTheLocalZone)
{
    {
        // In TZ the sign is reversed: "CET-1" means one hour ahead of UTC.
        const TimeZone zone ("CET-1");
        // The number holds the UTC date and time as digits, here 2026-12-01 15:36:17. One hour is
        // added and the seconds are left out.
        EXPECT_EQ (kit::buildTimeText (20261201153617), "2026-12-01 16:36 (UTC+1)");
        EXPECT_EQ (kit::buildTimeText (20240229120000), "2024-02-29 13:00 (UTC+1)");
    }
    {
        // Three and a half hours behind UTC, so 15:36 becomes 12:06.
        const TimeZone zone ("XYZ3:30");
        EXPECT_EQ (kit::buildTimeText (20261201153617), "2026-12-01 12:06 (UTC-3:30)");
    }
    {
        const TimeZone zone ("UTC0");
        // Seconds are cut and not rounded, otherwise this would move into the next year.
        EXPECT_EQ (kit::buildTimeText (20261231235959), "2026-12-31 23:59 (UTC)");
        // In order: 29 February outside a leap year, month 13, too few digits, 31 April, hour 24,
        // minute 60 and a digit too many. Each comes back as the plain number.
        for (const long long invalid : { 20230229120000LL, 20261301000000LL, 999LL, 20260431000000LL, 20260101240000LL,
                                         20260101006000LL, 120260101000000LL })
            EXPECT_EQ (kit::buildTimeText (invalid), juce::String (invalid)) << invalid;
    }
}

TEST (BuildStamp, DescribeTexts)
{
    struct Case
    {
        const char *text, *version, *state, *commit;
    };
    // The commit keeps its "g" and the count before it is dropped. When both marks are present the
    // state reads "local+dirty", although "dirty" comes first in the text. Without a version in
    // front, as in "-gabc", all parts stay empty.
    const Case cases[] = {
        { "v0.70.0-5-g1f42f88-dirty", "v0.70.0", "dirty", "g1f42f88" },
        { "v1.0.0 (local)", "v1.0.0", "local", "" },
        { "v1.0.0-3-gabc1234-DIRTY", "v1.0.0", "dirty", "gabc1234" },
        { "v1.0.0-3-gabc1234-dirty (local)", "v1.0.0", "local+dirty", "gabc1234" },
        { "-gabc", "", "", "" },
        { "  v2.0.0  ", "v2.0.0", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto parts = kit::splitDescribe (c.text);
        EXPECT_EQ (parts.version, c.version) << c.text;
        EXPECT_EQ (parts.state, c.state) << c.text;
        EXPECT_EQ (parts.commit, c.commit) << c.text;
        EXPECT_TRUE (parts.time.isEmpty());
    }
}

TEST (BuildStamp, CreditTableCellsLinksAndStamp)
{
    // Fixes the zone so that the time cell can be compared exactly.
    const TimeZone zone ("UTC0");
    kit::CreditTableSource source;
    source.product = "Quorvela Amp";
    source.currentVersion = "1.0.0";
    source.repository = "owner/quorvela";
    source.usesMakerService = true;
    source.extraLabel = "core  ";
    source.extraVersion = "";
    source.revision = "1803587c";
    source.buildTime = 20261201153617;
    source.credits = { { "corvanel-core", "v0.70.0", "", "", "pin" },
                       { "JUCE", "v7.0.5", "juce-framework/JUCE", "", "" },
                       { "lib", "v1.0.0-3-gabc1234-dirty", "me/lib", "", "" } };

    auto cells = kit::creditCells (source);
    // The product's own row and the three credits.
    ASSERT_EQ (cells.size(), 4u) << "no extra row without its version";
    EXPECT_EQ (cells[0].version, "v1.0.0");
    // The bare revision gets a "g" in the cell. Commit links go the other way: "gabc1234" links to
    // abc1234.
    EXPECT_EQ (cells[0].commit, "g1803587c");
    EXPECT_EQ (cells[0].time, "2026-12-01 15:36 (UTC)");
    EXPECT_TRUE (cells[0].versionLink.isEmpty()) << "the maker's service: no links in the product row";
    EXPECT_EQ (cells[1].state, "pin");
    EXPECT_TRUE (cells[1].versionLink.isEmpty() && cells[1].commitLink.isEmpty()) << "no repository, no links";
    EXPECT_EQ (cells[2].versionLink, "https://github.com/juce-framework/JUCE/releases/tag/v7.0.5");
    EXPECT_EQ (cells[3].state, "dirty");
    EXPECT_EQ (cells[3].commitLink, "https://github.com/me/lib/commit/abc1234");

    source.usesMakerService = false;
    source.dirty = true;
    source.extraVersion = "v3";
    cells = kit::creditCells (source);
    // The extra row now counts too. It stands right after the product, and its label has lost its
    // trailing blanks.
    ASSERT_EQ (cells.size(), 5u);
    EXPECT_EQ (cells[0].state, "dirty");
    EXPECT_EQ (cells[0].versionLink, "https://github.com/owner/quorvela/releases/tag/v1.0.0");
    EXPECT_EQ (cells[1].name, "core");

    const kit::BuildFacts facts { "1803587c", 0, false, "Linux", "x86_64", "" };
    // The two escaped bytes are a middle dot in UTF-8. CharPointer_UTF8 is needed because a
    // juce::String made from a plain char pointer expects ASCII.
    EXPECT_EQ (kit::buildLineText ("VST3", facts), juce::String (juce::CharPointer_UTF8 ("VST3 \xc2\xb7 Linux x86_64")));
    auto withAccount = facts;
    withAccount.buildAccount = "ci";
    EXPECT_TRUE (kit::buildLineText ("CLAP", withAccount).endsWith ("x86_64 \xc2\xb7 ci"));
    // Both the query and the slash at the end are removed.
    EXPECT_EQ (kit::productPageText ("https://brannoch.com/corvanel/?utm_source=x"), "https://brannoch.com/corvanel");

    // Rows whose state and commit are all empty get no padding for those columns.
    const std::vector<kit::CreditCells> plain { { "A", "v1", "", "", "", {}, {}, false },
                                                { "Longer", "v10.0", "", "", "", {}, {}, false } };
    // Names are padded to the longest one plus two blanks: "Longer" has 6 letters, so "A" is
    // followed by 7 blanks. An empty address adds no line.
    EXPECT_EQ (kit::buildStampText (plain, "Freeware", "VST3", ""), "A       v1\nLonger  v10.0\nFreeware\nVST3");
    const std::vector<kit::CreditCells> full { { "P", "v1.0.0", "dirty", "g18", "2026", {}, {}, true },
                                               { "JUCE", "v7.0.5", "", "", "", {}, {}, false } };
    // The JUCE row ends after its version, without blanks for the columns it leaves empty.
    EXPECT_EQ (kit::buildStampText (full, "Freeware", "VST3", "https://x"),
               "P     v1.0.0  dirty  g18  2026\nJUCE  v7.0.5\nFreeware\nVST3\nhttps://x");

    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain);
    const auto columns = kit::creditColumns (plain, mono);
    EXPECT_EQ (columns.x[0], 0);
    EXPECT_GT (columns.width[0], 10);
    EXPECT_EQ (columns.width[2], 0) << "an empty column takes no room";
    // As column 2 has no width, column 3 starts at the same place.
    EXPECT_EQ (columns.x[2], columns.x[3]);
    // The constants cancel out (-10 + 24 - 14 = 0), so with only names and versions the table ends
    // where the version column ends.
    EXPECT_EQ (columns.tableWidth, columns.x[1] + columns.width[1] - 10 + 24 - 14);
}

TEST (BuildStamp, ThisBuildNamesLinux)
{
    const auto& facts = kit::thisBuild();
    EXPECT_EQ (facts.osName, "Linux");
    EXPECT_FALSE (facts.architecture.isEmpty());
    // A time of 0 is accepted. An invalid one would come back as a plain number without "(UTC" and
    // fail here.
    EXPECT_TRUE (facts.buildTime == 0 || kit::buildTimeText (facts.buildTime).contains ("(UTC"));
#ifdef NDEBUG
    EXPECT_TRUE (facts.buildAccount.isEmpty()) << "release builds carry no account name";
#endif
}
