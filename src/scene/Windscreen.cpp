/*
 * Shows a Drive's scene in one of three modes: live through OpenGL (0), as a landscape drawn on
 * the CPU (1) or as a still picture (2). applyMode switches between them. onVBlank, on the message
 * thread, paces the frames, takes figures about once a second, adjusts the quality through
 * ScaleStepper and falls back to the landscape when GL fails or stays too slow. render runs on the
 * GL thread and exchanges settings and results with the rest through atomics, with stillLock
 * guarding the read-back pixels and the GL description.
 */
#include "scene/Windscreen.h"

#include "scene/WindscreenLog.h"

#include <algorithm>
#include <cmath>

namespace dunmere::brisel
{
namespace
{
float clampSteer (float v)
{
    // NaN is not equal to itself and would pass unchanged through std::clamp, so it becomes
    // centred steering here.
    if (! (v == v))
        return 0.0f;
    return std::clamp (v, -1.0f, 1.0f);
}

// Needs a current context on the calling thread; a null answer from GL becomes "?".
juce::String glString (GLenum which)
{
    const auto* text = juce::gl::glGetString (which);
    return text != nullptr ? juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text))) : juce::String ("?");
}

// A closed hand for dragging. Drawn here because the framework's own dragging-hand cursor is
// decoded from a GIF by a loader that reads before its buffer.
juce::MouseCursor draggingHand()
{
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    {
        juce::Graphics g (image);
        juce::Path hand;
        hand.addRoundedRectangle (5.0f, 9.0f, 14.0f, 11.0f, 4.0f);
        // Four fingers of 3.5 span exactly the palm's width of 14, from x 5 to 19.
        for (int finger = 0; finger < 4; ++finger)
            hand.addRoundedRectangle (5.0f + 3.5f * static_cast<float> (finger), 6.0f, 3.5f, 7.0f, 1.75f);
        hand.addRoundedRectangle (2.0f, 11.0f, 6.0f, 3.5f, 1.75f);
        g.setColour (juce::Colours::white);
        g.fillPath (hand);
        g.setColour (juce::Colours::black);
        g.strokePath (hand, juce::PathStrokeType (1.2f));
    }
    return juce::MouseCursor (image, 12, 12);
}

// An opaque RGB picture from read-back RGBA rows (bottom row first).
juce::Image imageFromReadBack (const std::uint8_t* rgba, std::size_t size, int width, int height, juce::Image::PixelFormat format)
{
    // The size is worked out in size_t so that large pictures don't overflow an int. A buffer too
    // short for the stated size gives a null image and no read past its end.
    if (rgba == nullptr || width <= 0 || height <= 0
        || size < static_cast<std::size_t> (width) * static_cast<std::size_t> (height) * 4u)
        return {};
    juce::Image image (format, width, height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < height; ++row)
    {
        // Turns the picture upright: at height 3, row 0 reads the buffer's row 2. The fourth byte
        // of each pixel is skipped, which leaves the colour opaque.
        const auto* in = rgba + static_cast<std::size_t> (height - 1 - row) * static_cast<std::size_t> (width) * 4u;
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, row, juce::Colour (in[x * 4], in[x * 4 + 1], in[x * 4 + 2]));
    }
    return image;
}
} // namespace

void restoreGlState (juce::OpenGLContext& context)
{
    using namespace juce::gl;
    // The context may draw into a frame buffer of its own, so binding 0 would not do in general.
    glBindFramebuffer (GL_FRAMEBUFFER, context.getFrameBufferID());
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);
    glUseProgram (0);
    // This is a loaded function pointer, null where the driver has no vertex arrays.
    if (glBindVertexArray != nullptr)
        glBindVertexArray (0);
}

//==============================================================================
float Steer::total() const
{
    // The sum is limited again after the parts were: mouse and keys both at 1 give 1, while 1 and
    // -1 cancel to 0.
    return clampSteer (parts[0].load() + parts[1].load() + parts[2].load());
}

// Stores before calling onChange, so the total passed on already holds the new part. The callback
// runs on the caller's thread.
void Steer::setPart (Part p, float value)
{
    parts[static_cast<std::size_t> (p)].store (clampSteer (value));
    if (onChange)
        onChange (total());
}

//==============================================================================
float ScaleStepper::capAbove() const
{
    // The next scale up: 0.75 from 0.5, and 1 from 0.75, but no higher than top. With top at 0.5
    // there is no room to climb.
    return std::min (scale < 0.74f ? 0.75f : 1.0f, top);
}

