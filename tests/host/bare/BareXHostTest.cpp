// The editors in hosts built on Xlib alone, on an X server of the test's own that no window
// manager has touched (so the window manager's atoms do not exist), with Xlib's own error
// handler: any X error the plug-in causes ends this program, as it would end such a host.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

// Xlib's macros after the VST3 interfaces.
#include "EditorHostKit.h"

#include "XDisplay.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clapabi;
namespace vst = Steinberg::Vst;

namespace
{
// Xvfb on a display number it picks itself, as DISPLAY for the rest of the program.
class OwnXServer
{
public:
    // Starts the server and blocks until it has reported its display number or closed the pipe. On
    // any failure the name stays empty, which running() turns into false.
    OwnXServer()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;
        // The text is built before the fork, so the child has nothing to allocate between fork and
        // exec.
        const auto fd = std::to_string (fds[1]);
        pid = fork();
        if (pid == 0)
        {
            // The server goes with this program, also when an X error ends it.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            // The display number travels through the pipe, not through standard output, so
            // silencing both output streams loses nothing that is read below.
            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, 1);
            dup2 (quiet, 2);
            close (fds[0]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24", (char*) nullptr);
            // Reached only when Xvfb could not be started. _exit skips the exit handlers and
            // stream buffers inherited from the test program, and the closing pipe ends the
            // parent's read.
            _exit (127);
        }
        // Zero stands for "no child" from here on. A -1 left in place would make the destructor's
        // kill signal every process this user may signal.
        if (pid < 0)
            pid = 0;
        // The parent's copy of the write end has to go before the read: while it stays open, a
        // child that dies without writing would never give an end of file, and the loop below
        // would hang.
        close (fds[1]);
        // The server writes its display number and a line end once it takes connections.
        int number = -1;
        // Reads one digit at a time: "12" and a line end give 1, then 1 * 10 + 2 = 12, and the
        // line end stops the loop. With no digit at all the number stays -1, which differs from
        // the valid display 0.
        for (char c = 0; pid != 0 && read (fds[0], &c, 1) == 1 && c >= '0' && c <= '9';)
            number = (number < 0 ? 0 : number * 10) + (c - '0');
        close (fds[0]);
        if (number >= 0)
        {
            char text[16];
            std::snprintf (text, sizeof (text), ":%d", number);
            name = text;
            // Overwrites the value an earlier server set, so displays opened by name from DISPLAY
            // afterwards reach the newest server. It has to happen before the test opens its
            // connection.
            setenv ("DISPLAY", text, 1);
        }
    }

    ~OwnXServer()
    {
        if (pid != 0)
        {
            kill (pid, SIGTERM);
            // Collects the ended child, so that it does not stay behind as a zombie.
            waitpid (pid, nullptr, 0);
        }
    }

    // Tells that the server came up and reported a display, not that it is still alive.
    bool running() const { return ! name.empty(); }

    pid_t pid = 0;
    std::string name;
};

// A fresh server for each test, whose atoms no earlier test made; all of them run until the
// program ends, as the plug-ins' own display connections may.
OwnXServer& ownServer()
{
    // A deque builds each server in place and never moves it when another is added, so returned
    // references stay valid and no destructor kills a server early. The static lifetime ends them
    // at program exit.
    static std::deque<OwnXServer> servers;
    return servers.emplace_back();
}

