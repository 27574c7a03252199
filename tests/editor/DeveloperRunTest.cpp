/*
 * Runs the dashboard editor unattended in the two ways that environment variables select: saving
 * one picture of the face, and walking a script of steps while logging them. The fixture lays out
 * a small art folder; a test sets its variable before it opens the editor, then calls the frame
 * function by hand, so that counts of refreshes decide when things happen.
 */
#include "../console/ConsoleTestKit.h"

#include "editor/KestrineEditor.h"
#include "face/WebPExport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if QV_DEVELOPER_HOOKS
namespace
{
struct DeveloperRun : ::testing::Test
{
    std::unique_ptr<dunmere::AmpProcessor> amp = qvtest::makeAmpProcessor();
    juce::TemporaryFile temp;
    // TemporaryFile only picks a free name, so the path can become a folder. The factory member is
    // built from this one and must stay below it.
    juce::File root = temp.getFile();
    juce::File factory = root.getChildFile ("Factory");

    DeveloperRun()
    {
        const auto faces = factory.getChildFile ("Faces/QuorvelaAmp");
        juce::Image art (juce::Image::ARGB, 64, 36, true);
        art.clear (art.getBounds(), juce::Colour (0xff3b2a1e));
        dunmere::face::writeWebP (faces.getChildFile ("dashboard.webp"), art, 90.0f);
        juce::Image knob (juce::Image::ARGB, 32, 32, true);
        juce::Graphics (knob).fillEllipse (2, 2, 28, 28);
        for (const char* name : { "knob-drive.webp", "knob-tone.webp", "fader-cap.webp" })
            dunmere::face::writeWebP (faces.getChildFile (name), knob, 90.0f);
    }
    ~DeveloperRun() override
    {
        // Variables belong to the whole process and would otherwise reach editors opened by later
        // tests.
        unsetenv ("KESTRINE_SNAPSHOT");
        unsetenv ("KESTRINE_TOUR");
        root.deleteRecursively();
    }
    std::unique_ptr<juce::AudioProcessorEditor> open()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (
            dunmere::kestrine::createEditorWith (*amp, [folder = factory] (const juce::String&) { return folder; }));
        editor->setSize (1672, 941);
        return editor;
    }
    // Display refreshes, paced as the display's would be.
    static void refresh (dunmere::kestrine::KestrineEditor& dash, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            juce::Thread::sleep (14);
            dash.frame();
            // Empties the message queue, so that whatever a frame posted has run before the next
            // frame.
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        }
    }
};
} // namespace

TEST_F (DeveloperRun, TheStillIsWrittenOnceTheDashboardHasSettled)
{
    const auto still = root.getChildFile ("stills/face.png");
    setenv ("KESTRINE_SNAPSHOT", still.getFullPathName().toRawUTF8(), 1);
    auto editor = open();
    auto* dash = dynamic_cast<dunmere::kestrine::KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    EXPECT_TRUE (dash->isStill());
    refresh (*dash, dunmere::kestrine::KestrineEditor::stillRefreshes - 2);
    EXPECT_FALSE (still.exists()) << "not before it has settled";
    // Six refreshes past the limit in total, yet the count checked below stops at the limit.
    refresh (*dash, 8);
    ASSERT_TRUE (still.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (still);
    EXPECT_EQ (image.getWidth(), 1672);
    EXPECT_EQ (image.getHeight(), 941);
    EXPECT_EQ (dash->developerRun().stillChecks, dunmere::kestrine::KestrineEditor::stillRefreshes);
    // Only once.
    still.deleteFile();
    // The file is gone, so a second write would show as a new file.
    refresh (*dash, dunmere::kestrine::KestrineEditor::stillRefreshes + 2);
    EXPECT_FALSE (still.exists());
}

TEST_F (DeveloperRun, TheTourWalksItsStepsAndLogsEachOne)
{
    const auto script = root.getChildFile ("tour.txt");
    // Five lines, but the comment and the blank one are dropped, which leaves three steps.
    script.replaceWithText ("# a short walk\ndirty\n\nsize 1200 675\nclean\n");
    setenv ("KESTRINE_TOUR", script.getFullPathName().toRawUTF8(), 1);
    auto editor = open();
    auto* dash = dynamic_cast<dunmere::kestrine::KestrineEditor*> (editor.get());
    ASSERT_NE (dash, nullptr);
    EXPECT_EQ (dash->developerRun().steps, juce::StringArray ({ "dirty", "size 1200 675", "clean" }));
    // A step is held for tourStepRefreshes; the 2 extra give the first one room to take effect.
    refresh (*dash, dunmere::kestrine::KestrineEditor::tourStepRefreshes + 2);
    // Dirty is position 2, or the last one on a lever with fewer positions.
    EXPECT_EQ (dash->lever().getPosition(), std::min (2, dash->lever().positionCount() - 1));
    refresh (*dash, dunmere::kestrine::KestrineEditor::tourStepRefreshes);
    EXPECT_EQ (editor->getWidth(), 1200);
    refresh (*dash, dunmere::kestrine::KestrineEditor::tourStepRefreshes + 4);
    juce::StringArray lines;
    lines.addTokens (script.withFileExtension ("log").loadFileAsString(), "\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].startsWith ("dirty held ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("size 1200 675 held ")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("clean held ")) << lines[2];
    // The log ends its lines with CR LF; splitting at LF leaves the CR on each.
    EXPECT_TRUE (lines[2].endsWith ("\r"));
}
#endif