// Takes one frame time in milliseconds per call, negative meaning no reading. Going down, the
// scale drops to 0.75, then 0.5, and only then does the foot rise, and that only when quadratic is
// set. Going up runs the other way: the foot returns to 0 before the scale climbs.
int ScaleStepper::step (float f, bool quadratic)
{
    // The first valid reading after the foot rose shows what that step saved: 6 ms before and 3.5
    // ms after give a slack of 2.5 ms, the expected price of undoing it.
    if (foot > 0 && footSlack < 0 && f >= 0)
        footSlack = std::max (0.0f, footMs - f);

    if (f > 4.0f)
    {
        // One slow reading ends a calm run, and five in a row are needed before anything is
        // lowered.
        calmCount = 0;
        if (++slowCount < 5)
            return unchanged;
        // The limits lie just above 0.75 and 0.5 so that rounding cannot repeat a step. A starting
        // scale of 0.6 goes straight to 0.5.
        if (scale > 0.76f)
        {
            scale = 0.75f;
            slowCount = 0;
            return slower;
        }
        if (scale > 0.51f)
        {
            scale = 0.5f;
            slowCount = 0;
            return slower;
        }
        if (quadratic && foot < footMax)
        {
            ++foot;
            footMs = f;
            // Negative marks the slack as unknown until the next valid reading.
            footSlack = -1.0f;
            slowCount = 0;
            return slower;
        }
        return unchanged;
    }
    // A missing reading leaves both counts as they are, so it neither ends a slow run nor adds to
    // a calm one.
    if (f < 0)
        return unchanged;

    slowCount = 0;
    float predicted;
    if (foot > 0)
    {
        predicted = f + footSlack;
    }
    else
    {
        const float cap = capAbove();
        if (cap <= scale + 0.01f)
        {
            calmCount = 0;
            return unchanged;
        }
        // Estimates the time at the next scale, with the cost growing by pixel area when
        // quadratic. From 0.5 to 0.75 the factor is 1.5 squared, 2.25: a reading of 1.3 ms
        // predicts 2.9 and may climb, 1.4 predicts 3.15 and may not.
        float ratio = cap / std::max (scale, 0.01f);
        if (quadratic)
            ratio *= ratio;
        predicted = ratio * f;
    }
    // Climbing needs a prediction below 3 ms while slowing starts above 4 ms. The gap keeps the
    // quality from swinging back and forth between two steps.
    if (predicted >= 3.0f)
    {
        calmCount = 0;
        return unchanged;
    }
    // Thirty calm readings in a row against five slow ones: quality comes back far more slowly
    // than it goes.
    if (++calmCount < 30)
        return unchanged;
    if (foot > 0)
    {
        --foot;
        footSlack = -1.0f;
        footMs = -1.0f;
        calmCount = 0;
        return eased;
    }
    const float cap = capAbove();
    if (scale + 0.01f >= cap)
        return unchanged;
    scale = cap;
    calmCount = 0;
    return eased;
}

// Expects to be called after step has changed the scale and foot, with the foot from before. A
// changed foot is named first; otherwise the step was one of scale, as in "scale 0.75: 6.2 ms a
// frame for 5 s".
juce::String ScaleStepper::describe (int result, float f, int previousFoot) const
{
    const juce::String tail = result == slower ? juce::String (f, 1) + " ms a frame for " + "5" + " s" : juce::String ("calm again");
    if (foot != previousFoot)
        return "foot " + juce::String (foot) + ": " + tail;
    if (result == slower)
        return (scale > 0.74f ? "scale 0.75: " : "scale 0.5: ") + tail;
    return "scale " + juce::String (scale, 2) + ": " + tail;
}

//==============================================================================
double Windscreen::hiResSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

// Any other text, the empty one included, selects the live view.
int Windscreen::modeForSetting (const juce::String& value)
{
    if (value == "desert")
        return 1;
    if (value == "still")
        return 2;
    return 0;
}

// Only two rates exist: 45 becomes 30 and 144 becomes 60.
int Windscreen::fpsForSetting (int value) { return value >= 60 ? 60 : 30; }

