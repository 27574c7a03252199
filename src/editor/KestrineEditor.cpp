/*
 * Builds the dashboard editor and joins two pictures: the landscape, drawn by the windscreen, and
 * the dashboard, painted by JUCE components. While the landscape needs OpenGL, repaints are
 * gathered by Backing, painted by paintDashboard on the message thread, and passed through an
 * image under dashMutex to drawDashboard on the GL thread, which lays them over the scene.
 * Otherwise the context is detached and the editor paints as an ordinary window; followWindscreen
 * switches between the two. Mouse and keys steer through separate parts of the windscreen's steer
 * value, so one input does not overwrite another.
 */
#include "editor/KestrineEditor.h"

#include "console/ConsoleMenus.h"
#include "console/EditorCreation.h"
#include "console/MissingData.h"
#include "editor/Signs.h"
#include "editor/ViewArt.h"
#include "face/Picture.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelEngine.h"
#include "processor/DataFolders.h"
#include "processor/EditorHook.h"
#include "processor/Product.h"

#include "appkit/SettingsStore.h"

#include <cmath>
#include <cstring>

namespace dunmere::kestrine
{
namespace
{
// Distances from the medallion centre in stage units: a press within 260 turns the yoke, one
// within 60 may also be a click on the medallion, and within 12 the angle is too jumpy to follow.
constexpr float yokeReach = 260, medallionReach = 60, deadZone = 12;

// Trimmed and lower-cased, so values compare directly with lower-case words; an unset variable
// gives an empty string.
juce::String envValue (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).trim().toLowerCase();
}

} // namespace

Spot::Spot (juce::String text, std::function<void()> click) : label (std::move (text)), onClick (std::move (click))
{
    setTitle (label);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Counts as a click when the button is released inside the spot, so a press can be abandoned by
// sliding off. A spot with an empty onClick still shows its name tag.
void Spot::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

// The ring is a picture on top of the medallion; mouse events pass through it to what lies
// beneath.
MedallionRing::MedallionRing() { setInterceptsMouseClicks (false, false); }

// mouseMove calls this on each move, so the timer is started only when the ring has some way to go
// or is still moving.
void MedallionRing::setTarget (float t)
{
    spring.target = t;
    if (std::abs (spring.value - t) > 0.0001f || std::abs (spring.velocity) >= 0.001f)
        startTimerHz (60);
}

// One step of a damped spring. From rest at 0 with target 1 the first tick gives a velocity of 220
// / 60 = 3.67 and a value of 0.061. The damping of 30 is just above critical for a stiffness of
// 220 (about 29.7), so the ring fades without swinging past its target.
void MedallionRing::tick()
{
    constexpr float dt = 1.0f / 60.0f;
    spring.velocity += ((spring.target - spring.value) * 220.0f - spring.velocity * 30.0f) * dt;
    spring.value += spring.velocity * dt;
    // Both tests are needed: a value near its target may still be moving, and a slow one may still
    // be far off. Stopping the timer here leaves a settled ring without any cost until setTarget
    // starts it again.
    if (std::abs (spring.value - spring.target) < 0.0001f && std::abs (spring.velocity) < 0.001f)
    {
        spring.value = spring.target;
        spring.velocity = 0;
        stopTimer();
    }
    repaint();
}

void MedallionRing::paint (juce::Graphics& g)
{
    // Below 0.004 the ring would be about one step of an 8-bit alpha, so nothing is drawn.
    const float v = juce::jlimit (0.0f, 1.0f, spring.value);
    if (v < 0.004f)
        return;
    // The ring's own bounds are (766, 507, 140, 140): the medallion centre is at (70, 70).
    g.setColour (juce::Colour (palette::accent80).withMultipliedAlpha (v));
    g.drawEllipse (juce::Rectangle<float> (123, 123).withCentre ({ 70, 70 }), 3.0f);
}

// Adds the shorter way round between two pointer angles, so crossing the bottom of the circle does
// not jump. From 170 to -170 the difference is -340, which becomes +20, and a steering of 30 goes
// to 50. The sum stops at 90 either way; turning beyond that is not stored, so turning back takes
// effect at once.
float steerBy (float steering, float lastAngle, float newAngle)
{
    float delta = std::fmod (newAngle - lastAngle, 360.0f);
    if (delta > 180)
        delta -= 360;
    else if (delta <= -180)
        delta += 360;
    return juce::jlimit (-90.0f, 90.0f, steering + delta);
}

// Names the instrument under a stage point, or gives an empty string. The first rectangle that
// holds the point wins.
juce::String instrumentAt (juce::Point<float> p)
{
    // The inclinometer is an arc of radius 108 about (978, 609), reaching 28.5 degrees to each
    // side of straight down. Its box is that arc with a margin of 12, about x 914 to 1042 and y
    // 692 to 729.
    const float r = 108, s = std::sin (juce::degreesToRadians (28.5f)), c = std::cos (juce::degreesToRadians (28.5f));
    const std::pair<const char*, juce::Rectangle<float>> table[] {
        { "ALTIMETER", { 561, 676, 62, 62 } },
        { "VARIOMETER", { 661, 676, 62, 62 } },
        { "COMPASS", { 794, 657, 84, 84 } },
        { "INCLINOMETER", { 978 - r * s - 12, 609 + r * c - 12, 2 * r * s + 24, 717 + 24 - (609 + r * c) } },
        { "GAS", { 1057, 676, 62, 62 } },
        { "TUNER", { 117, 610, 300, 135 } },
    };
    for (const auto& [name, rect] : table)
        if (rect.contains (p))
            return name;
    return {};
}

// A component keeps plain pointers to its mouse listeners, so this one must take itself off before
// it dies. The SafePointer turns null if the component goes first, and then there is nothing to
// remove.
struct KestrineEditor::Hover : juce::MouseListener
{
    juce::Component::SafePointer<juce::Component> target;
    std::function<void (bool)> action;
    ~Hover() override
    {
        if (target != nullptr)
            target->removeMouseListener (this);
    }
    void mouseEnter (const juce::MouseEvent&) override { action (true); }
    void mouseExit (const juce::MouseEvent&) override { action (false); }
};

// Stands in for the editor's own painting while the GL context is attached. Repaints of the editor
// or its children end here as dirty areas, and several in one turn of the message loop lead to a
// single paintDashboard.
struct KestrineEditor::Backing final : juce::CachedComponentImage, private juce::AsyncUpdater
{
    explicit Backing (KestrineEditor& e) : editor (e) {}
    // A queued update would otherwise call back into an object that is gone.
    ~Backing() override { cancelPendingUpdate(); }

    // Shows the last finished picture when the window itself asks for paint; no component is
    // painted here.
    void paint (juce::Graphics& g) override
    {
        if (editor.dashFront.isValid())
            g.drawImage (editor.dashFront, editor.getLocalBounds().toFloat());
    }
    // Returning false tells JUCE the repaint has been dealt with, so it does not travel on to the
    // window as well.
    bool invalidateAll() override
    {
        dirty = editor.getLocalBounds();
        triggerAsyncUpdate();
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area.getIntersection (editor.getLocalBounds()));
        triggerAsyncUpdate();
        return false;
    }
    // Nothing to free: the pixels belong to the editor, which drops dashFront itself when it
    // detaches.
    void releaseResources() override {}
    // Paints what is due now (the next message-loop turn gathers a frame's repaints in one).
    void handleAsyncUpdate() override { editor.paintDashboard (dirty); }

    KestrineEditor& editor;
    // In the editor's logical units; paintDashboard converts it to pixels and empties it.
    juce::RectangleList<int> dirty;
};

