// The framework's message-thread helper needs the X11 declarations of juce_gui_basics; they
// stay in this one file so that X11's macros reach nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "clapwrap/JuceMessageThread.h"

namespace clapwrap
{
struct JuceMessageThread::Impl
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

JuceMessageThread::JuceMessageThread() : impl (std::make_unique<Impl>()) {}
JuceMessageThread::~JuceMessageThread() = default;
} // namespace clapwrap