Windscreen::Windscreen (std::unique_ptr<Drive> d, Clock c)
    : drive (std::move (d)),
      clock (c != nullptr ? c : &hiResSeconds),
      vblank (this, [this] { onVBlank(); })
{
    // The drive must not be null; it is used from the next line on without another test.
    jassert (drive != nullptr);
    scaler.footMax = std::max (0, drive->footLevels());
    // Room for a full ring up front, so taking the median does not allocate.
    medianScratch.reserve (frameRingSize);
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (draggingHand());
    // Version and renderer have to be set before the context is attached.
    ownContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    ownContext.setRenderer (this);
    ownContext.setComponentPaintingEnabled (false);
    // GL frames come only on triggerRepaint, which leaves the pacing to onVBlank.
    ownContext.setContinuousRepainting (false);
    lastPaced = lastStatistics = clock();
}

Windscreen::~Windscreen()
{
    // Detaching runs openGLContextClosing, which uses the drive, so it has to happen while the
    // members still exist. An external context is left to its owner.
    if (attached && externalContext == nullptr)
        ownContext.detach();
    attached = false;
    live = false;
}

//==============================================================================
void Windscreen::attachContext()
{
    if (attached)
        return;
    live = false;
    if (externalContext == nullptr)
    {
        // Cleared before attaching, because the GL thread may set it as soon as the context is up;
        // clearing it afterwards could wipe out that news.
        contextStarted = false;
        ownContext.attachTo (*this);
    }
    attached = true;
    glFrames = true;
    // onVBlank measures its patience for a context from here.
    waitingSince = clock();
}

void Windscreen::detachContext()
{
    if (! attached)
        return;
    if (externalContext == nullptr)
        ownContext.detach();
    // Cleared after the detach, since a last frame on the GL thread could still set live until
    // then.
    attached = false;
    glFrames = false;
    live = false;
}

void Windscreen::applyMode()
{
    applyModeOnly();
    if (onShowChanged)
        onShowChanged();
}

void Windscreen::applyModeOnly()
{
    // Goes round a second time only when the live view is asked for after GL has failed: the mode
    // becomes 1 and is then applied like any other.
    for (;;)
    {
        // Withdraws a still frame asked for or delivered earlier, so it isn't taken for the answer
        // to a new request.
        stillPixelsReady = false;
        stillRequest = false;
        if (mode != 2 && stillReady)
        {
            stillImage = {};
            stillReady = false;
        }
        switch (mode)
        {
            case 0:
                if (failed)
                {
                    mode = 1;
                    continue;
                }
                // A fresh start for the live view: slow seconds from before don't count against
                // it, and the first CPU reading only sets a baseline.
                slowSeconds = 0;
                viewSteppedDown = false;
                lastViewCpu = -1.0;
                viewCpuPerFrame = 0.0;
                attachContext();
                repaint();
                contextInUse().triggerRepaint();
                return;
            case 1:
                detachContext();
                // Draws one picture without moving the camera, so the next paint has something to
                // show.
                renderLandscape (false);
                repaint();
                return;
            case 2:
                enterStill();
                return;
            default:
                return;
        }
    }
}

// Finds the still picture in order of preference: the provider's, the landscape if GL has failed,
// or else a frame from the GL view. That last way only places a request; render reads the pixels
// back and onVBlank collects them later.
void Windscreen::enterStill()
{
    if (stillProvider && ! stillReady)
    {
        const auto picture = stillProvider();
        if (picture.isValid())
        {
            // Images share their pixels when copied plainly; a real copy keeps later drawing by
            // the provider out of the still.
            stillImage = picture.createCopy();
            stillReady = true;
        }
    }
    if (stillReady)
    {
        detachContext();
        repaint();
    }
    else if (failed)
    {
        detachContext();
        renderLandscape (false);
        stillImage = landscapeImage.createCopy();
        repaint();
    }
    else
    {
        attachContext();
        // Set before the repaint is triggered, so the frame that follows sees the request.
        // stillReady stays false on this path, which is why a resize asks for a new frame.
        stillRequest = true;
        contextInUse().triggerRepaint();
    }
}

void Windscreen::resetScale()
{
    scaler.top = scaler.scale = baseScale;
    scaler.foot = scaler.slowCount = scaler.calmCount = 0;
    scaler.footMs = scaler.footSlack = -1.0f;
    renderScale = baseScale;
    foot = 0;
    gpuMs = -1.0f;
    framesCounted = 0;
    // Skips the frame times already in the ring, as they were measured at the old scale.
    frameTimesRead = frameTimesWritten.load();
    landscapeMs = -1.0f;
    landscapeFrames = 0;
    lastStatistics = clock();
}

