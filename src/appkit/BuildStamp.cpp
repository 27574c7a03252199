/*
 * Turns build facts and version strings into the credits table and its plain-text copy. creditRows
 * puts the product first and then the optional extra row and the credits; creditCells splits each
 * version into cells, overrides the product's with the build facts and adds links. From that one
 * table creditColumns works out pixel positions and buildStampText the space-aligned text.
 */
#include "appkit/BuildStamp.h"

#include "appkit/TextHelpers.h"
#include "appkit/UpdateChecker.h"
#include "appkit/BuildFactsGenerated.h"

#include <ctime>

namespace corvanel::appkit
{
namespace
{
// Accepts three groups of one to six digits with an optional "v": "v1.2.3" passes, while "1.2",
// "1..3" and "1.2.3." do not.
bool isPlainVersion (const juce::String& text)
{
    auto rest = text;
    if (rest.startsWithChar ('v') || rest.startsWithChar ('V'))
        rest = rest.substring (1);
    const auto groups = juce::StringArray::fromTokens (rest, ".", "");
    if (groups.size() != 3 || rest.endsWithChar ('.'))
        return false;
    for (const auto& group : groups)
        if (group.isEmpty() || group.length() > 6 || ! group.containsOnly ("0123456789"))
            return false;
    return true;
}

juce::String two (int value) { return juce::String (value).paddedLeft ('0', 2); }

juce::String githubLink (const juce::String& repository) { return juce::String ("https://") + githubWebHost + "/" + repository; }

juce::String padded (const juce::String& text, int width) { return text.paddedRight (' ', width); }
} // namespace

const BuildFacts& thisBuild()
{
    // Filled on the first call from values fixed at compile time; the reference stays valid until
    // the program ends.
    static const BuildFacts facts { QV_BUILD_REVISION, QV_BUILD_TIME, QV_BUILD_DIRTY != 0,
                                    QV_BUILD_OS,       QV_BUILD_ARCH, QV_BUILD_ACCOUNT };
    return facts;
}

// "1.2.3" and "V1.2.3" both become "v1.2.3", so versions can be compared as text. Words such as
// "nightly" come back trimmed but otherwise unchanged.
juce::String versionText (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return {};
    if (t.startsWithChar ('v') || t.startsWithChar ('V'))
        return "v" + t.substring (1);
    if (juce::CharacterFunctions::isDigit (t[0]))
        return "v" + t;
    return t;
}

// Cuts everything from the first "-" or "+": "1.4.0-7-gabc" gives "v1.4.0". If what remains is not
// a full three-part version, as with "1.4-beta", the whole text is kept as "v1.4-beta".
juce::String releaseCore (const juce::String& text)
{
    const auto r = versionText (text);
    const auto c = r.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);
    return isPlainVersion (c) ? c : r;
}