// The order matters in several places: the windscreen exists before anything steers it, the
// controls before wireControls, and the environment's fixed pose before applyMode. The GL context
// is set up here but attached later, through followWindscreen.
KestrineEditor::KestrineEditor (AmpProcessor& processor)
    : face::Console (processor, std::make_unique<Cabin> (dash, *this), dashboardLayout(), artBundle()),
      lightSource (lightSets, stillPictureMode()),
      sky (dash),
      layers (dash, *this, brandLines (processor.getProduct()).first, brandLines (processor.getProduct()).second),
      column(),
      screen (screenColours(), 12, 0.5f),
      readout (21.2265625f, juce::Colour (palette::dark), juce::Colour (palette::transparent))
{
    auto& stage = getStage();
    const auto whole = stage.getLocalBounds();
    // The cabin was handed to the console as its backdrop and is found again as the stage's first
    // child, which has to happen before the sky is put in at index 0. It may come out null, so its
    // uses are guarded.
    cabin = dynamic_cast<Cabin*> (stage.getNumChildComponents() > 0 ? stage.getChildComponent (0) : nullptr);
    stillMode = stillPictureMode();
    webExport = face::developerVariable ("DUNMERE_WEB_EXPORT").isNotEmpty();
    lightSets.changed = [this] { repaintPicture(); };
    lightSource.ready = [] { return true; };
    // The view can show in mode 0 alone, and then only with a windscreen that is on screen and has
    // not failed.
    lightSource.viewCanShow = [this]
    { return windscreen != nullptr && ! windscreen->hasFailed() && windscreen->isShowing() && windscreen->mode == 0; };
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        lightSets.setScale (cabinArtScale (stillMode, getWidth(), display != nullptr ? (float) display->scale : 1.0f));
    }
    lightSets.ask (Light::plain);
    // The cabin and the layers share one test, so they hold back for the live scene together.
    const auto showsCabin = [this] { return sceneShowsCabin(); };
    if (cabin != nullptr)
        cabin->holdBack = showsCabin;
    layers.holdBack = showsCabin;
    // The picture and its layers change a few times a second at most, while the landscape
    // behind them moves every frame: kept at the display's resolution they are blitted, not
    // resampled, on each frame.
    if (cabin != nullptr)
        cabin->setBufferedToImage (true);
    layers.setBufferedToImage (true);

    // Sky behind everything, the layers one above the picture.
    stage.addAndMakeVisible (sky, 0);
    sky.setBounds (whole);
    if (cabin != nullptr)
    {
        stage.addAndMakeVisible (layers, stage.getIndexOfChildComponent (cabin) + 1);
    }
    else
        stage.addAndMakeVisible (layers);
    layers.setBounds (whole);

    // The windscreen behind the picture and its layers: the 3D scene through the editor's own GL
    // context, or its CPU landscape where GL does not work. It draws nothing of its own over the
    // sky while the scene is not showing.
    {
        auto owned = makeKestrineDrive (craftArt());
        // Taken before the move, which leaves owned empty. The windscreen owns the object from
        // then on, so this pointer is good for as long as the windscreen is.
        drive = owned.get();
        windscreen = std::make_unique<brisel::Windscreen> (std::move (owned));
    }
    windscreen->externalContext = &glContext;
    windscreen->setOpaque (false);
    windscreen->setInterceptsMouseClicks (false, false);
    windscreen->setWantsKeyboardFocus (false);
    // The GPU log files a report under the product its label names.
    windscreen->label = processor.hostDescription();
    {
        const auto& settings = processor.getSettingsStore();
        windscreen->mode = landscapeIndexOf (settings.get ("landscape", "world").toString());
        windscreen->landscapeFps = brisel::Windscreen::fpsForSetting ((int) settings.get ("landscape_fps", 60));
    }
    windscreen->onShowChanged = [this] { windscreenChanged(); };
    // The editor's first frame and the scene's build both come before the context counts as started.
    windscreen->contextStartSeconds = 15.0;
    // Inserting just above the sky pushes the cabin and the layers up, giving sky, windscreen,
    // cabin, layers from back to front. The controls added below come on top.
    stage.addAndMakeVisible (*windscreen, stage.getIndexOfChildComponent (&sky) + 1);
    windscreen->setBounds (whole);

    // Places a control in stage units, rounded to whole ones. The id is what child() looks for.
    const auto put = [&stage] (juce::Component& c, juce::Rectangle<float> r, const juce::String& id)
    {
        stage.addAndMakeVisible (c);
        c.setBounds (r.toNearestInt());
        if (id.isNotEmpty())
            c.setComponentID (id);
    };

    channelLever = std::make_unique<tamberly::ChannelLever> (juce::StringArray { "PARK", "CLEAN", "DIRTY" }, leverColours(), 210.0f,
                                                             194.0f, 776.0f);
    put (*channelLever, { 186, 776, 158, 132 }, "lever");
    channelLever->moveTo (1, false);

    const auto& art = CabinArt::get();
    const char* faderIds[3] { "delay", "phaser", "reverb" };
    const char* faderParams[3] { "delay_mix", "phaser_mix", "reverb_mix" };
    const char* faderNames[3] { "DELAY", "PHASER", "REVERB" };
    for (int i = 0; i < 3; ++i)
    {
        // The faders stand 40 apart, at x 1062, 1102 and 1142. One whose parameter the product
        // lacks stays in place, dimmed and disabled, so the panel keeps its layout.
        auto& f = faders[(size_t) i];
        f = std::make_unique<face::ColumnFader> (art.faderCap);
        put (*f, { 1062.0f + 40.0f * (float) i, 789, 40, 116 }, faderIds[i]);
        const bool present = face::findParameterOf (processor, faderParams[i]) != nullptr;
        if (i == 1 && present && face::findParameterOf (processor, "phaser_on") != nullptr)
            ; // wired below with its switch
        else if (present)
            attach (*f, faderParams[i]);
        else
        {
            f->setEnabled (false);
            f->setAlpha (0.4f);
        }
        nameOnHover (*f, faderNames[i]);
    }
    // The phaser counts as present when it has both its mix and its switch. With the mix alone the
    // loop above has already attached the fader like the other two.
    const bool hasPhaser = face::findParameterOf (processor, "phaser_mix") != nullptr
                           && face::findParameterOf (processor, "phaser_on") != nullptr;
    layers.phaserSignAlpha = hasPhaser ? 1.0f : 0.4f;
    if (hasPhaser)
        wirePhaser();

    compKnob = std::make_unique<face::ArtKnob> (art.knobTone, face::ArtKnob::Pointer { 0.3f, 0.64f, 0.07f });
    put (*compKnob, { 323, 812, 63, 63 }, "comp");
    compKnob->setValue (0.5f);  // bound by the control wiring
    nameOnHover (*compKnob, "COMP");

    put (column, { 403, 803, 6, 80 }, "squeeze");
    put (screen, { 1244, 797, 220, 12 }, "cabinet");
    put (readout, { 1232, 767, 244, 20 }, {});
    put (cabSketch, dashboardLayout().cabinet, "cabinet-picture");
    cabSketch.textSource = [this] { return sketchText(); };
    put (medallion, { 766, 507, 140, 140 }, "medallion");
    nameOnHover (*channelLever, "TELEGRAPH");
    nameOnHover (screen, "CABINET");
    nameOnHover (getDriveKnob(), "GAIN");
    {
        const char* buttonNames[6] { "UNDO", "REDO", "REGISTER A", "REGISTER B", "REGISTER C", "REGISTER D" };
        for (int i = 0; i < 6; ++i)
            nameOnHover (getHistoryButton (i), buttonNames[i]);
    }

    // Hot spots.
    spot ({ 66, 896, 66, 22 }, "GATE", [this] { face::showGateMenu (*this); }, "gate");
    spot ({ 1562, 896, 66, 22 }, "LIMITER", [this] { face::showOutputMenu (*this); }, "limiter");
    const char* leverSigns[3] { "PARK", "CLEAN", "DIRTY" };
    for (int i = 0; i < 3; ++i)
    {
        // The three marks lie 44 apart, from y 776 to 864, and each area is widened by 3 to be
        // easier to hit.
        const auto area = signs::markBounds (i, 776.0f + 44.0f * (float) i).expanded (3);
        spot (area, leverSigns[i], [this, i] { channelLever->moveTo (i, true); }, "sign-" + juce::String (leverSigns[i]).toLowerCase());
    }
    for (int i = 0; i < 3; ++i)
    {
        const float x = 1082.0f + 40.0f * (float) i;
        // The plates are centred over the faders, at x 1082, 1122 and 1162. Delay and reverb get a
        // click that does nothing, and so does the phaser when present; otherwise its function
        // stays empty.
        std::function<void()> act;
        if (i != 1 || hasPhaser)
            act = [] {};
        spot ({ x - 18.666666f, 763, 37.333332f, 20 }, faderNames[i], act, juce::String (faderIds[i]) + "-plate");
    }
    spot ({ 316.66666f, 763, 94, 20 }, "COMP", {}, "sign-comp");
    spot ({ 429.33334f, 763, 112, 20 }, "GAIN", {}, "sign-gain");
    spot ({ 52, 763, 72, 20 }, "IN", {}, "sign-in");
    spot ({ 1548, 763, 72, 20 }, "OUT", {}, "sign-out");
    // Run by hand for the layout that already stands, now that the layers and the name tag can
    // take the tone spots.
    cellsLaidOut (getCellLayout());

    // Listening to nested children too means that events from the controls also arrive here. That
    // is why the handlers convert positions to the stage and ask onDashboard first.
    stage.addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    wireControls();

    // The GL context of the whole editor: the scene into the viewport, then the components.
    glContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    // The version and the renderer have to be set before the context is attached. Component
    // painting is off because drawDashboard brings the components in as a texture, and without
    // continuous repainting a frame is drawn when one is asked for.
    glContext.setRenderer (this);
    glContext.setContinuousRepainting (false);
    glContext.setComponentPaintingEnabled (false);
    glSurface.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (glSurface, 0);
    windscreen->atLowestQuality = [this] { return drive->lowestQualityTried.load(); };

    applyEnvironment();
