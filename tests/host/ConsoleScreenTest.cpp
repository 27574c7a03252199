// The console as a user meets it: in the standalone program's window and in a VST3 host's editor
// window, with a small art set of our own beside the program (the shipped art comes later).
// Needs a display.
#include "HostedVst3.h"

#include "face/WebPExport.h"

#include "XHosting.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "XDisplay.h"

#include <set>

namespace
{
// Set during static initialisation, before main and so before either test opens a display. Each
// test asserts on the stored result, since a gtest assertion has no test to fail this early.
const bool xReady = qvtest::prepareXForHosting();

// A copy of a built deliverable's folder whose Factory folder links the real content and adds
// the art file that makes the console the editor.
struct ArtCopy
{
    // Only a unique path at first; the constructor makes a folder there.
    juce::TemporaryFile root;
    // The first name must be the program or library itself, as it is the one marked executable.
    // Names are relative to programFolder.
    explicit ArtCopy (const juce::File& programFolder, const juce::StringArray& files)
    {
        auto folder = root.getFile();
        folder.createDirectory();
        for (const auto& name : files)
            programFolder.getChildFile (name).copyFileTo (folder.getChildFile (name));
        folder.getChildFile (files[0]).setExecutePermission (true);
        auto factory = folder.getChildFile ("Factory");
        factory.createDirectory();
        // Entries are linked one by one, not Factory as a whole, so that Factory is a directory of
        // this copy while the content is not duplicated.
        for (const auto& entry : programFolder.getChildFile ("Factory").findChildFiles (juce::File::findFilesAndDirectories, false))
            entry.createSymbolicLink (factory.getChildFile (entry.getFileName()), true);
        juce::Image art (juce::Image::ARGB, 16, 16, true);
        art.clear (art.getBounds(), juce::Colour (0xff30284a));
        // EXPECT rather than ASSERT: gtest's fatal assertions return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE (dunmere::face::writeWebP (factory.getChildFile ("Faces/QuorvelaAmp/dashboard.webp"), art, 80.0f));
    }
    // This runs before the destructor of root, which deletes a single file and could not remove a
    // filled folder. deleteRecursively does not follow symbolic links by default, so the links go
    // and the real content stays.
    ~ArtCopy() { root.getFile().deleteRecursively(); }
    juce::File file (const juce::String& name) const { return root.getFile().getChildFile (name); }
};

// An X connection of the test's own, for looking at the screen and moving the pointer. It may be
// null when no display opens, and the methods do not check, so a test asserts on it first.
struct Desktop
{
    Display* display = qvtest::openDisplay();
    ~Desktop()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Pixels of a screen area, 0xRRGGBB.
    std::vector<juce::uint32> grab (juce::Rectangle<int> r)
    {
        std::vector<juce::uint32> pixels;
        XSync (display, False);
        auto* image = XGetImage (display, DefaultRootWindow (display), r.getX(), r.getY(), (unsigned) r.getWidth(),
                                 (unsigned) r.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                pixels.push_back ((juce::uint32) XGetPixel (image, x, y) & 0xffffffu);
        XDestroyImage (image);
        return pixels;
    }

    // The largest mapped top-level window (the program's own; the display has no other).
    juce::Rectangle<int> findWindow()
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        juce::Rectangle<int> found;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            // The windows are children of the root, so x and y are already screen coordinates. An
            // empty result means that nothing is mapped yet, which callers use to keep polling.
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.width * attributes.height > found.getWidth() * found.getHeight())
                found = { attributes.x, attributes.y, attributes.width, attributes.height };
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    // Moves, presses, moves in ten steps and releases, with real pointer events through XTest.
    // XFlush only sends them, so between() runs after each one to give the receiver time to handle
    // it. When the editor lives in this process, it must pump messages, or the events would stay
    // unhandled until the drag is over. It runs 13 times in all.
    void drag (juce::Point<int> from, juce::Point<int> to, const std::function<void()>& between)
    {
        XTestFakeMotionEvent (display, -1, from.x, from.y, 0);
        XFlush (display);
        between();
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        between();
        for (int step = 1; step <= 10; ++step)
        {
            const auto p = from + (to - from) * step / 10;
            XTestFakeMotionEvent (display, -1, p.x, p.y, 0);
            XFlush (display);
            between();
        }
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
        between();
    }
};

// Samples every 13th pixel, which is enough to tell a drawn screen from a flat one and keeps the
// set cheap to fill.
size_t distinctColours (const std::vector<juce::uint32>& pixels)
{
    std::set<juce::uint32> colours;
    for (size_t i = 0; i < pixels.size(); i += 13)
        colours.insert (pixels[i]);
    return colours.size();
}

// Where the drive knob's centre lies in a console of this width, in its own pixels.
juce::Point<int> driveKnobCentre (int width)
{
    // The layout is given on a canvas 1672 wide and scales with the width alone. At 1024 the scale
    // is 0.6124, so the centre (485.33, 843) lands on (297, 516).
    const float s = (float) width / 1672.0f;
    return { juce::roundToInt ((436.8333f + 48.5f) * s), juce::roundToInt ((794.5f + 48.5f) * s) };
}

// Records what a host would hear from a parameter. Each gesture start and end adds a word to
// events, so one drag reads "begin end " and a drag split in two would read "begin end begin end
// ".
struct HostSide final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { events += starting ? "begin " : "end "; }
    std::atomic<int> values { 0 };
    juce::String events;
};
} // namespace