// The host's own event loop for a while: its windows' events, as any Xlib host reads them.
void serveEvents (Display* display, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        // XNextEvent blocks on an empty queue, so it is called only while XPending counts
        // something. XPending also flushes requests still waiting in the output buffer.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Noise through the plug-in on an audio thread of its own until stopped.
class AudioRunning
{
public:
    // The thread keeps its own copy of the function, but whatever that function captured by
    // reference must outlive this object. Declare it after the buffers it uses, so that it is
    // destroyed, and the thread joined, first.
    explicit AudioRunning (const std::function<void()>& block) : thread ([this, block] {
        while (! stop)
        {
            block();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    })
    {
    }
    ~AudioRunning()
    {
        // Waits for the block in progress to finish. Without the join, destroying a running thread
        // object would terminate the program.
        stop = true;
        thread.join();
    }

private:
    // Declared before the thread because members are initialised in this order: the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The built VST3 bundle through its own interfaces only: component, processor and controller,
// connected as a host connects them, with the editor's view embedded in a plain X window.
class Vst3Module
{
public:
    // Any step that fails returns early and leaves the factory null, which is what a caller
    // checks.
    Vst3Module()
    {
        const auto binary = std::string (QV_VST3_BUNDLE) + "/Contents/x86_64-linux/Quorvela Amp.so";
        handle = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        using Exit = bool (*)();
        using GetFactory = Steinberg::IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        // The module's entry function has to succeed before its factory is asked for.
        if (entry == nullptr || exit == nullptr || getFactory == nullptr || ! entry (handle))
            return;
        factory = getFactory();
    }
    // The order matters: the factory's code lives in the library, so it is released before the
    // module's exit function runs, and the library is unloaded last. Instances made from the
    // factory must be gone by then.
    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        if (exit != nullptr && factory != nullptr)
            exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    Steinberg::IPluginFactory* factory = nullptr;

private:
    void* handle = nullptr;
    bool (*exit)() = nullptr;
};

// Asks an object for another of its interfaces. A successful query adds a reference, which the
// caller has to release; a null object or a refused query gives null.
template <typename Interface>
Interface* queried (Steinberg::FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Owns one component and its separate controller. The constructor cannot report failure, so it
// stops at the first step that fails and start() then returns false.
class Vst3Instance
{
public:
    explicit Vst3Instance (Steinberg::IPluginFactory& factory)
    {
        // Takes the first audio effect class that can be created; the loop ends as soon as the
        // component is set.
        for (Steinberg::int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::string (info.category) == kVstAudioEffectClass)
                factory.createInstance (info.cid, vst::IComponent::iid, (void**) &component);
        }
        if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
            return;
        Steinberg::TUID controllerId {};
        if (component->getControllerClassId (controllerId) != Steinberg::kResultOk
            || factory.createInstance (controllerId, vst::IEditController::iid, (void**) &controller) != Steinberg::kResultOk
            || controller->initialize (nullptr) != Steinberg::kResultOk)
            return;
        componentPoint = queried<vst::IConnectionPoint> (component);
        controllerPoint = queried<vst::IConnectionPoint> (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            // Each side is given the other, since a connection carries messages in one direction
            // only.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        // Queried last, so a processor that is not null implies that component and controller were
        // both initialised.
        processor = queried<vst::IAudioProcessor> (component);
    }

    ~Vst3Instance()
    {
        // Taken down in reverse: the two halves are disconnected while both still exist, then the
        // extra interface references go, then each half is terminated before its last release.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (Steinberg::FUnknown* p : { (Steinberg::FUnknown*) componentPoint, (Steinberg::FUnknown*) controllerPoint,
                                         (Steinberg::FUnknown*) processor })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // The setup is given while the component is still inactive, as VST3 requires, and processing
    // is switched on only if activation succeeded. The block size is the most samples a later
    // process call may carry.
    bool start (int block)
    {
        if (processor == nullptr || controller == nullptr)
            return false;
        vst::ProcessSetup setup { vst::kRealtime, vst::kSample32, block, 48000.0 };
        if (processor->setupProcessing (setup) != Steinberg::kResultOk)
            return false;
        component->activateBus (vst::kAudio, vst::kInput, 0, true);
        component->activateBus (vst::kAudio, vst::kOutput, 0, true);
        return component->setActive (true) == Steinberg::kResultOk && processor->setProcessing (true) == Steinberg::kResultOk;
    }

    // Undoes start() in reverse order. It checks no pointers, so call it only after start()
    // returned true, and after the audio thread has ended.
    void stop()
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    // References held by this object until its destructor; users borrow them and must not release
    // them.
    vst::IComponent* component = nullptr;
    vst::IEditController* controller = nullptr;
    vst::IAudioProcessor* processor = nullptr;

private:
    vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
};
} // namespace

TEST (BareXHost, TheClapEditorOpensResizesAndClosesTwiceWithoutAWindowManager)
{
    ASSERT_TRUE (ownServer().running()) << "no Xvfb to run an X server of the test's own";
    // The order of these steps counts: the server sets DISPLAY first, and only then is a
    // connection opened.
    ASSERT_TRUE (qvtest::prepareXForHosting (false));
    Display* display = qvtest::openDisplay();
    ASSERT_NE (display, nullptr);
    // With True the call only looks the atom up and does not create it, so the check itself leaves
    // the server untouched.
    ASSERT_EQ (XInternAtom (display, "WM_STATE", True), (Atom) None) << "a window manager's atoms are there already";

    claptest::Library library (QV_CLAP_PLUGIN);
    claptest::Host host;
    claptest::Plugin plugin (library, host);
    ASSERT_TRUE (plugin);
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    ASSERT_TRUE (plugin.startProcessing());
    const auto* gui = qvtest::guiOf (plugin);
    ASSERT_NE (gui, nullptr);
    const auto* p = plugin.plugin;
    {
        claptest::AudioIo io (256);
        std::mt19937 random (3);
        // Declared after the buffers and the generator it uses, and inside its own scope, so the
        // thread has been joined before stopProcessing() below. Only this thread touches them
        // meanwhile.
        AudioRunning audio ([&] {
            std::uniform_real_distribution<float> d (-0.1f, 0.1f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    io.in (c)[i] = d (random);
            plugin.process (io.process (256, nullptr, nullptr));
        });
        // The second round opens the editor again in the same plug-in instance, with audio still
        // running, so anything the first closing left behind would meet it.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            ASSERT_TRUE (gui->create (p, windowApiX11, false));
            std::uint32_t w = 0, h = 0;
            ASSERT_TRUE (gui->get_size (p, &w, &h));
            qvtest::HostWindow window (display, w, h);
            const auto parent = window.embedding();
            ASSERT_TRUE (gui->set_parent (p, &parent));
            ASSERT_TRUE (gui->show (p));
            serveEvents (display, 400);

            // A quarter larger in whole numbers: 801 gives 4005 / 4 = 1001. The plug-in may then
            // change both values, and the adjusted ones are used for the window, the editor and
            // the comparison.
            std::uint32_t bigger = w * 5 / 4, taller = h * 5 / 4;
            ASSERT_TRUE (gui->adjust_size (p, &bigger, &taller));
            window.resize (bigger, taller);
            EXPECT_TRUE (gui->set_size (p, bigger, taller));
            serveEvents (display, 400);
            EXPECT_EQ (window.embeddedSize(), (std::pair<unsigned, unsigned> (bigger, taller)));

            EXPECT_TRUE (gui->hide (p));
            // The editor goes while the host's window still exists, and the events that follow are
            // served before the window leaves scope.
            gui->destroy (p);
            serveEvents (display, 100);
        }
    }
    plugin.stopProcessing();
    XCloseDisplay (display);
}

TEST (BareXHost, TheVst3EditorOpensResizesAndClosesTwiceWithoutAWindowManager)
{
    ASSERT_TRUE (ownServer().running()) << "no Xvfb to run an X server of the test's own";
    ASSERT_TRUE (qvtest::prepareXForHosting (false));
    Display* display = qvtest::openDisplay();
    ASSERT_NE (display, nullptr);

    ASSERT_EQ (XInternAtom (display, "WM_STATE", True), (Atom) None) << "a window manager's atoms are there already";

    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);
    {
        // The inner scope destroys the instance before the module, whose destructor unloads the
        // code the instance runs.
        Vst3Instance plugin (*module.factory);
        constexpr int block = 256;
        ASSERT_TRUE (plugin.start (block));
        {
            std::vector<float> in[2], out[2];
            float *inPtrs[2], *outPtrs[2];
            for (int c = 0; c < 2; ++c)
            {
                in[c].assign (block, 0.0f);
                out[c].assign (block, 0.0f);
                inPtrs[c] = in[c].data();
                outPtrs[c] = out[c].data();
            }
            std::mt19937 random (3);
            // The bus and process structures are rebuilt for each block, but they point at the
            // vectors outside, which outlive the thread. They describe one stereo bus each way.
            AudioRunning audio ([&] {
                std::uniform_real_distribution<float> d (-0.1f, 0.1f);
                for (int c = 0; c < 2; ++c)
                    for (auto& x : in[c])
                        x = d (random);
                vst::AudioBusBuffers inBus {}, outBus {};
                inBus.numChannels = outBus.numChannels = 2;
                inBus.channelBuffers32 = inPtrs;
                outBus.channelBuffers32 = outPtrs;
                vst::ProcessData data {};
                data.processMode = vst::kRealtime;
                data.symbolicSampleSize = vst::kSample32;
                data.numSamples = block;
                data.numInputs = data.numOutputs = 1;
                data.inputs = &inBus;
                data.outputs = &outBus;
                plugin.processor->process (data);
            });
            for (int round = 0; round < 2; ++round)
            {
                SCOPED_TRACE (round);
                auto* view = plugin.controller->createView (vst::ViewType::kEditor);
                ASSERT_NE (view, nullptr);
                ASSERT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
                Steinberg::ViewRect rect {};
                ASSERT_EQ (view->getSize (&rect), Steinberg::kResultOk);
                qvtest::HostWindow window (display, (std::uint32_t) rect.getWidth(), (std::uint32_t) rect.getHeight());
                // The window's X id itself is passed as the pointer value, not the address of a
                // variable holding it.
                ASSERT_EQ (view->attached ((void*) window.window, Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultOk);
                serveEvents (display, 400);

                if (view->canResize() == Steinberg::kResultTrue)
                {
                    Steinberg::ViewRect bigger { 0, 0, rect.getWidth() * 5 / 4, rect.getHeight() * 5 / 4 };
                    // The view may alter the rectangle to a size it accepts, so the window, onSize
                    // and the final check all use it as it stands after this call.
                    view->checkSizeConstraint (&bigger);
                    window.resize ((std::uint32_t) bigger.getWidth(), (std::uint32_t) bigger.getHeight());
                    EXPECT_EQ (view->onSize (&bigger), Steinberg::kResultOk);
                    serveEvents (display, 400);
                    EXPECT_EQ (window.embeddedSize(), (std::pair<unsigned, unsigned> ((unsigned) bigger.getWidth(), (unsigned) bigger.getHeight())));
                }
                // Detaches the view from the window before the reference from createView is given
                // back.
                EXPECT_EQ (view->removed(), Steinberg::kResultOk);
                view->release();
                serveEvents (display, 100);
            }
        }
        // Runs after the scope above has joined the audio thread, so no process call can overlap
        // the deactivation.
        plugin.stop();
    }
    XCloseDisplay (display);
}
