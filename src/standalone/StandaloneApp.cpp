/*
 * Runs the standalone program from launch to exit: it opens a window with the plug-in's editor, or
 * a bare holder when no display is found, and saves the session on the way out. The settings are
 * created with the first holder, lent to it as a raw pointer and saved in shutdown. SIGTERM
 * travels as an atomic flag from the signal handler to a timer, which then joins the desktop's own
 * quit path in systemRequestedQuit.
 */
#include "standalone/StandaloneApp.h"

#include "standalone/GpuLogWriter.h"
#include "standalone/InputPicker.h"
#include "standalone/StandaloneHolder.h"
#include "standalone/StandaloneSettings.h"

#include "appkit/TextHelpers.h"
#include "processor/Product.h"

#include <csignal>

namespace dunmere
{
namespace
{
using standalone::StandaloneFilterWindow;
using standalone::StandalonePluginHolder;

std::atomic<bool> terminationAsked { false };
// A signal handler may touch an atomic only if it is lock-free, so a platform where this one is
// not fails to build.
static_assert (std::atomic<bool>::is_always_lock_free);

// Can interrupt the program at any point, so it just raises the flag; allocating, locking or
// calling the framework here could deadlock.
extern "C" void askToTerminate (int) { terminationAsked.store (true); }

// A termination request from outside (SIGTERM) quits the way the desktop asks a program to.
class TerminationWatch : private juce::Timer
{
public:
    TerminationWatch()
    {
        struct sigaction action {};
        action.sa_handler = askToTerminate;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, nullptr);
        startTimer (50);
    }
    // From here on SIGTERM ends the process at once, as no timer is left to read the flag.
    ~TerminationWatch() override { std::signal (SIGTERM, SIG_DFL); }

private:
    void timerCallback() override
    {
        // Reads and clears in one step: several signals within one 50 ms tick make one quit
        // request.
        if (terminationAsked.exchange (false))
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
    }
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    ~StandaloneApp() override
    {
        pluginHolder = nullptr;
        mainWindow = nullptr;
        settings = nullptr;
    }

    const juce::String getApplicationName() override { return "Quorvela Amp"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    void initialise (const juce::String&) override
    {
        installGpuLogWriter();
        mainWindow = createWindow();
        if (mainWindow != nullptr)
            mainWindow->setVisible (true);
        else
            pluginHolder = createPluginHolder();
        // Until the console takes this over, the program makes its input picker itself.
        standaloneInputs::ensureInputPicker();
        termination = std::make_unique<TerminationWatch>();
    }

    void shutdown() override
    {
        // The watch goes first so that no quit request arrives during teardown. Window and holder
        // write their last values to the settings as they are destroyed, so both go before
        // saveIfChanged.
        termination = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        if (settings != nullptr)
            settings->saveIfChanged();
    }

    // May run more than once for one quit: while modal components are open it cancels them, comes
    // back 100 ms later, and quits once none are left.
    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->getPluginHolder()->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    static void installGpuLogWriter() { standalone::installGpuLogWriter (&standalone::writeGpuLog); }

    static juce::String productDisplayName()
    {
        if (const auto* details = findProductInfo ("QuorvelaAmp"))
            return juce::String (juce::CharPointer_UTF8 (details->displayName.data()), details->displayName.size());
        return "QuorvelaAmp";
    }

    // The holder uses its raw settings pointer even in its destructor, so the settings must
    // outlive it.
    std::unique_ptr<StandalonePluginHolder> createPluginHolder()
    {
        if (settings == nullptr)
            settings = std::make_unique<standalone::StandaloneSettings> (standalone::standaloneSettingsFile (productDisplayName()));
        StandalonePluginHolder::Setup setup;
        setup.settings = settings.get();
        setup.autoOpenMidiDevices = false;
        return std::make_unique<StandalonePluginHolder> (std::move (setup));
    }

    // Null without a display, which makes initialise run the holder alone.
    std::unique_ptr<StandaloneFilterWindow> createWindow()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return nullptr;
        juce::String title ("Quorvela Amp");
        if (const auto* details = findProductInfo ("QuorvelaAmp"))
            title = juce::String (juce::CharPointer_UTF8 (corvanel::appkit::displayName (*details).c_str()));
        return std::make_unique<StandaloneFilterWindow> (
            title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            createPluginHolder());
    }

    // Declared first so that it is destroyed last; the window and holder below still use it in
    // their destructors.
    std::unique_ptr<standalone::StandaloneSettings> settings;
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    std::unique_ptr<StandalonePluginHolder> pluginHolder;
    std::unique_ptr<TerminationWatch> termination;
};
} // namespace

juce::JUCEApplicationBase* standalone::createStandaloneApp() { return new StandaloneApp(); }
} // namespace dunmere