#if QV_DEVELOPER_HOOKS
    startDeveloperRun();
#endif
    windscreen->applyMode();
    // afterResized does nothing until the windscreen exists, so the scene's viewport is stored
    // here.
    afterResized();
    startLiveUpdate();
}

KestrineEditor::~KestrineEditor()
{
    // The GL thread stops first; the children go in reverse order of construction (the members'
    // order), the console last.
    glStopping = true;
    // Detaching waits for the GL thread to finish, and glStopping, set just before, makes scene
    // work still in its queue return at once. After this nothing else uses the shared images, and
    // Backing can be removed while the editor it refers to is whole.
    glContext.detach();
    setCachedComponentImage (nullptr);
    wiring.reset();
    getStage().removeMouseListener (this);
    toneSpots.clear();
    spots.clear();
    hovers.clear();
}

bool KestrineEditor::sceneShowsCabin() const { return windscreen != nullptr && windscreen->isShowingLive(); }

// The sky fills in when the windscreen has nothing to show: it stays visible unless the scene is
// live, the mode is 1, or the mode is 2 with a valid still.
void KestrineEditor::windscreenChanged()
{
    const bool draws = windscreen->isShowingLive() || windscreen->mode == 1 || (windscreen->mode == 2 && windscreen->getStillImage().isValid());
    sky.setVisible (! draws);
    followWindscreen();
    repaintPicture();
}