WindscreenStatus Windscreen::status() const
{
    WindscreenStatus s;
    s.mode = mode;
    s.renderScale = renderScale.load();
    s.foot = foot.load();
    s.frameMs = mode == 1 ? landscapeMs : gpuMs.load();
    s.measuredFps = measuredFps;
    s.width = mode == 1 ? landscape.columns : outputWidth.load();
    s.height = mode == 1 ? landscape.rows : outputHeight.load();
    s.failed = failed.load();
    s.statusText = statusText;
    return s;
}

bool Windscreen::isShowingLive() const
{
    return isVisible() && mode == 0 && attached && ! failed && live;
}

//==============================================================================
void Windscreen::reportStartFailure (const juce::String& glText, const juce::String& reason)
{
    // Only raises the flag, since this may run on the GL thread; onVBlank changes the mode on the
    // message thread.
    failed = true;
    reportToGpuLog (label, glText, juce::String (drive->name()) + ": " + reason);
}

bool Windscreen::stepDownIfSlow()
{
    const bool showing = attached && ! failed && live;
    // Far over means less than half the rate asked for: below 15 frames a second when 30 are
    // wanted. Without an atLowestQuality callback the quality counts as lowest.
    const bool farOver = showing && measuredFps < 0.5f * static_cast<float> (std::max (1, landscapeFps))
                         && (! atLowestQuality || atLowestQuality());
    // The seconds have to follow one another; a single good one starts the count again.
    slowSeconds = farOver ? slowSeconds + 1 : 0;
    if (slowSeconds < slowViewSeconds)
        return false;
    // Slower than this the view is no view: the landscape moves at the rate asked for.
    statusText = juce::String (measuredFps, 1) + " frames a second at the lowest quality for " + juce::String (slowViewSeconds)
                 + " s, " + juce::String (landscapeFps) + " asked: the landscape instead";
    juce::String words;
    {
        // The GL thread writes these words, so they are copied under the lock and logged after it
        // is released.
        const juce::ScopedLock lock (stillLock);
        words = glWords;
    }
    reportToGpuLog (label, words, juce::String (drive->name()) + ": " + statusText);
    slowSeconds = 0;
    mode = 1;
    applyMode();
    viewSteppedDown = true;
    return true;
}

void Windscreen::newOpenGLContextCreated()
{
    // Set first, so that onVBlank stops waiting even if the start fails below for another reason.
    contextStarted = true;
    auto* current = juce::OpenGLContext::getCurrentContext();
    if (current != nullptr)
    {
        const auto words = glString (juce::gl::GL_RENDERER) + " / " + glString (juce::gl::GL_VENDOR) + " / " + glString (juce::gl::GL_VERSION);
        rendersOnCpu = rendersOnTheCpu (reinterpret_cast<const char*> (juce::gl::glGetString (juce::gl::GL_RENDERER)));
        // The search through the threads is left to viewCpuNow on the message thread.
        lookForWorkers = true;
        const juce::ScopedLock lock (stillLock);
        glWords = words;
    }
    // Function pointers stay null where the driver lacks the call. Without a current context this
    // is false, which also keeps the next line from using a null pointer.
    const bool entryPoints = current != nullptr && juce::gl::glCreateProgram != nullptr && juce::gl::glGenVertexArrays != nullptr;
    const bool shaders = entryPoints && current->areShadersAvailable();
    if (shaders)
    {
        if (drive->glCreated())
        {
            // Makes the first frame's time step start here and not at some earlier context.
            lastRenderTime = clock();
            return;
        }
        const auto error = juce::String (drive->glError());
        reportStartFailure (glString (juce::gl::GL_RENDERER) + " / " + glString (juce::gl::GL_VENDOR) + " / " + glString (juce::gl::GL_VERSION),
                            error.isEmpty() ? juce::String ("its GPU view would not start") : error);
    }
    else
    {
        const auto glText = current != nullptr
                                ? glString (juce::gl::GL_RENDERER) + " / " + glString (juce::gl::GL_VENDOR) + " / " + glString (juce::gl::GL_VERSION)
                                : juce::String();
        reportStartFailure (glText, "this GL runs no shaders");
    }
    lastRenderTime = clock();
}

