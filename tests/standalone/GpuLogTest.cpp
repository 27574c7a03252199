#include "standalone/GpuLogWriter.h"

#include <gtest/gtest.h>

using namespace dunmere::standalone;

namespace
{
struct GpuLogFixture : ::testing::Test
{
    juce::TemporaryFile base { "gpulog" };
    juce::File folder() const { return base.getFile().getChildFile ("Brannoch/Amps/Quorvela Amp"); }
    juce::File log() const { return folder().getChildFile ("gpu.log"); }
    void report (const juce::String& label, const juce::String& gl, const juce::String& detail)
    {
        writeGpuLogTo (base.getFile(), { "Quorvela Amp", "QuorvelaBass" }, label, gl, detail);
    }
    juce::StringArray lines() const
    {
        juce::StringArray l;
        l.addLines (log().loadFileAsString());
        l.removeEmptyStrings();
        return l;
    }
};
} // namespace

TEST_F (GpuLogFixture, OnlyALabelNamingAProductWrites)
{
    report ("Quorvela Ampish  view", "GL 3.2", "x");
    report ("Quorvela Amp view", "GL 3.2", "x");
    report ("Other", "GL 3.2", "x");
    EXPECT_FALSE (log().exists());
    EXPECT_FALSE (folder().exists());

    report ("Quorvela Amp", "", "alone");
    report ("Quorvela Amp  windscreen", "Mesa / llvmpipe", "its GPU view would not start");
    const auto l = lines();
    ASSERT_EQ (l.size(), 2);
    EXPECT_TRUE (l[0].endsWith ("  Quorvela Amp  |  GL: no context  |  alone")) << l[0];
    EXPECT_TRUE (l[1].endsWith ("  Quorvela Amp  windscreen  |  GL: Mesa / llvmpipe  |  its GPU view would not start")) << l[1];
    // "2026-12-31 10:00:00" then two blanks.
    EXPECT_TRUE (l[0].substring (0, 19).matchesWildcard ("????-??-?? ??:??:??", false)) << l[0];
    EXPECT_EQ (l[0].substring (19, 21), "  ");
    EXPECT_TRUE (base.getFile().getChildFile ("Brannoch/Amps/QuorvelaBass").exists() == false);
}

TEST (GpuLogText, CleansLineBreaksTabsAndLength)
{
    EXPECT_EQ (cleanLogText ("  one\r\ntwo\rthree\n\nfour\tfive  "), "one / two / three /  / four five");
    const auto longText = cleanLogText (juce::String::repeatedString ("ab", 2500));
    EXPECT_EQ (longText.length(), 3003);
    EXPECT_TRUE (longText.endsWith ("..."));
    EXPECT_EQ (cleanLogText (juce::String::repeatedString ("x", 3000)).length(), 3000);
}

TEST_F (GpuLogFixture, ALongDetailStaysOnOneLineWithinTheLimit)
{
    report ("Quorvela Amp", "GL", "first\nsecond\n" + juce::String::repeatedString ("d", 5000));
    const auto l = lines();
    ASSERT_EQ (l.size(), 1);
    EXPECT_TRUE (l[0].contains ("first / second / ddd"));
    EXPECT_TRUE (l[0].endsWith ("..."));
    EXPECT_EQ (l[0].length(), 21 + 3003) << "the whole line is cut to the limit as well";
}

TEST_F (GpuLogFixture, ALogNearTheBoundKeepsItsLastLinesFromALineStart)
{
    ASSERT_TRUE (folder().createDirectory());
    juce::String old;
    int n = 0;
    while (old.getNumBytesAsUTF8() < (size_t) logSizeLimit - 100)
        old << "old line " << juce::String (n++).paddedLeft ('0', 6) << " " << juce::String::repeatedString ("z", 80) << "\n";
    ASSERT_TRUE (log().replaceWithText (old));
    report ("Quorvela Amp", "GL", juce::String::repeatedString ("n", 500));

    const auto text = log().loadFileAsString();
    EXPECT_LE (log().getSize(), logKeptTail + 600);
    EXPECT_TRUE (text.startsWith ("old line ")) << "the kept part starts at a line start";
    EXPECT_TRUE (text.contains ("old line " + juce::String (n - 1).paddedLeft ('0', 6)));
    EXPECT_FALSE (text.contains ("old line 000000"));
    EXPECT_TRUE (text.trimEnd().endsWith (juce::String::repeatedString ("n", 500)));
}