void KestrineEditor::repaintPicture()
{
    if (cabin != nullptr)
        cabin->repaint();
    layers.repaint();
    getStage().repaint();
}

// A failed windscreen does not count even if it still wants frames, so a failure also leads to the
// context being detached.
bool KestrineEditor::needsGl() const { return windscreen->wantsGlFrames() && ! windscreen->hasFailed(); }

void KestrineEditor::followWindscreen()
{
    // The GL context runs only while the scene draws (the view, or a still being taken): every
    // frame of it holds the message thread while it paints the components, and a software
    // GL makes that slow. The landscape and a still that stands are painted as any window is.
    if (needsGl() && ! glContext.isAttached())
    {
        // An earlier detach leaves this flag set; unless it is cleared first, the new context
        // would skip building and drawing the scene.
        glStopping = false;
        glSurface.setBounds (getLocalBounds());
        glContext.attachTo (glSurface);
        // The component takes ownership of Backing, and setting null later deletes it. The repaint
        // that follows marks the whole editor dirty, which fills the first picture.
        setCachedComponentImage (new Backing (*this));
        repaint();
    }
    else if (! needsGl() && glContext.isAttached() && ! detachAsked)
    {
        // The flag keeps a second detach from being queued while one is waiting. The work is put
        // off to a later message and tests everything again there, since the editor may be gone or
        // the scene may be wanted once more by then.
        detachAsked = true;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KestrineEditor> (this)]
        {
            if (safe == nullptr)
                return;
            safe->detachAsked = false;
            if (safe->needsGl() || ! safe->glContext.isAttached())
                return;
            safe->glStopping = true;
            safe->glContext.detach();
            safe->setCachedComponentImage (nullptr);
            safe->dashFront = {};
            safe->repaint();
        });
    }
}

// Called on the GL thread for each new context. Scene resources belong to one context, so the
// build has to be asked for again.
void KestrineEditor::newOpenGLContextCreated()
{
    queuedEvents.noteGlConnection();
    sceneBuilt = false;
    sceneAsked = false;
}

// Draws one frame from back to front: black, the scene, then the dashboard. The viewport is read
// first and set again because the scene's work may change it.
void KestrineEditor::renderOpenGL()
{
    using namespace juce::gl;
    juce::OpenGLHelpers::clear (juce::Colours::black);
    GLint area[4] {};
    glGetIntegerv (GL_VIEWPORT, area);
    renderScene (area);
    glViewport (area[0], area[1], area[2], area[3]);
    drawDashboard (area[2], area[3]);
}