void Windscreen::renderOpenGL()
{
    auto& context = contextInUse();
    juce::OpenGLHelpers::clear (juce::Colours::black);
    const double scale = context.getRenderingScale();
    // The view's size is in logical units: 800 by 450 at a rendering scale of 1.5 draws 1200 by
    // 675 pixels. It comes from atomics because the component itself belongs to the message
    // thread.
    render (0, 0, static_cast<int> (std::lround (viewWidth.load() * scale)), static_cast<int> (std::lround (viewHeight.load() * scale)),
            context.getFrameBufferID());
}

void Windscreen::openGLContextClosing()
{
    live = false;
    drive->glClosing();
}

void Windscreen::render (int x, int y, int width, int height, unsigned int framebuffer)
{
    if (failed || width < 1 || height < 1)
        return;
    cpuMeter.noteRenderThread();
    const double now = clock();
    // After a stall the scene moves on by at most 50 ms, and a clock running backwards counts as
    // no time.
    const double dt = std::clamp (now - lastRenderTime, 0.0, 0.05);
    lastRenderTime = now;

    // Read once, so setMode and snap below work with the same values even if the message thread
    // changes them during the frame.
    const int currentMode = driveMode.load();
    const bool flag = modeFlag.load();
    drive->setMode (currentMode);
    drive->setModeFlag (flag);
    drive->setHalted (halted.load());
    drive->setSteer (steer.total());
    drive->setLevel (level.load());
    const int bits = switches.load();
    // Two switches packed in one number: 2 turns on the second alone, 3 turns on both.
    drive->setSwitches ((bits & 1) != 0, (bits & 2) != 0);
    const bool monitoring = monitoringSource ? monitoringSource() : false;
    drive->setMonitoring (monitoring);
    drive->setExternalValue (externalSource ? externalSource() : 0.0);
    if (monitoring && levelSource)
    {
        const auto [peak, second] = levelSource();
        drive->pulse (peak, second);
    }

    // Remembered for the whole frame. A request arriving midway waits for the next frame, because
    // this one was advanced and drawn with its overlay.
    const bool still = stillRequest.load();
    if (still)
        drive->snap (currentMode, flag);
    else
        drive->advance (dt);

    lastSpeed = drive->speed();
    drive->setOverlay (! still);
    drive->setFoot (foot.load());
    drive->render (width, height, renderScale.load(), framebuffer, x, y);

    live = drive->isReady();
    const float g = drive->gpuMs();
    gpuMs = g;
    // A negative time means the drive has no measurement yet; it must not enter the ring the
    // median is taken from.
    if (g >= 0)
        frameTimes[frameTimesWritten.fetch_add (1) % frameRingSize].store (g);
    outputWidth = drive->outputWidth();
    outputHeight = drive->outputHeight();
    framesCounted.fetch_add (1);

    // Answers a request once, and not at all if a change of mode has withdrawn it during the
    // frame.
    bool expected = true;
    if (still && stillRequest.compare_exchange_strong (expected, false))
    {
        const juce::ScopedLock lock (stillLock);
        if (drive->readPixels (stillPixels, stillWidth, stillHeight))
            stillPixelsReady = true;
    }
}

//==============================================================================
float Windscreen::medianFrameTime (const std::array<std::atomic<float>, frameRingSize>& ring, std::uint32_t read,
                                   std::uint32_t written, std::vector<float>& scratch)
{
    // Unsigned subtraction stays right when the counters wrap. With read at 10 and written at 14,
    // entries 10 to 13 are used; if more came in than the ring holds, only the newest remain.
    const std::uint32_t count = std::min<std::uint32_t> (written - read, frameRingSize);
    if (count == 0)
        return -1.0f;
    scratch.clear();
    for (std::uint32_t i = written - count; i != written; ++i)
        scratch.push_back (ring[i % frameRingSize].load());
    // For an even count this is the upper of the two middle values: the third of four. One very
    // slow frame hardly moves it.
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t> (scratch.size() / 2);
    std::nth_element (scratch.begin(), middle, scratch.end());
    return *middle;
}

void Windscreen::logScaleStep (int result, float f)
{
    if (result == ScaleStepper::unchanged)
        return;
    // Has to be read before the new foot is stored, as describe compares the two.
    const int previousFoot = foot.load();
    renderScale = scaler.scale;
    foot = scaler.foot;
    statusText = scaler.describe (result, f, previousFoot);
    // Times measured at the old quality are dropped, so the next step is judged only by frames
    // drawn at the new one.
    gpuMs = -1.0f;
    frameTimesRead = frameTimesWritten.load();
    landscapeMs = -1.0f;
    scaler.slowCount = scaler.calmCount = 0;
}

