#pragma once

#include "console/Console.h"
#include "editor/QueuedWindowEvents.h"
#include "editor/Cabin.h"
#include "editor/CabSketch.h"
#include "editor/CabinLights.h"
#include "editor/Dashboard.h"
#include "editor/DashboardModes.h"
#include "editor/LiveUpdate.h"
#include "editor/Tamberly.h"
#include "scene/KestrineDrive.h"
#include "scene/Windscreen.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dunmere::kestrine
{
// An invisible clickable area that names itself on hover.
class Spot : public juce::Component
{
public:
    Spot (juce::String label, std::function<void()> onClick);
    juce::String label;
    std::function<void()> onClick;
    std::function<void (bool)> onHover;
    void mouseEnter (const juce::MouseEvent&) override { if (onHover) onHover (true); }
    void mouseExit (const juce::MouseEvent&) override { if (onHover) onHover (false); }
    void mouseUp (const juce::MouseEvent&) override;
};

// The glow round the medallion under the mouse.
class MedallionRing : public juce::Component, private juce::Timer
{
public:
    MedallionRing();
    void setTarget (float t);
    float value() const { return spring.value; }
    float target() const { return spring.target; }
    void tick();
    bool moving() const { return isTimerRunning(); }
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { tick(); }
    struct
    {
        float value = 0, target = 0, velocity = 0;
    } spring;
};

// The yoke's angle step: the new angle's change wrapped into (-180, 180], added and held to +-90.
float steerBy (float steering, float lastAngle, float newAngle);
// The instrument under a design point, or an empty name.
juce::String instrumentAt (juce::Point<float> p);

// What the phaser fader shows for the phaser's mix (percent) and switch, and its value text.
float phaserFaderValue (float mix, float on);
juce::String phaserValueText (float mix, float on);

class KestrineEditor : public face::Console, public CabinSource, private juce::OpenGLRenderer
{
public:
    explicit KestrineEditor (AmpProcessor&);
    ~KestrineEditor() override;

    const CabinLight* cabinPicture() override { return lightSource.cabinPicture(); }
    void setPictureScale (float x) override { lightSource.setPictureScale (x); }

    Spot* spot (juce::Rectangle<float> area, const juce::String& label, std::function<void()> onClick, const juce::String& id = {});
    void nameOnHover (juce::Component& c, const juce::String& text);
    // The console's tone knobs as laid out (knob rectangle and name, knob size factor): their
    // wells and labels on the dashboard and a named spot over each label that has a sign.
    void layToneSpots (const std::vector<std::pair<juce::Rectangle<float>, juce::String>>& places, float size = 1.0f);

    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void visibilityChanged() override;
    void afterResized() override;
#if QV_DEVELOPER_HOOKS
    void webExtras (const juce::File& folder, juce::DynamicObject& document, juce::DynamicObject& world) override;
    bool readyForWebExport() override;

    // Developer stills and tours, from KESTRINE_SNAPSHOT and KESTRINE_TOUR.
    struct DeveloperRun
    {
        juce::File still;     // the picture to write; none: no still
        int stillChecks = 0;  // refreshes on which the still's path checked out
        bool stillAsked = false, stillWritten = false;
        juce::StringArray steps;  // the tour's steps, one a line
        int step = 0, stepFrames = 0;
        juce::File log;  // the tour's memory log, beside its script
    };
    const DeveloperRun& developerRun() const { return devRun; }
    // Refreshes a still or a tour step waits for.
    static constexpr int stillRefreshes = 45, tourStepRefreshes = 45;
#endif

    DashboardState& state() { return dash; }
    const ViewportStore& viewport() const { return viewportStore; }
    brisel::Steer& steering() { return windscreen->steer; }
    brisel::Windscreen& getWindscreen() { return *windscreen; }
    float yokeSteering() const { return steerAngle; }
    float fixedSteer() const { return fixedSteerValue; }
    tamberly::ChannelLever& lever() { return *channelLever; }
    MedallionRing& ring() { return medallion; }
    juce::Component* child (const juce::String& id);
    std::function<void (const juce::String&)> openLink;
    std::function<void()> windowMenu;
    const juce::String& stillName() const { return stillFileName; }

    // The 3D view and how the dashboard is posed.
    bool sceneShowsCabin() const;
    bool skyShown() const { return sky.isVisible(); }
    juce::OpenGLContext& getGlContext() { return glContext; }
    KestrineDrive* getDrive() const { return drive; }
    CabSketch& sketch() { return cabSketch; }
    face::ColumnFader& fader (int i) { return *faders[(size_t) juce::jlimit (0, 2, i)]; }
    // Binds the phaser fader to "phaser_on" and "phaser_mix" (once; nothing without both).
    void wirePhaser();
    bool isStill() const { return stillMode; }
    bool isWebExport() const { return webExport; }
    const std::optional<FixedTuner>& fixedTuner() const { return heldTuner; }
    float artScale() const { return lightSets.scale(); }

    // The dashboard's own mouse (the stage and its picture layers report here too).
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Control wiring, the live update and the editor's menus.
    void addWindowSections (juce::PopupMenu&) override;
    void showEffectMenu (int effect);
    juce::PopupMenu effectMenu (int effect);
    void takeEffectResult (int effect, int result);
    juce::PopupMenu cabinetMenu();
    void showCabinetMenu();
    void scrollCabinet (int delta);
    void takeCabinet();
    juce::String readoutText();
    // The definition the cabinet sketch shows: the offered cabinet's, else the playing one's.
    juce::String sketchText();
    int pendingCabinet() const;
    bool isParked() const;
    LiveDashboard& liveDashboard();
    // One display refresh.
    void frame();
    // Whether history button 0..1 or register button 2..5 can act now.
    bool buttonEnabled (int i);

private:
    void wireControls();
    void startLiveUpdate();
    struct Wiring;
    struct WiringEnd
    {
        void operator() (Wiring*) const;
    };
    std::unique_ptr<Wiring, WiringEnd> wiring;

    bool onDashboard (const juce::MouseEvent&) const;
    void applyEnvironment();
    void applyFixedTuner();
    void windscreenChanged();
    bool needsGl() const;
    void repaintPicture();
    void followWindscreen();
    // While the GL context runs, the dashboard is painted here on the message thread into a
    // picture that the GL thread lays over the scene: no GL frame waits for the message thread
    // or holds it.
    struct Backing;
    void paintDashboard (juce::RectangleList<int>& dirty);
    void drawDashboard (int width, int height);
    void renderScene (const int* viewportArea);
    void cellsLaidOut (const face::CellLayout&) override;
    void slotsRefreshed (int channel) override;
    void updateKeys();

    // The GL thread's side: the editor's context renders the windscreen into the viewport.
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    DashboardState dash;
    LightSets lightSets;
    CabinLightSource lightSource;
    ViewportStore viewportStore;
    Cabin* cabin = nullptr;
    // Destroyed in reverse: the spots and hovers first, the sky last.
    StandInSky sky;
    CabinLayers layers;
    std::unique_ptr<brisel::Windscreen> windscreen;
    KestrineDrive* drive = nullptr; // owned by the windscreen
    std::unique_ptr<tamberly::ChannelLever> channelLever;
    std::array<std::unique_ptr<face::ColumnFader>, 3> faders;
    std::unique_ptr<face::ArtKnob> compKnob;
    tamberly::GrColumn column;
    tamberly::CabinetScreen screen;
    tamberly::Readout readout;
    CabSketch cabSketch;
    MedallionRing medallion;
    std::vector<std::unique_ptr<Spot>> spots, toneSpots;
    struct Hover;
    std::vector<std::unique_ptr<Hover>> hovers;
    juce::OpenGLContext glContext;
    juce::Component glSurface;
    juce::Image dashFront; // message thread
    std::mutex dashMutex;
    juce::Image dashShared; // under dashMutex
    std::uint32_t dashVersion = 0; // under dashMutex
    juce::Image dashGl; // GL thread
    std::uint32_t dashUploaded = 0;
    juce::OpenGLTexture dashTexture;
    unsigned dashVertexArray = 0;
    bool sceneBuilt = false, sceneAsked = false, sceneFramePending = false; // GL thread only
    double lastSceneFrame = 0;
    std::atomic<bool> glStopping { false };
    bool detachAsked = false;
    QueuedWindowEvents queuedEvents;
    juce::VBlankAttachment eventsRefresh { this, [this] { if (glContext.isAttached()) queuedEvents.deliver(); } };

    enum class Drag { none, yoke, pan } drag = Drag::none;
    bool pressedInMedallion = false, tracking = false, moved = false;
    float lastAngle = 0, steerAngle = 0, panStart = 0, fixedSteerValue = 0;
    juce::Point<float> downAt;
    juce::String shownInstrument;
    juce::String stillFileName { "face" };
    bool stillMode = false, webExport = false, phaserWired = false;
    std::optional<FixedTuner> heldTuner;
#if QV_DEVELOPER_HOOKS
    DeveloperRun devRun;
    void startDeveloperRun();
    void developerFrame();
    void writeStill (const juce::Image& scene);
    void tourStep (const juce::String& step);
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrineEditor)
};

// The host's editor: this dashboard when its art resolves, else the missing data screen.
juce::AudioProcessorEditor* createEditor (AmpProcessor&);
juce::AudioProcessorEditor* createEditorWith (AmpProcessor&, std::function<juce::File (const juce::String&)> factoryFolderSource);
// Fills the processor's editor hook with the above (the deliverables call it once).
void installEditor();
} // namespace dunmere::kestrine
