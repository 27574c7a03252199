/*
 * Builds an off-screen OpenGL context on an X display connection that the whole process shares.
 * The constructor goes step by step, and at the first failure it records a reason and returns with
 * the context null, which is what ok() reports. The other methods accept such a half-built object,
 * and destroy() may be called by hand before the destructor calls it again.
 */
#include "HeadlessGl.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qvtest
{
namespace
{
using CreateContextAttribs = GLXContext (*) (Display*, GLXFBConfig, GLXContext, Bool, const int*);

// Xlib error handlers are process-wide and get no user pointer, so the result travels through this
// flag.
bool xFailed = false;

// One connection for the whole process: contexts come and go, the display stays open.
Display* sharedDisplay()
{
    // Makes up to 20 attempts 50 ms apart, about a second in all, for a server that is still
    // starting. The outcome is kept even when it is null, so later objects fail at once instead of
    // waiting again.
    static Display* const display = [] {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (auto* d = XOpenDisplay (nullptr))
                return d;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return static_cast<Display*> (nullptr);
    }();
    return display;
}
// Returning lets the program go on, where Xlib's default handler would end it.
int noteXError (Display*, XErrorEvent*)
{
    xFailed = true;
    return 0;
}
} // namespace

HeadlessGl::HeadlessGl()
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        reason = "no X display";
        return;
    }
    auto* dpy = sharedDisplay();
    if (dpy == nullptr)
    {
        reason = "the X display did not open";
        return;
    }
    display = dpy;

    const int configAttribs[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                                  GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig (dpy, DefaultScreen (dpy), configAttribs, &count);
    if (configs == nullptr || count == 0)
    {
        reason = "no GLX pbuffer configuration";
        return;
    }
    // Copied out before XFree, which releases the array but leaves the configuration itself
    // usable.
    const GLXFBConfig config = configs[0];
    XFree (configs);

    auto create = reinterpret_cast<CreateContextAttribs> (
        glXGetProcAddressARB (reinterpret_cast<const GLubyte*> ("glXCreateContextAttribsARB")));
    if (create == nullptr)
    {
        reason = "GLX cannot create core profile contexts";
        return;
    }
    const int contextAttribs[] = { GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                   GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None };
    xFailed = false;
    auto* previous = XSetErrorHandler (noteXError);
    GLXContext made = create (dpy, config, nullptr, True, contextAttribs);
    // X errors arrive later than the call that caused them. Waiting for the server here brings a
    // refusal to noteXError() before the previous handler is put back and xFailed is read.
    XSync (dpy, False);
    XSetErrorHandler (previous);
    if (made == nullptr || xFailed)
    {
        reason = "the 3.2 core context was refused";
        return;
    }
    const int pbufferAttribs[] = { GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None };
    pbuffer = glXCreatePbuffer (dpy, config, pbufferAttribs);
    // Stored only after every check above, so an early return leaves ok() false. makeCurrent()
    // needs both this and the pbuffer.
    context = made;
    if (! makeCurrent())
    {
        reason = "the context would not become current";
        destroy();
    }
}

HeadlessGl::~HeadlessGl() { destroy(); }

bool HeadlessGl::makeCurrent()
{
    if (context == nullptr)
        return false;
    return glXMakeContextCurrent (static_cast<Display*> (display), pbuffer, pbuffer, static_cast<GLXContext> (context)) == True;
}

void HeadlessGl::releaseCurrent()
{
    if (display != nullptr)
        glXMakeContextCurrent (static_cast<Display*> (display), None, None, nullptr);
}

void HeadlessGl::destroy()
{
    if (display == nullptr)
        return;
    auto* dpy = static_cast<Display*> (display);
    if (context != nullptr)
    {
        // GLX puts off destroying a context that is still current, so it is released first. A
        // different current context is left alone.
        if (glXGetCurrentContext() == static_cast<GLXContext> (context))
            glXMakeContextCurrent (dpy, None, None, nullptr);
        glXDestroyContext (dpy, static_cast<GLXContext> (context));
        // Cleared, as is the pbuffer below, so that a second call finds nothing to destroy.
        context = nullptr;
    }
    if (pbuffer != 0)
    {
        glXDestroyPbuffer (dpy, pbuffer);
        pbuffer = 0;
    }
}
} // namespace qvtest