// Goes through stages over successive frames: ask for the build, wait for it, then copy the latest
// finished picture and ask for the next one. A frame here shows what an earlier piece of GL work
// drew.
void KestrineEditor::renderScene (const int* area)
{
    using namespace juce::gl;
    if (! sceneBuilt)
    {
        // The scene's shaders take a while to build: the dashboard shows first, and the build runs
        // as GL-thread work, which does not hold the message thread.
        if (! sceneAsked)
        {
            // Set when the work is queued, not when it is done, so the frames in between do not
            // queue a second build.
            sceneAsked = true;
            glContext.executeOnGLThread ([this] (juce::OpenGLContext&)
            {
                // A context on its way out runs its queued work first: no build then.
                if (glStopping.load())
                    return;
                windscreen->newOpenGLContextCreated();
                sceneBuilt = true;
            }, false);
        }
        return;
    }
    // Past here the GL has what the scene needs; one that failed gets no more of its calls.
    if (windscreen->hasFailed())
        return;
    // What the dashboard's pass expects to find after the scene's work.
    const auto tidy = [this, area]
    {
        brisel::restoreGlState (glContext);
        glViewport (area[0], area[1], area[2], area[3]);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, 0);
    };
    if (! windscreen->wantsGlFrames())
    {
        tidy();
        return;
    }
    // The viewport is kept in logical units from the top left, while GL counts physical pixels
    // from the bottom left. In a surface 1000 high, a top of 60 and a height of 800 give y = 140.
    const double s = glContext.getRenderingScale();
    const auto v = viewportStore.load();
    const int x = (int) std::lround (v.getX() * s), top = (int) std::lround (v.getY() * s);
    const int w = (int) std::lround (v.getWidth() * s), h = (int) std::lround (v.getHeight() * s);
    const int y = area[3] - top - h;

    // The scene draws as GL-thread work, which never holds the message thread (a frame that
    // repaints components does); every frame shows its latest picture.
    const auto& scene = drive->renderer;
    // The copy does not scale, so it is skipped until the scene has been rendered at the present
    // size. Just after a resize the cleared black shows there instead.
    if (scene.outputFramebuffer() != 0 && scene.outputWidth() == w && scene.outputHeight() == h)
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, scene.outputFramebuffer());
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, glContext.getFrameBufferID());
        glBlitFramebuffer (0, 0, w, h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // At most one scene frame waits in the queue, and no sooner than one frame interval after the
    // last was asked for. Without the pending flag, slow rendering would let the work pile up.
    if (! sceneFramePending && now - lastSceneFrame >= windscreen->frameInterval())
    {
        sceneFramePending = true;
        lastSceneFrame = now;
        glContext.executeOnGLThread ([this, x, y, w, h] (juce::OpenGLContext& context)
        {
            if (! glStopping.load())
                windscreen->render (x, y, w, h, context.getFrameBufferID());
            // Cleared even when the render was skipped, or no further frame would be asked for.
            sceneFramePending = false;
        }, false);
    }

    tidy();
}

// Runs with the old context still current, the last moment at which its texture and vertex array
// can be deleted. Zeroing the handle makes drawDashboard create a new one next time.
void KestrineEditor::openGLContextClosing()
{
    dashTexture.release();
    if (dashVertexArray != 0)
        juce::gl::glDeleteVertexArrays (1, &dashVertexArray);
    dashVertexArray = 0;
    dashGl = {};
    {
        const std::lock_guard<std::mutex> lock (dashMutex);
        // Makes the two versions differ, so the next context uploads the dashboard even if nothing
        // has been repainted since.
        dashUploaded = dashVersion - 1;
    }
    // The windscreen is told of the closing only if it was told of the opening.
    if (sceneBuilt)
        windscreen->openGLContextClosing();
    sceneBuilt = sceneAsked = sceneFramePending = false;
    lastSceneFrame = 0;
}

// Adds a named hot spot to the stage and keeps it in spots. The returned pointer stays good while
// the vector grows, because the vector holds pointers to the spots rather than the spots
// themselves.
Spot* KestrineEditor::spot (juce::Rectangle<float> area, const juce::String& label, std::function<void()> onClick, const juce::String& id)
{
    auto s = std::make_unique<Spot> (label, std::move (onClick));
    auto* raw = s.get();
    raw->onHover = [this, raw] (bool in)
    {
        getNameTag().show ({ (float) raw->getBounds().getCentreX(), (float) raw->getY() - 14.0f }, in ? raw->label : juce::String());
    };
    if (id.isNotEmpty())
        raw->setComponentID (id);
    getStage().addAndMakeVisible (*raw);
    // A newly added child lands on top, so the name tag is raised again or the spot would cover
    // it.
    getNameTag().toFront (false);
    raw->setBounds (area.toNearestInt());
    spots.push_back (std::move (s));
    return raw;
}

// Gives a control the same kind of tag as a spot, centred 14 above its top edge. The text is fixed
// here, while the position is read at the time of the hover.
void KestrineEditor::nameOnHover (juce::Component& c, const juce::String& text)
{
    auto h = std::make_unique<Hover>();
    h->target = &c;
    h->action = [this, &c, text] (bool in)
    {
        getNameTag().show ({ (float) c.getBounds().getCentreX(), (float) c.getY() - 14.0f }, in ? text : juce::String());
    };
    c.addMouseListener (h.get(), false);
    hovers.push_back (std::move (h));
}

void KestrineEditor::layToneSpots (const std::vector<std::pair<juce::Rectangle<float>, juce::String>>& places, float size)
{
    // A spot removed under the pointer sends no exit, so its tag has to be hidden before the spots
    // go.
    for (auto& s : toneSpots)
        if (s->isMouseOver())
            getNameTag().show ({}, {});
    toneSpots.clear();
    // The width leaves a gap of 8 between neighbours and stops at 96: a spacing of 80 gives 72,
    // and 120 gives 96. A single knob counts as having a spacing of 468 and so gets the full 96.
    const float spacing = places.size() >= 2 ? places[1].first.getCentreX() - places[0].first.getCentreX() : 468.0f;
    const float w = std::min (spacing - 8, 96.0f);
    for (const auto& [rect, rawName] : places)
    {
        const auto name = toneLabel (rawName);
        // A tone without a sign gets no spot, but its knob still goes to the layers below.
        if (! signs::kindOf (name.toLowerCase()))
            continue;
        auto* s = spot ({ rect.getCentreX() - w / 2, 763, w, 20 }, name.toUpperCase(), {}, "sign-" + name.toLowerCase());
        // spot() has just put the new one at the end of spots. It is moved to a list of its own so
        // that the next layout can clear the tone spots and leave the rest alone.
        toneSpots.push_back (std::move (spots.back()));
        spots.pop_back();
        (void) s;
    }
    layers.setToneKnobs (places, size);
}

