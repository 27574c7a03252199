// The editor of the built VST3, opened on the desktop and closed again many times, as hosts do
// when a user shows and hides it. Needs a display.
#include "HostedVst3.h"

#include "face/WebPExport.h"

#include "XHosting.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
const bool xReady = qvtest::prepareXForHosting();
} // namespace

namespace
{
void cycleEditor (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        {
            juce::DocumentWindow window ("Quorvela Amp", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            for (int b = 0; b < 4; ++b)
            {
                buffer.clear();
                plugin.processBlock (buffer, midi);
                qvtest::pumpMessages (10);
            }
            if (round % 2 == 1)
                window.setSize (window.getWidth() + 10, window.getHeight() + 10);
            window.clearContentComponent();
        }
        editor.reset();
        EXPECT_EQ (plugin.getActiveEditor(), nullptr);
        qvtest::pumpMessages (5);
    }
    plugin.releaseResources();
}
} // namespace

// The built bundle as shipped: whichever editor its factory art allows.
TEST (Vst3Editor, OpensAndClosesRepeatedlyWhileProcessing)
{
    ASSERT_TRUE (xReady);
    auto plugin = qvtest::loadVst3 (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    cycleEditor (*plugin);
}

// A copy of the bundle without its dashboard art: the missing data screen, opened again and again.
TEST (Vst3Editor, MissingDataScreenOpensAndClosesRepeatedlyWithoutArt)
{
    ASSERT_TRUE (xReady);
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const juce::File built (QV_VST3_BUNDLE);
    const auto copy = folder.getFile().getChildFile (built.getFileName());
    ASSERT_TRUE (built.copyDirectoryTo (copy));
    copy.getChildFile ("Contents/Resources/Factory/Faces").deleteRecursively();
    {
        auto plugin = qvtest::loadVst3At (copy.getFullPathName(), 48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> probe (plugin->createEditorIfNeeded());
        ASSERT_NE (probe, nullptr);
        EXPECT_EQ (probe->getBounds(), juce::Rectangle<int> (0, 0, 720, 420));
        probe.reset();
        cycleEditor (*plugin);
    }
    folder.getFile().deleteRecursively();
}

// A copy of the bundle whose factory folder holds a small dashboard art set: the dashboard opens.
TEST (Vst3Editor, DashboardOpensAndClosesRepeatedlyWithArt)
{
    ASSERT_TRUE (xReady);
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const juce::File built (QV_VST3_BUNDLE);
    const auto copy = folder.getFile().getChildFile (built.getFileName());
    ASSERT_TRUE (built.copyDirectoryTo (copy));
    const auto faces = copy.getChildFile ("Contents/Resources/Factory/Faces/QuorvelaAmp");
    juce::Image art (juce::Image::ARGB, 64, 36, true);
    art.clear (art.getBounds().withTrimmedTop (18), juce::Colour (0xff3b2a1e));
    for (const char* name : { "dashboard.webp", "knob-drive.webp", "knob-tone.webp", "fader-cap.webp", "wheel_clean.webp" })
        ASSERT_TRUE (dunmere::face::writeWebP (faces.getChildFile (name), art, 80.0f));
    {
        auto plugin = qvtest::loadVst3At (copy.getFullPathName(), 48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> probe (plugin->createEditorIfNeeded());
        ASSERT_NE (probe, nullptr);
        EXPECT_NE (probe->getBounds(), juce::Rectangle<int> (0, 0, 720, 420)) << "the missing data screen, not the dashboard";
        probe.reset();
        cycleEditor (*plugin);
    }
    folder.getFile().deleteRecursively();
}
