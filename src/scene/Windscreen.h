#pragma once

#include "scene/Drive.h"
#include "scene/Landscape.h"
#include "scene/ViewCpu.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dunmere::brisel
{
// The steering value: three parts (the editor's, the mouse's and the arrow keys'), each
// -1..1, stored atomically; the total is their sum clamped to -1..1.
class Steer
{
public:
    enum Part
    {
        a = 0,
        mouse = 1,
        keys = 2
    };

    // Called with the new total after each change, when set (set it before steering starts).
    std::function<void (float)> onChange;

    float total() const;
    float part (Part p) const { return parts[static_cast<std::size_t> (p)].load(); }
    void setPart (Part p, float value);

private:
    std::array<std::atomic<float>, 3> parts {};
};

// The adaptive render scale: it moves among 1.0, 0.75 and 0.5 (never above top) and then in
// "foot" steps, from one frame-time figure per statistics second.
struct ScaleStepper
{
    enum Result
    {
        unchanged = 0,
        slower = 1,
        eased = 2
    };

    float top = 1.0f;
    float scale = 1.0f;
    int footMax = 0;
    int foot = 0;
    int slowCount = 0;
    int calmCount = 0;
    float footMs = -1.0f;
    float footSlack = -1.0f;

    // One statistics second with frame time f ms (negative: unknown); quadratic when the cost
    // grows with the square of the scale (the GL view), which also allows foot steps.
    int step (float f, bool quadratic);

    // The status line for a step that changed something, given the foot before it.
    juce::String describe (int result, float f, int previousFoot) const;

private:
    float capAbove() const;
};

struct WindscreenStatus
{
    int mode = 0;
    float renderScale = 1.0f;
    int foot = 0;
    float frameMs = -1.0f;
    float measuredFps = 0.0f;
    int width = 0;
    int height = 0;
    bool failed = false;
    juce::String statusText;
};

// The animated backdrop behind the dashboard. Mode 0 ("world") shows the drive's GL scene,
// mode 1 ("desert") the CPU-drawn landscape, mode 2 ("still") one still picture of the scene.
// The message thread runs construction, applyMode, onVBlank, painting, input and the
// landscape; the GL thread runs the context callbacks and render.
class Windscreen : public juce::Component, public juce::OpenGLRenderer
{
    // First of all members, so that it is destroyed last.
    std::unique_ptr<Drive> drive;

public:
    static constexpr int frameRingSize = 256;
    using Clock = double (*)();

    explicit Windscreen (std::unique_ptr<Drive> drive, Clock clock = &hiResSeconds);
    ~Windscreen() override;

    // Mode from the "landscape" setting text: "world" 0, "desert" 1, "still" 2 (else 0), and
    // the pacing rate from "landscape_fps" (60 or more gives 60, else 30).
    static int modeForSetting (const juce::String& value);
    static int fpsForSetting (int value);

    void applyMode();
    void resetScale();
    WindscreenStatus status() const;

    // Draws one GL frame through the drive into the given framebuffer rectangle (device
    // pixels, origin bottom left). GL thread.
    void render (int x, int y, int width, int height, unsigned int framebuffer);

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Renders one frame of the given drive off screen on the GL thread and hands the picture
    // (invalid when it could not be made) to done on the message thread.
    void firstFrame (std::unique_ptr<Drive> snapshotDrive, int width, int height, std::function<void (juce::Image)> done);

    // Called at every display refresh (statistics, pacing, the still picture).
    void onVBlank();

    // Draws a landscape frame (advancing the camera when asked) into landscapeImage.
    void renderLandscape (bool advanceCamera);

    // Whether the GL view is what is showing now.
    bool isShowingLive() const;

    bool hasFailed() const { return failed.load(); }
    bool isAttached() const { return attached; }
    // Whether the GL view wants frames now (the attached GL view or a still being taken); any thread.
    bool wantsGlFrames() const { return glFrames.load(); }
    // The pacing rate (landscapeFps as of the last display refresh); any thread.
    int frameRate() const { return paceFps.load(); }
    // The shortest time in seconds between two GL frames as of the last display refresh: the
    // rate's, or longer where the view's CPU share asks for it; any thread.
    double frameInterval() const { return paceInterval.load(); }
    const juce::Image& getLandscapeImage() const { return landscapeImage; }
    const juce::Image& getStillImage() const { return stillImage; }
    const Landscape& getLandscape() const { return landscape; }
    double getLandscapeSpeed() const { return landscapeSpeed; }
    double getLandscapeForward() const { return landscapeForward; }
    double getLandscapeLateral() const { return landscapeLateral; }
    float getLastSpeed() const { return lastSpeed.load(); }
    juce::OpenGLContext& getOwnContext() { return ownContext; }

    // The median of the frame times written to the ring since `read`, at most the last 256
    // (-1 when there are none). The counters wrap modulo 2^32.
    static float medianFrameTime (const std::array<std::atomic<float>, frameRingSize>& ring, std::uint32_t read,
                                  std::uint32_t written, std::vector<float>& scratch);

    // The keys' steer for the arrow keys' states, and keyStateChanged's answer.
    static std::pair<float, bool> keySteer (bool leftDown, bool rightDown);

    // Written by the editor (before the GL view starts where the GL thread reads them).
    juce::OpenGLContext* externalContext = nullptr;
    juce::String label { "a windscreen of no amp" };
    std::atomic<int> driveMode { 1 };
    std::atomic<bool> modeFlag { false };
    std::atomic<bool> halted { false };
    std::atomic<int> level { 1 };
    std::atomic<int> switches { 0 };
    std::function<std::pair<float, float>()> levelSource;
    std::function<bool()> monitoringSource;
    std::function<double()> externalSource;
    std::function<juce::Image()> stillProvider;
    // Called on the message thread when what the windscreen shows may have changed: a mode
    // applied, the GL view starting or stopping to show, a still picture arriving.
    std::function<void()> onShowChanged;
    Steer steer;
    int mode = 0;
    int landscapeFps = 60;
    bool autoScale = true;
    float baseScale = 1.0f;
    // A GL view whose context never comes up within this time while showing counts as failed.
    double contextStartSeconds = 3.0;
    // Whether the drive's scene is at its lowest quality (polled on the message thread; empty:
    // it has no lower one). A view that stays under half its frame rate there for
    // slowViewSeconds statistics seconds in a row steps down to the landscape.
    std::function<bool()> atLowestQuality;
    static constexpr int slowViewSeconds = 5;
    // On a software rasteriser one frame is spread over every core, so a view paced only by
    // the display would take the whole machine from the audio and the host: there frames come
    // no faster than keeps the view's CPU at this many cores.
    static constexpr double viewCpuShare = 0.6;
    // Whether the GL draws on the CPU (written when a context comes up).
    std::atomic<bool> rendersOnCpu { false };
    // The CPU seconds the GL view has used so far (negative: unknown); empty: the windscreen's
    // own meter of its render thread and the rasteriser's workers. Message thread.
    std::function<double()> viewCpuSource;
    // Whether the view last stepped down to the landscape for being too slow (until the view
    // is asked for again).
    bool steppedDown() const { return viewSteppedDown; }
    // The clock of the message thread's and GL thread's timing, in seconds.
    Clock clock;

    // Component
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

    static double hiResSeconds();

private:
    juce::OpenGLContext& contextInUse() { return externalContext != nullptr ? *externalContext : ownContext; }
    void applyModeOnly();
    void attachContext();
    void detachContext();
    void enterStill();
    void logScaleStep (int result, float f);
    void reportStartFailure (const juce::String& glText, const juce::String& reason);
    bool stepDownIfSlow();

    double viewCpuNow();

    juce::OpenGLContext ownContext;
    ViewCpuMeter cpuMeter;
    std::atomic<bool> lookForWorkers { false };
    double lastViewCpu = -1.0;
    double viewCpuPerFrame = 0.0;
    bool attached = false;
    std::atomic<bool> glFrames { false };
    std::atomic<int> paceFps { 60 };
    std::atomic<double> paceInterval { 1.0 / 60 - 0.004 };
    std::atomic<bool> failed { false };
    std::atomic<float> gpuMs { -1.0f };
    std::atomic<float> lastSpeed { 2.4f };
    std::atomic<std::uint32_t> framesCounted { 0 };
    std::array<std::atomic<float>, frameRingSize> frameTimes {};
    std::atomic<std::uint32_t> frameTimesWritten { 0 };
    std::atomic<int> outputWidth { 0 };
    std::atomic<int> outputHeight { 0 };
    double lastRenderTime = 0;

    Landscape landscape;
    juce::Image landscapeImage;
    double landscapeForward = 1000.0;
    double landscapeLateral = 1000.0;
    double landscapeSpeed = 2.0;
    bool landscapeGenerated = false;
    std::uint32_t landscapeFrames = 0;
    float landscapeMs = -1.0f;
    double lastLandscapeTime = 0;

    std::atomic<bool> stillRequest { false };
    std::atomic<bool> stillPixelsReady { false };
    juce::CriticalSection stillLock;
    std::vector<std::uint8_t> stillPixels;
    int stillWidth = 0, stillHeight = 0;
    juce::Image stillImage;
    bool stillReady = false;

    std::atomic<bool> live { false };
    bool lastLive = false;
    float dragStartX = 0;
    std::atomic<float> renderScale { 1.0f };
    std::atomic<int> foot { 0 };
    ScaleStepper scaler;
    double lastPaced = 0;
    double lastStatistics = 0;
    float measuredFps = 0;
    juce::String statusText;
    std::uint32_t frameTimesRead = 0;
    std::vector<float> medianScratch;

    // The view's size for the GL thread, and whether a context has come up since attaching.
    std::atomic<int> viewWidth { 0 };
    std::atomic<int> viewHeight { 0 };
    std::atomic<bool> contextStarted { false };
    double waitingSince = 0;
    int slowSeconds = 0;
    bool viewSteppedDown = false;
    // The GL's own words, kept from the context's start for a later report (under stillLock).
    juce::String glWords;

    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Windscreen)
};
// Puts back the GL state that a drive may have changed, for whoever draws next: the context's
// frame buffer, no depth test, culling, scissor or blending, no program, no vertex array.
void restoreGlState (juce::OpenGLContext& context);
} // namespace dunmere::brisel