void KestrineEditor::cellsLaidOut (const face::CellLayout& cells)
{
    std::vector<std::pair<juce::Rectangle<float>, juce::String>> places;
    for (const auto& tone : cells.tones)
        places.push_back ({ tone.knob, tone.name });
    layToneSpots (places, cells.toneScale);
}

// Looks at the stage's direct children and gives null when none has the id.
juce::Component* KestrineEditor::child (const juce::String& id)
{
    for (auto* c : getStage().getChildren())
        if (c->getComponentID() == id)
            return c;
    return nullptr;
}

void KestrineEditor::applyEnvironment()
{
    if (const auto pose = envValue ("KESTRINE_POSE"); pose.isNotEmpty())
    {
        // Any pose other than park or dirty selects position 1, clean, though the file name
        // carries the word as it was given.
        const int p = pose == "park" ? 0 : pose == "dirty" ? 2 : 1;
        channelLever->moveTo (juce::jmin (p, channelLever->positionCount() - 1), true);
        stillFileName = "face-" + pose;
    }
    if (const auto s = envValue ("KESTRINE_STEER"); s.isNotEmpty())
    {
        // Held within -1 to 1. A value of 0.5 gives a steer part of 0.5, a yoke angle of 9 and a
        // steering angle of 45.
        fixedSteerValue = juce::jlimit (-1.0f, 1.0f, s.getFloatValue());
        windscreen->steer.setPart (brisel::Steer::a, fixedSteerValue);
        dash.yokeAngle = 18.0f * fixedSteerValue;
        steerAngle = 90.0f * fixedSteerValue;
        stillFileName << "-steer";
    }
    if (auto tuner = parseFixedTuner (envValue ("KESTRINE_TUNER")))
    {
        heldTuner = tuner;
        applyFixedTuner();
        stillFileName << "-tuner";
    }
}

// Writes the held note to three places: the dashboard's drums and needle, the scene's tuner, and
// the live state. It does nothing when no note is held.
void KestrineEditor::applyFixedTuner()
{
    if (! heldTuner)
        return;
    // The scene's tuner and the dashboard's drums show the note from the first frame on.
    static constexpr int drumCell[12] { 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7 };
    static constexpr bool sharp[12] { false, true, false, true, false, false, true, false, true, false, true, false };
    const int semitone = heldTuner->semitone();
    // The letter drum has seven cells and the sharp has a drum of its own, so semitone 6 shows
    // cell 4 with the sharp at 1.
    dash.noteDrum = (float) drumCell[semitone];
    dash.sharpDrum = sharp[semitone] ? 1.0f : 0.0f;
    // Cents beyond 50 are cut off before scaling: -30 gives -24, and 80 gives 40.
    dash.needleAngles[6] = juce::jlimit (-50.0f, 50.0f, heldTuner->cents) * 0.8f;
    drive->tunerOn.exchange (true);
    drive->tunerNote.exchange (std::isnan (heldTuner->cents) ? -1 : semitone);
    drive->tunerCents.exchange (heldTuner->cents);
    auto& live = liveDashboard().state;
    live.fixedNote = heldTuner->semitone();
    live.fixedCents = heldTuner->cents;
}

// The GL thread reads the viewport in renderScene, so it is worked out here on the message thread
// and handed over through viewportStore.
void KestrineEditor::afterResized()
{
    if (windscreen == nullptr)
        return;
    viewportStore.store (dashboardFit (getWidth(), getHeight()));
    glSurface.setBounds (getLocalBounds());
    glContext.triggerRepaint();
}