void Windscreen::onVBlank()
{
    const double now = clock();
    paceFps = landscapeFps;
    const bool showing = mode == 0 && attached && ! failed && live;
    if (showing != lastLive)
    {
        lastLive = showing;
        if (auto* parent = getParentComponent())
            parent->repaint();
        if (onShowChanged)
            onShowChanged();
    }

    // A context that never comes up leaves the view black with nobody told: count it as a
    // failed start once the view has been showing for a while without one.
    if (attached && ! failed && ! contextStarted && (mode == 0 || mode == 2))
    {
        // Time spent hidden does not count towards the wait.
        if (! isShowing())
            waitingSince = now;
        else if (now - waitingSince >= contextStartSeconds)
            reportStartFailure ({}, "no GL context could be created");
    }

    if (now - lastStatistics >= 1.0)
    {
        const std::uint32_t n = mode == 0 ? framesCounted.exchange (0) : landscapeFrames;
        landscapeFrames = 0;
        // Divides by the time that really passed: 31 frames in 1.05 s are 29.5 a second.
        measuredFps = static_cast<float> (n / (now - lastStatistics));
        lastStatistics = now;
        if (mode == 0 && attached && rendersOnCpu)
        {
            const double used = viewCpuNow();
            // Needs two valid readings, the second no smaller; after a change of mode the first
            // one only becomes the baseline.
            if (used >= 0 && lastViewCpu >= 0 && used >= lastViewCpu)
            {
                // A frame still being drawn at the second's end costs at least the whole second.
                const double spent = used - lastViewCpu;
                viewCpuPerFrame = n > 0 ? spent / n : std::max (viewCpuPerFrame, spent);
            }
            lastViewCpu = used;
        }
        // Picks up a failure raised on the GL thread, where the mode could not be changed.
        if (failed && mode == 0)
        {
            statusText = "the GPU's shaders did not build";
            mode = 1;
            applyMode();
        }
        else if (! (mode == 0 && stepDownIfSlow()) && autoScale && n > 0)
        {
            // Reached only if the view did not just step down, automatic scaling is on and at
            // least one frame was drawn.
            const std::uint32_t written = frameTimesWritten.load();
            float f = -1.0f;
            if (mode == 0)
                f = medianFrameTime (frameTimes, frameTimesRead, written, medianScratch);
            else if (mode == 1)
                f = landscapeMs;
            frameTimesRead = written;
            logScaleStep (scaler.step (f, mode == 0), f);
        }
    }

    if (mode == 2)
    {
        // enterStill detaches the context here, so this branch is not taken again on the next
        // tick.
        if (failed && attached && ! stillReady)
        {
            // The still frame can no longer come from the GL view.
            enterStill();
            return;
        }
        bool expected = true;
        if (stillPixelsReady.compare_exchange_strong (expected, false))
        {
            {
                const juce::ScopedLock lock (stillLock);
                stillImage = imageFromReadBack (stillPixels.data(), stillPixels.size(), stillWidth, stillHeight, juce::Image::ARGB);
            }
            // Detaching waits for the GL thread, which may itself be waiting for stillLock in
            // render, so the lock has to be released first.
            detachContext();
            repaint();
            if (onShowChanged)
                onShowChanged();
        }
        return;
    }

    // The 4 ms allowance keeps a slightly early tick from being missed. At 30 frames a second the
    // interval is 29.3 ms, so a 60 Hz display draws on every second tick.
    double interval = 1.0 / std::max (1, landscapeFps) - 0.004;
    // Stretches the interval so that drawing takes only its share of the CPU: if a frame costs 0.1
    // s and the share were 0.5, frames come 0.2 s apart.
    if (mode == 0 && rendersOnCpu)
        interval = std::max (interval, viewCpuPerFrame / viewCpuShare);
    paceInterval = interval;
    if (interval > now - lastPaced)
        return;
    // Counts from now and not from the missed due time, so a delay is not followed by a burst of
    // frames.
    lastPaced = now;
    if (mode == 0)
    {
        if (attached)
            contextInUse().triggerRepaint();
    }
    else if (mode == 1)
    {
        renderLandscape (true);
        repaint();
    }
}