TEST_F (GpuLogFixture, ManyReportsNeverPassTheBound)
{
    for (int i = 0; i < 200; ++i)
        report ("Quorvela Amp", "GL", juce::String (i) + " " + juce::String::repeatedString ("w", 2900));
    EXPECT_LE (log().getSize(), logSizeLimit);
    EXPECT_TRUE (lines()[lines().size() - 1].contains ("199 www"));
}

TEST_F (GpuLogFixture, AFolderThatCannotBeMadeDropsTheReport)
{
    // A file where the data folder should be.
    ASSERT_TRUE (base.getFile().getChildFile ("Brannoch").create());
    report ("Quorvela Amp", "GL", "x");
    EXPECT_FALSE (log().exists());
}

TEST (GpuLogHook, InstalledWriterGetsReportsUntilRemoved)
{
    static int calls = 0;
    const GpuLogWriter counting = [] (const juce::String&, const juce::String&, const juce::String&) { ++calls; };
    reportToGpuLog ("Quorvela Amp", "", "dropped");
    EXPECT_EQ (installGpuLogWriter (counting), nullptr);
    reportToGpuLog ("Quorvela Amp", "", "kept");
    EXPECT_EQ (installGpuLogWriter (nullptr), counting);
    reportToGpuLog ("Quorvela Amp", "", "dropped");
    EXPECT_EQ (calls, 1);
}

// Writers in other processes append to the same file: no line may be lost, trims included.
TEST_F (GpuLogFixture, ProcessesWritingAtOnceLoseNoLine)
{
    if (const char* child = std::getenv ("QV_GPULOG_CHILD"))
    {
        const juce::String tag (child);
        for (int i = 0; i < 150; ++i)
            writeGpuLogTo (juce::File (std::getenv ("QV_GPULOG_BASE")), { "Quorvela Amp" }, "Quorvela Amp", "GL",
                           tag + " " + juce::String (i) + " " + juce::String::repeatedString ("p", 1500));
        return;
    }
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    for (int c = 0; c < 3; ++c)
    {
        auto child = std::make_unique<juce::ChildProcess>();
        const auto cmd = "env QV_GPULOG_CHILD=c" + juce::String (c) + " QV_GPULOG_BASE=" + base.getFile().getFullPathName().quoted()
                         + " " + self.quoted() + " --gtest_filter=GpuLogFixture.ProcessesWritingAtOnceLoseNoLine";
        ASSERT_TRUE (child->start (juce::StringArray { "/bin/sh", "-c", cmd }, 0));
        children.push_back (std::move (child));
    }
    for (auto& child : children)
    {
        ASSERT_TRUE (child->waitForProcessToFinish (60000));
        EXPECT_EQ (child->getExitCode(), 0u);
    }
    // 450 lines of about 1.5 KB pass the bound twice: a trim drops the oldest lines only, so
    // each writer's kept lines are whole and follow each other up to its last one.
    const auto l = lines();
    EXPECT_LE (log().getSize(), logSizeLimit);
    int last[3] = { -1, -1, -1 };
    for (const auto& line : l)
    {
        const auto detail = line.fromFirstOccurrenceOf ("GL: GL  |  ", false, false);
        ASSERT_TRUE (detail.startsWith ("c")) << line.substring (0, 80);
        const int c = detail.substring (1, 2).getIntValue();
        const int i = detail.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        ASSERT_TRUE (c >= 0 && c < 3);
        EXPECT_EQ (detail.length(), juce::String ("c0 ").length() + juce::String (i).length() + 1 + 1500);
        if (last[c] >= 0)
            EXPECT_EQ (i, last[c] + 1) << "a writer's kept lines follow each other";
        last[c] = i;
    }
    for (int c = 0; c < 3; ++c)
        if (last[c] >= 0)
            EXPECT_EQ (last[c], 149) << "a writer with kept lines has its last one kept";
    EXPECT_GE (l.size(), 80);
}