// Paints the dirty parts of the editor into dashFront, then hands those pixels to the GL thread.
// It runs on the message thread, the only one here that touches dashFront, so painting itself
// needs no lock.
void KestrineEditor::paintDashboard (juce::RectangleList<int>& dirty)
{
    const float s = (float) juce::Component::getApproximateScaleFactorForComponent (this);
    const int w = juce::roundToInt ((float) getWidth() * s), h = juce::roundToInt ((float) getHeight() * s);
    // Areas dropped here are not lost: followWindscreen repaints the whole editor when it attaches
    // the context.
    if (w < 1 || h < 1 || ! glContext.isAttached())
    {
        dirty.clear();
        return;
    }
    if (dashFront.getWidth() != w || dashFront.getHeight() != h)
    {
        dashFront = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        dirty = getLocalBounds();
    }
    juce::RectangleList<int> area;
    // Rounded outwards so that partly covered pixels are painted too. At a scale of 1.5, a span
    // from 3 to 10 covers 4.5 to 15 and becomes 4 to 15.
    for (const auto& r : dirty)
        area.add ((r.toFloat() * s).getSmallestIntegerContainer().getIntersection (dashFront.getBounds()));
    dirty.clear();
    if (area.isEmpty())
        return;
    // The picture is transparent where the scene shows through, so old pixels must go first or new
    // ones would blend over them.
    for (const auto& r : area)
        dashFront.clear (r);
    {
        juce::Graphics g (dashFront);
        // The clip is in pixels and therefore comes before the scaling, which turns the rest of
        // the drawing into logical units. Painting the component directly goes past Backing, so
        // this does not call itself.
        g.reduceClipRegion (area);
        g.addTransform (juce::AffineTransform::scale (s));
        paintEntireComponent (g, true);
    }
    {
        // Held for the copy alone, after the slow painting, so the GL thread does not wait for
        // components to draw.
        const std::lock_guard<std::mutex> lock (dashMutex);
        if (dashShared.getBounds() != dashFront.getBounds())
            dashShared = dashFront.createCopy();
        else
        {
            // The row copies rely on both images having the same size and pixel format. The size
            // is tested above, and the format follows from dashShared being a copy of dashFront.
            const juce::Image::BitmapData from (dashFront, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData to (dashShared, juce::Image::BitmapData::writeOnly);
            for (const auto& r : area)
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    std::memcpy (to.getPixelPointer (r.getX(), y), from.getPixelPointer (r.getX(), y), (size_t) r.getWidth() * (size_t) from.pixelStride);
        }
        // Tells drawDashboard that there is something new; several paints between two GL frames
        // cost one upload.
        ++dashVersion;
    }
    glContext.triggerRepaint();
}

// The GL side of the hand-over. A changed version is copied from dashShared to dashGl under the
// lock, and the slower texture upload follows after the lock is released.
void KestrineEditor::drawDashboard (int width, int height)
{
    using namespace juce::gl;
    bool fresh = false;
    {
        const std::lock_guard<std::mutex> lock (dashMutex);
        if (dashVersion != dashUploaded && dashShared.isValid())
        {
            if (dashGl.getBounds() != dashShared.getBounds())
                dashGl = juce::Image (juce::Image::ARGB, dashShared.getWidth(), dashShared.getHeight(), false, juce::SoftwareImageType());
            const juce::Image::BitmapData from (dashShared, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData to (dashGl, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < from.height; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) from.width * (size_t) from.pixelStride);
            dashUploaded = dashVersion;
            fresh = true;
        }
    }
    if (fresh)
        dashTexture.loadImage (dashGl);
    // No dashboard has been uploaded to this context yet, so there is nothing to lay over the
    // scene.
    if (dashTexture.getTextureID() == 0)
        return;
    // A core profile context draws nothing without a bound vertex array, so one is kept for the
    // dashboard.
    if (dashVertexArray == 0)
        glGenVertexArrays (1, &dashVertexArray);
    glBindVertexArray (dashVertexArray);
    glActiveTexture (GL_TEXTURE0);
    dashTexture.bind();
    const juce::Rectangle<int> whole (width, height);
    glContext.copyTexture (whole, whole, width, height, false);
    dashTexture.unbind();
    glBindVertexArray (0);
}

bool KestrineEditor::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // The arrows are claimed while the editor is showing; updateKeys reads the keys
        // themselves, so holding and releasing work without counting events.
        if (! isShowing())
            return false;
        updateKeys();
        return true;
    }
    const auto ch = key.getTextCharacter();
    if (ch >= '1' && ch <= '9' && key.getModifiers().isAnyModifierKeyDown() == false)
    {
        const int digit = (int) (ch - '0');
        // Position 0 is park and has no digit. With three positions, 1 is clean and 2 is dirty,
        // and 3 to 9 go on to the console.
        const int channels = channelLever->positionCount() - 1;
        if (digit > channels)
            return Console::keyPressed (key);
        // The key is used up but changes nothing, so it does not pull the lever away from the
        // mouse.
        if (channelLever->isDragging())
            return true;
        channelLever->moveTo (juce::jmin (digit, channelLever->positionCount() - 1), true);
        return true;
    }
    return Console::keyPressed (key);
}

// Asks for the present state of both arrows, so holding both, like holding neither, steers
// straight.
void KestrineEditor::updateKeys()
{
    const bool left = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey);
    const bool right = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::rightKey);
    windscreen->steer.setPart (brisel::Steer::keys, left == right ? 0.0f : left ? -1.0f : 1.0f);
}

// Releases arrive here and not in keyPressed, so without this call the steering would stay on
// after an arrow is let go.
bool KestrineEditor::keyStateChanged (bool isKeyDown)
{
    updateKeys();
    return Console::keyStateChanged (isKeyDown);
}

// Once focus is gone a release may not be reported, so the keys' part is set to zero now.
void KestrineEditor::focusLost (FocusChangeType) { windscreen->steer.setPart (brisel::Steer::keys, 0.0f); }

// A drag cut short by hiding the editor may get no mouseUp, so its state is cleared here.
void KestrineEditor::visibilityChanged()
{
    if (! isShowing())
    {
        drag = Drag::none;
        tracking = pressedInMedallion = moved = false;
        windscreen->steer.setPart (brisel::Steer::a, 0.0f);
    }
}

// True for the stage and its backdrop components. Events from knobs, faders and spots fail this
// test, so working a control does not also turn the yoke.
bool KestrineEditor::onDashboard (const juce::MouseEvent& e) const
{
    auto* c = e.eventComponent;
    return c == &const_cast<KestrineEditor*> (this)->getStage() || c == cabin || c == &layers || c == &sky;
}

void KestrineEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (&getStage()).position;
    const float d = p.getDistanceFrom (medallionCentre);
    // Set before the dashboard test, so the ring also fades when the pointer moves on to a
    // control.
    medallion.setTarget (d <= medallionReach ? 1.0f : 0.0f);
    if (! onDashboard (e))
        return;
    getStage().setMouseCursor (d <= medallionReach ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const auto name = instrumentAt (p);
    // The tag changes when the instrument does, which spares the edge walk below on most moves.
    if (name != shownInstrument)
    {
        shownInstrument = name;
        if (name.isEmpty())
            getNameTag().show ({}, {});
        else
        {
            // Find the instrument's rectangle by walking its area edges.
            juce::Rectangle<float> r (p.x, p.y, 0, 0);
            while (instrumentAt ({ r.getX() - 1, p.y }) == name) r.setLeft (r.getX() - 1);
            while (instrumentAt ({ r.getRight() + 1, p.y }) == name) r.setRight (r.getRight() + 1);
            while (instrumentAt ({ p.x, r.getY() - 1 }) == name) r.setTop (r.getY() - 1);
            // The walk went left, right and up, since the tag needs just the middle and the top
            // edge.
            getNameTag().show ({ r.getCentreX(), r.getY() - 14 }, name);
        }
    }
}

// Leaving one child for another also reports an exit, so the tag is dropped once the pointer has
// left the editor as a whole.
void KestrineEditor::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this || ! isMouseOverOrDragging (true))
    {
        if (shownInstrument.isNotEmpty())
            getNameTag().show ({}, {});
        shownInstrument = {};
    }
}

void KestrineEditor::mouseDown (const juce::MouseEvent& e)
{
    Console::mouseDown (e);
    if (! onDashboard (e) || ! (e.mods.isLeftButtonDown() || e.mods.isMiddleButtonDown()))
        return;
    const auto p = e.getEventRelativeTo (&getStage()).position;
    // The tuner and everything from y 661 down, where the controls sit, start no drag.
    if (getLayout().tuner.contains (p) || p.y >= 661)
        return;
    downAt = p;
    moved = false;
    const float d = p.getDistanceFrom (medallionCentre);
    if (d <= yokeReach)
    {
        drag = Drag::yoke;
        pressedInMedallion = d <= medallionReach;
        tracking = true;
        // Degrees clockwise from straight up, so a point directly to the right is 90. mouseDrag
        // must measure in the same way, as steerBy takes the difference of the two.
        lastAngle = juce::radiansToDegrees (std::atan2 (p.x - medallionCentre.x, medallionCentre.y - p.y));
    }
    else
    {
        drag = Drag::pan;
        // Panning is measured from here: 418 units of travel steer fully, so 209 to the right
        // gives 0.5.
        panStart = p.x;
    }
}

void KestrineEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (&getStage()).position;
    // Up to 3 units of travel still count as a click, which allows for an unsteady hand.
    if (p.getDistanceFrom (downAt) > 3)
        moved = true;
    if (drag == Drag::yoke)
    {
        // lastAngle is left as it was, so once the pointer is out of the dead zone the turn is
        // counted from the last angle outside it.
        if (p.getDistanceFrom (medallionCentre) <= deadZone)
            return;
        const float angle = juce::radiansToDegrees (std::atan2 (p.x - medallionCentre.x, medallionCentre.y - p.y));
        const float next = steerBy (steerAngle, lastAngle, angle);
        lastAngle = angle;
        const bool changed = std::abs (next - steerAngle) > 0.01f;
        steerAngle = next;
        windscreen->steer.setPart (brisel::Steer::a, steerAngle / 90.0f - fixedSteerValue);
        dash.yokeAngle = steerAngle;
        // The square is centred on the medallion at (836, 577) and spares the rest of the layers a
        // repaint.
        if (changed)
            layers.repaint (534, 275, 604, 604);
    }
    else if (drag == Drag::pan)
        windscreen->steer.setPart (brisel::Steer::mouse, juce::jlimit (-1.0f, 1.0f, (p.x - panStart) / 418.0f));
}

void KestrineEditor::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (&getStage()).position;
    if (drag == Drag::yoke)
    {
        windscreen->steer.setPart (brisel::Steer::a, fixedSteerValue);
        const bool inside = p.getDistanceFrom (medallionCentre) <= medallionReach;
        // The link opens when the press began on the medallion, ended on it and did not travel, so
        // turning the yoke from its centre does not open it.
        if (pressedInMedallion && inside && ! moved && ! e.mods.isRightButtonDown() && openLink)
            openLink (productWebLink (getAmp().getProduct(), juce::JUCEApplicationBase::isStandaloneApp()));
        medallion.setTarget (inside ? 1.0f : 0.0f);
    }
    else if (drag == Drag::pan)
    {
        windscreen->steer.setPart (brisel::Steer::mouse, 0.0f);
        // A click on the open view, with no travel, opens the window menu instead of panning.
        if (! moved && windowMenu)
            windowMenu();
    }
    drag = Drag::none;
    tracking = pressedInMedallion = false;
}

juce::AudioProcessorEditor* createEditor (AmpProcessor& processor)
{
    return createEditorWith (processor, [] (const juce::String& productId) { return factoryFolder (productId); });
}

// Sets where factory files are looked for, then tests for the dashboard picture before building
// anything from it. Without that picture the host gets a plain 720 by 420 notice instead. The
// caller owns the editor returned either way.
juce::AudioProcessorEditor* createEditorWith (AmpProcessor& processor, std::function<juce::File (const juce::String&)> source)
{
    face::setFactoryFolderSource (std::move (source));
    if (! face::artFile (face::artProduct, "dashboard.webp", face::artOverrideVariable).existsAsFile())
    {
        auto* missing = new ui::FactoryMissingEditor (processor, processor.getProduct());
        missing->setSize (720, 420);
        return missing;
    }
    return new KestrineEditor (processor);
}

// Registers this editor with the processor's side, which so needs no direct call to the editor's
// classes.
void installEditor()
{
    setEditorMaker ({ &createEditor, &face::layMissingFileBanner });
}
} // namespace dunmere::kestrine