double Windscreen::viewCpuNow()
{
    if (viewCpuSource)
        return viewCpuSource();
    // Clears the request as it reads it, so the threads are searched once per new context and not
    // every second.
    if (lookForWorkers.exchange (false))
        cpuMeter.findWorkers();
    return cpuMeter.seconds();
}

void Windscreen::renderLandscape (bool advanceCamera)
{
    const double now = clock();
    if (! landscapeGenerated)
    {
        // Seeds the terrain from the time since midnight UTC: 100 s gives 1820, and the mask keeps
        // the seed within 0 to 32767. This happens once, so the same land returns after a change
        // of mode.
        const auto ms = juce::Time::getCurrentTime().toMilliseconds() % (24 * 3600 * 1000LL);
        const auto ticks = static_cast<std::int64_t> (static_cast<double> (ms) / 1000.0 * 1193180.0 / 65536.0);
        landscape.generate (static_cast<int> (ticks & 0x7FFF), drive->landscapeStyle());
        landscapeGenerated = true;
        lastLandscapeTime = now;
    }

    // At least 50 rows and always an even number: a height of 401 at scale 0.75 rounds to 301 and
    // becomes 300.
    int rows = std::max (50, static_cast<int> (std::floor (getHeight() * renderScale.load() + 0.5)));
    rows -= rows & 1;
    const double aspect = getHeight() < 1 ? 0.0 : static_cast<double> (getWidth()) / getHeight();
    if (rows != landscape.rows || aspect != landscape.aspect)
        landscape.setUp (rows, aspect);

    double dt = std::min (now - lastLandscapeTime, 0.1);
    if (! advanceCamera || dt < 0)
        dt = 0;
    // Updated even when the camera stands still, so the pause isn't caught up in the next moving
    // frame.
    lastLandscapeTime = now;

    static constexpr double speeds[] = { 2.0, 5.0, 10.0, 16.0 };
    // Mode 3 aims at 10, or 20 with the flag set; modes outside 1 to 4 use the nearest end.
    const double target = halted ? 0.0 : speeds[std::clamp (driveMode.load(), 1, 4) - 1] * (modeFlag ? 2.0 : 1.0);
    // Closes about 63% of the gap to the target every 0.28 s, however the time is split into
    // frames.
    landscapeSpeed += (1.0 - std::exp (-dt / 0.28)) * (target - landscapeSpeed);
    // Adding 65536 before the remainder keeps the position from going negative: 5 less 9.6 to the
    // left becomes 65531.4.
    landscapeForward = std::fmod (landscapeForward + 16.0 * landscapeSpeed * dt + 65536.0, 65536.0);
    landscapeLateral = std::fmod (landscapeLateral + 96.0 * steer.total() * dt + 65536.0, 65536.0);

    const double start = juce::Time::getMillisecondCounterHiRes();
    landscape.drawFrame (static_cast<int> (landscapeLateral), static_cast<int> (landscapeForward));
    landscape.copyTo (landscapeImage);
    const auto t = static_cast<float> (juce::Time::getMillisecondCounterHiRes() - start);
    // The first frame counts in full and later ones by a tenth: 4 ms followed by 6 ms gives 4.2.
    landscapeMs = landscapeMs < 0 ? t : landscapeMs + 0.1f * (t - landscapeMs);
    ++landscapeFrames;
}