juce::String buildTimeText (std::int64_t n)
{
    const auto digits = juce::String (n);
    // Only fourteen-digit numbers can hold YYYYMMDDhhmmss; anything else, including 0, is shown as
    // its bare digits.
    if (n < 10000000000000LL || n > 99999999999999LL)
        return digits;
    const int year = (int) (n / 10000000000LL), month = (int) (n / 100000000LL % 100), day = (int) (n / 1000000 % 100);
    const int hour = (int) (n / 10000 % 100), minute = (int) (n / 100 % 100), second = (int) (n % 100);
    static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Checked before the conversion because timegm would quietly normalise a bad date, turning 31
    // April into 1 May. February gets its extra day in leap years: 2000 is one, 1900 is not.
    if (month < 1 || month > 12 || day < 1 || day > lengths[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23
        || minute > 59 || second > 59)
        return digits;

    std::tm utc {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const std::time_t instant = timegm (&utc);
    // localtime_r need not read the time zone setting itself, so it is loaded first.
    tzset();
    std::tm local {};
    if (localtime_r (&instant, &local) == nullptr)
        return digits;
    // Reading the local fields as if they were UTC and subtracting the true instant gives the
    // zone's offset: 19800 seconds, or 330 minutes, is "UTC+5:30". The copy is needed because
    // timegm may alter its argument, and `local` is still to be printed.
    std::tm asUtc = local;
    const auto offsetMinutes = (long long) (timegm (&asUtc) - instant) / 60;

    juce::String zone ("UTC");
    if (offsetMinutes != 0)
    {
        // The sign is written separately because whole hours would lose it: -30 minutes divided by
        // 60 is 0.
        const auto magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        zone << (offsetMinutes > 0 ? "+" : "-") << juce::String (magnitude / 60);
        if (magnitude % 60 != 0)
            zone << ":" << two ((int) (magnitude % 60));
    }
    return juce::String (local.tm_year + 1900) + "-" + two (local.tm_mon + 1) + "-" + two (local.tm_mday) + " "
           + two (local.tm_hour) + ":" + two (local.tm_min) + " (" + zone + ")";
}

// "v2.4.1-12-gabc1234-dirty" splits into version "v2.4.1", commit "gabc1234" and state "dirty".
// "(local)" is looked for in the whole text, the other marks only in the first word; with both
// marks the state is "local+dirty".
DescribeParts splitDescribe (const juce::String& text)
{
    DescribeParts parts;
    const auto trimmed = text.trim();
    const auto firstWord = trimmed.upToFirstOccurrenceOf (" ", false, false);
    parts.version = firstWord.upToFirstOccurrenceOf ("-", false, false);
    if (trimmed.contains ("(local)"))
        parts.state = "local";
    if (firstWord.endsWithIgnoreCase ("-dirty"))
        parts.state = parts.state == "local" ? "local+dirty" : "dirty";
    const int lastG = firstWord.lastIndexOf ("-g");
    if (firstWord.indexOf (1, "-g") > 0 && lastG > 0)
        parts.commit = firstWord.substring (lastG + 1).upToFirstOccurrenceOf ("-", false, false);
    return parts;
}

std::vector<Credit> creditRows (const CreditTableSource& source)
{
    std::vector<Credit> rows;
    // The product must stay first, since creditCells treats row 0 as the product. With the maker's
    // own service its repository is left empty, so it gets no links.
    rows.push_back ({ source.product, source.currentVersion, source.usesMakerService ? juce::String() : source.repository,
                      {}, {} });
    if (source.extraVersion.isNotEmpty())
        rows.push_back ({ source.extraLabel.trimEnd(), source.extraVersion, source.extraRevision, {}, {} });
    for (const auto& credit : source.credits)
        rows.push_back (credit);
    return rows;
}

// True when releaseCore cuts nothing: "1.4.0" is clean, "1.4.0-3-gabc" is not. Text without a
// three-part core, the empty string included, also compares equal.
bool isCleanRelease (const juce::String& currentVersion)
{
    return releaseCore (currentVersion) == versionText (currentVersion);
}

std::vector<CreditCells> creditCells (const CreditTableSource& source)
{
    std::vector<CreditCells> table;
    const auto rows = creditRows (source);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto split = splitDescribe (row.version);
        CreditCells cells;
        cells.name = row.name;
        cells.version = split.version;
        // A licence given as the kind takes the place of the state read from the version.
        cells.state = row.kind.isNotEmpty() ? row.kind : split.state;
        cells.commit = row.commit.isNotEmpty() ? row.commit : split.commit;
        // The build facts outrank what the version text says: a dirty build shows "dirty" even
        // where the split gave "local+dirty". The revision gets a "g" so that it looks like the
        // commits splitDescribe finds.
        if (i == 0)
        {
            cells.productRow = true;
            cells.version = releaseCore (source.currentVersion);
            if (source.dirty)
                cells.state = "dirty";
            if (source.revision.isNotEmpty())
                cells.commit = "g" + source.revision;
            cells.time = buildTimeText (source.buildTime);
        }
        // Comes after the product's overrides so that the links use the final cells. The commit
        // address needs the bare hash, so "gabc1234" links to "abc1234".
        if (row.repository.isNotEmpty())
        {
            if (cells.version.isNotEmpty())
                cells.versionLink = githubLink (row.repository) + "/releases/tag/" + cells.version;
            if (cells.commit.isNotEmpty())
                cells.commitLink = githubLink (row.repository) + "/commit/"
                                   + (cells.commit.startsWithChar ('g') ? cells.commit.substring (1) : cells.commit);
        }
        table.push_back (cells);
    }
    return table;
}

// Text widths of 50, 0 and 30 put the columns at 0, 74 and 74 with widths 60, 0 and 40: an empty
// column takes no room. Columns are 14 apart, and that gap is taken off after the last one, so the
// table is 128 - 14 = 114 wide. An empty table is 0 wide.
CreditColumns creditColumns (const std::vector<CreditCells>& table, const juce::Font& font)
{
    CreditColumns columns;
    int running = 0;
    for (size_t column = 0; column < 5; ++column)
    {
        int widest = 0;
        for (const auto& row : table)
        {
            // This order fixes which index in `x` and `width` belongs to which cell.
            const juce::String* cells[] = { &row.name, &row.version, &row.state, &row.commit, &row.time };
            widest = std::max (widest, (int) textWidth (font, *cells[column]));
        }
        columns.x[column] = running;
        columns.width[column] = widest > 0 ? widest + 10 : 0;
        if (widest > 0)
            running += widest + 24;
    }
    columns.tableWidth = std::max (0, running - 14);
    return columns;
}

juce::String buildLineText (const juce::String& formatName, const BuildFacts& facts)
{
    // A middle dot between spaces; the UTF-8 wrapper is needed because JUCE expects plain ASCII
    // from an ordinary char pointer.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    auto line = formatName + dot + facts.osName + " " + facts.architecture;
    if (facts.buildAccount.isNotEmpty())
        line << dot << facts.buildAccount;
    return line;
}

juce::String productPageText (const juce::String& productPage)
{
    // The query goes first, so that a slash standing just before the "?" is then at the end and
    // can be dropped.
    auto text = productPage.upToFirstOccurrenceOf ("?", false, false);
    if (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}

// Aligns by character count, so the columns line up in a fixed-width font. Each column is as wide
// as its longest cell plus 2: with a longest name of 13 characters, the versions start after 15.
// State and commit take no room when no row has one, and the product page line is left out when
// empty.
juce::String buildStampText (const std::vector<CreditCells>& table, const juce::String& distributionLine,
                             const juce::String& buildLine, const juce::String& productPageLine)
{
    int names = 0, versions = 0, states = 0, commits = 0;
    for (const auto& row : table)
    {
        names = std::max (names, row.name.length());
        versions = std::max (versions, row.version.length());
        states = std::max (states, row.state.length());
        commits = std::max (commits, row.commit.length());
    }
    juce::StringArray lines;
    for (const auto& row : table)
    {
        auto line = padded (row.name, names + 2) + padded (row.version, versions + 2);
        line += states > 0 ? padded (row.state, states + 2) : row.state;
        line += commits > 0 ? padded (row.commit, commits + 2) : row.commit;
        line += row.time;
        lines.add (line.trimEnd());
    }
    lines.add (distributionLine);
    lines.add (buildLine);
    if (productPageLine.isNotEmpty())
        lines.add (productPageLine);
    return lines.joinIntoString ("\n");
}
} // namespace corvanel::appkit
