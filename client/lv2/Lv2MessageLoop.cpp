// JUCE's plug-in message thread needs its X11 window system in view.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "client/lv2/Lv2MessageLoop.h"

namespace orvane::lv2
{

struct SharedMessageThread::Impl
{
    // SharedResourcePointer makes every SharedMessageThread share one juce::MessageThread, created
    // with the first instance and destroyed with the last.
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

SharedMessageThread::SharedMessageThread()
    : impl (std::make_unique<Impl>())
{
}

SharedMessageThread::~SharedMessageThread() = default;

struct HostDrivenMessageLoop::Impl
{
    // All HostDrivenMessageLoop instances likewise share one HostDrivenEventLoop.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
};

HostDrivenMessageLoop::HostDrivenMessageLoop()
    : impl (std::make_unique<Impl>())
{
}

HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPending()
{
    // Runs the JUCE messages waiting at the time, on the calling thread.
    impl->loop->processPendingEvents();
}

} // namespace orvane::lv2