// Draws one frame with a separate drive on the view's context and hands the picture to done on the
// message thread. done is never called from inside this function, and it gets a null image on
// failure.
void Windscreen::firstFrame (std::unique_ptr<Drive> snapshotDrive, int width, int height, std::function<void (juce::Image)> done)
{
    auto& context = contextInUse();
    if (snapshotDrive == nullptr || failed || ! context.isAttached() || width <= 0 || height <= 0)
    {
        snapshotDrive.reset();
        juce::MessageManager::callAsync ([done = std::move (done)] { if (done) done (juce::Image()); });
        return;
    }
    // The job is stored in a std::function, which needs copyable captures; a unique_ptr is not.
    std::shared_ptr<Drive> shared (std::move (snapshotDrive));
    // Copied now so that the job needs nothing of this view, which may be gone by the time it
    // runs.
    const int dm = driveMode.load();
    const bool flag = modeFlag.load();
    const bool stop = halted.load();
    const int lv = level.load();
    const int bits = switches.load();
    context.executeOnGLThread (
        [shared, dm, flag, stop, lv, bits, width, height, done = std::move (done)] (juce::OpenGLContext& gl) mutable
        {
            std::shared_ptr<std::vector<std::uint8_t>> bytes;
            int w = 0, h = 0;
            if (shared->glCreated())
            {
                shared->setMode (dm);
                shared->setModeFlag (flag);
                shared->setHalted (stop);
                shared->setOverlay (false);
                shared->setSteer (0.0f);
                shared->setLevel (lv);
                shared->setSwitches ((bits & 1) != 0, (bits & 2) != 0);
                shared->snap (dm, flag);
                shared->render (width, height, 1.0f, gl.getFrameBufferID(), 0, 0);
                auto pixels = std::make_shared<std::vector<std::uint8_t>>();
                if (shared->readPixels (*pixels, w, h))
                    bytes = std::move (pixels);
            }
            shared->glClosing();
            // The live view uses the same context, so what the snapshot changed must not reach its
            // next frame.
            restoreGlState (gl);
            shared.reset();
            juce::MessageManager::callAsync ([bytes, w, h, done = std::move (done)]
            {
                if (done)
                    done (bytes != nullptr ? imageFromReadBack (bytes->data(), bytes->size(), w, h, juce::Image::RGB) : juce::Image());
            });
        },
        false);
}

//==============================================================================
void Windscreen::paint (juce::Graphics& g)
{
    // Here the owner of the external context draws the scene, and a black fill would cover it.
    if (externalContext != nullptr && mode == 0)
        return;
    g.fillAll (juce::Colours::black);
    const juce::Image* picture = mode == 2 ? &stillImage : (mode == 1 ? &landscapeImage : nullptr);
    if (picture != nullptr && picture->isValid())
    {
        g.setImageResamplingQuality (mode == 1 ? juce::Graphics::lowResamplingQuality : juce::Graphics::highResamplingQuality);
        g.drawImage (*picture, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

void Windscreen::resized()
{
    viewWidth = getWidth();
    viewHeight = getHeight();
    // A picture from the provider is kept and stretched, while the other kinds of still are made
    // again at the new size.
    if (mode == 2)
        enterStill();
}

void Windscreen::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    dragStartX = e.position.x;
}

void Windscreen::mouseDrag (const juce::MouseEvent& e)
{
    // Full steering takes a quarter of the width, at least 40 pixels: in a view 800 wide, 100
    // pixels give 0.5. setPart limits longer drags.
    steer.setPart (Steer::mouse, (e.position.x - dragStartX) / std::max (40.0f, getWidth() * 0.25f));
}

void Windscreen::mouseUp (const juce::MouseEvent&) { steer.setPart (Steer::mouse, 0.0f); }

bool Windscreen::hitTest (int x, int y)
{
    bool self = false, children = false;
    getInterceptsMouseClicks (self, children);
    if (! self)
        return false;
    // Passes the centre of the pixel as a fraction of the view: in a width of 200, x 0 becomes
    // 0.0025 and x 199 becomes 0.9975.
    if (getWidth() > 0 && getHeight() > 0)
        return drive->hitTest ((static_cast<float> (x) + 0.5f) / static_cast<float> (getWidth()),
                               (static_cast<float> (y) + 0.5f) / static_cast<float> (getHeight()));
    return Component::hitTest (x, y);
}

bool Windscreen::keyPressed (const juce::KeyPress& key)
{
    // Only claims the arrow keys so they go no further; the steering happens in keyStateChanged.
    return key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey;
}

// Both keys together cancel to 0 but still count as handled; with neither down the result is 0 and
// unhandled.
std::pair<float, bool> Windscreen::keySteer (bool leftDown, bool rightDown)
{
    const float r = rightDown ? 1.0f : 0.0f;
    if (leftDown)
        return { r - 1.0f, true };
    return { r, rightDown };
}

bool Windscreen::keyStateChanged (bool)
{
    // Reads the keys as they are now, so a release is dealt with the same way as a press.
    const auto [value, handled] = keySteer (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey),
                                            juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::rightKey));
    steer.setPart (Steer::keys, value);
    return handled;
}

// Key releases go elsewhere once the focus is lost, and the steering would otherwise stay where it
// was.
void Windscreen::focusLost (FocusChangeType) { steer.setPart (Steer::keys, 0.0f); }
} // namespace dunmere::brisel