TEST (ConsoleScreen, TheStandaloneProgramShowsTheConsole)
{
    ASSERT_TRUE (xReady);
    Desktop screen;
    ASSERT_NE (screen.display, nullptr);
    const juce::File program (QV_STANDALONE_PROGRAM);
    ArtCopy copy (program.getParentDirectory(), { program.getFileName() });

    juce::TemporaryFile home;
    home.getFile().createDirectory();
    // Set before the start, as the child inherits this environment. Whatever it keeps under HOME
    // then starts out empty.
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { copy.file (program.getFileName()).getFullPathName() },
                              juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));

    juce::Rectangle<int> window;
    // Polls for up to 20 seconds, 200 times 100 ms, and stops at the first window found.
    for (int i = 0; i < 200 && window.isEmpty(); ++i)
    {
        juce::Thread::sleep (100);
        window = screen.findWindow();
    }
    if (window.isEmpty())
    {
        // Asked before the kill, to tell a crash from a program that runs without a window. The
        // kill has to come before the output is read, because readAllProcessOutput waits until the
        // process has ended.
        const bool running = child.isRunning();
        child.kill();
        FAIL() << "no window; running " << running << "\n" << child.readAllProcessOutput().getLastCharacters (3000);
    }
    juce::Thread::sleep (1500);
    // Looked up again because the window may have moved or grown since it was first seen.
    window = screen.findWindow();

    // The console fills the window's width with the canvas's proportions below the title bar.
    const int editorHeight = juce::roundToInt ((float) window.getWidth() * 941.0f / 1672.0f);
    // What is left above the editor is the title bar, at most 80 pixels. For a window 1024 wide
    // the editor takes 576 of the height, and the crop below cuts off the rest from the top.
    EXPECT_GE (window.getHeight(), editorHeight);
    EXPECT_LE (window.getHeight() - editorHeight, 80);
    const auto editor = window.withTrimmedTop (window.getHeight() - editorHeight);
    const auto pixels = screen.grab (editor);
    ASSERT_FALSE (pixels.empty());
    // The art is one flat colour, so this many colours must come from the controls drawn over it.
    EXPECT_GT (distinctColours (pixels), 20u);
    if (const auto* path = std::getenv ("QV_SCREEN_PNG"))
    {
        juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);
        for (int y = 0; y < editor.getHeight(); ++y)
            for (int x = 0; x < editor.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[(size_t) (y * editor.getWidth() + x)]));
        // FileOutputStream appends to an existing file, so an old picture has to go first.
        juce::File (path).deleteFile();
        juce::FileOutputStream out { juce::File (path) };
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // The program is stopped before its home folder is removed from under it.
    child.kill();
    home.getFile().deleteRecursively();
}

TEST (ConsoleScreen, AKnobDragInTheVst3EditorIsOneGestureAndAHostChangeComesBack)
{
    ASSERT_TRUE (xReady);
    Desktop screen;
    ASSERT_NE (screen.display, nullptr);
    const juce::File library (juce::File (QV_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Quorvela Amp.so"));
    juce::TemporaryFile bundle;
    // The host is given a bundle folder, so the copied library goes where a VST3 bundle keeps its
    // Linux binary, with Factory beside it. That Factory is a link into the ArtCopy, which must
    // therefore outlive the plugin.
    const auto contents = bundle.getFile().getChildFile ("Quorvela Amp.vst3/Contents/x86_64-linux");
    contents.createDirectory();
    ArtCopy copy (library.getParentDirectory(), { library.getFileName() });
    copy.file (library.getFileName()).copyFileTo (contents.getChildFile (library.getFileName()));
    copy.file ("Factory").createSymbolicLink (contents.getChildFile ("Factory"), true);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFile().getChildFile ("Quorvela Amp.vst3").getFullPathName());
    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    juce::AudioProcessorParameter* gain = nullptr;
    // This is the parameter that the knob at driveKnobCentre is expected to move.
    for (auto* p : plugin->getParameters())
        if (p->getName (64) == "Gain")
            gain = p;
    ASSERT_NE (gain, nullptr);
    HostSide host;
    gain->addListener (&host);
    const float before = gain->getValue();

    juce::MemoryBlock stateBefore, stateOpen;
    plugin->getStateInformation (stateBefore);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1024);
        qvtest::pumpMessages (300);
        // Opening the editor leaves the state the host would save as it was.
        plugin->getStateInformation (stateOpen);
        EXPECT_TRUE (stateOpen == stateBefore);
        juce::DocumentWindow window ("Host", juce::Colours::black, 0);
        window.setTitleBarHeight (0);
        // The window takes the editor's size but not its ownership, which stays with the
        // unique_ptr.
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        qvtest::pumpMessages (1500);

        const auto knob = editor->getScreenPosition() + driveKnobCentre (editor->getWidth());
        // Drags 60 pixels upwards, which must raise the value. The editor runs on this same
        // thread, so the callback pumps messages instead of sleeping.
        screen.drag (knob, knob - juce::Point<int> (0, 60), [] { qvtest::pumpMessages (60); });
        // The editor's GL frames share the message thread with the drag: give the release time.
        for (int waited = 0; waited < 5000 && host.events != "begin end "; waited += 20)
            qvtest::pumpMessages (20);
        qvtest::pumpMessages (100);
        EXPECT_EQ (host.events, "begin end ");
        EXPECT_GT (host.values.load(), 0);
        EXPECT_GT (gain->getValue(), before + 0.05f);

        // A change from the host turns the knob on screen.
        const auto area = juce::Rectangle<int> (70, 70).withCentre (knob);
        const auto shown = screen.grab (area);
        // Picks the far end of the range, so the value moves by at least 0.45 and the knob must
        // look different: from 0.6 it goes to 0.05, from 0.4 to 0.95.
        gain->setValueNotifyingHost (gain->getValue() > 0.5f ? 0.05f : 0.95f);
        qvtest::pumpMessages (600);
        // Ends at the first repaint that differs, or after about 5 seconds, when the check below
        // fails.
        for (int waited = 0; waited < 5000 && screen.grab (area) == shown; waited += 100)
            qvtest::pumpMessages (100);
        EXPECT_NE (screen.grab (area), shown);
        // The window lets go of the editor before the block deletes both. The editor must also be
        // gone before the plugin it belongs to is reset.
        window.clearContentComponent();
    }
    // The listener is a local that is destroyed before the plugin variable, so the parameter must
    // not keep a pointer to it. The plugin is then released before its bundle is deleted.
    gain->removeListener (&host);
    plugin.reset();
    bundle.getFile().deleteRecursively();
}
