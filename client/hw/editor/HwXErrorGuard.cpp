// The guard calls Xlib through JUCE's own bindings, so the plug-in links no X library of its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "client/hw/editor/HwXErrorGuard.h"

#include <atomic>
#include <mutex>

namespace orvane::hw
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
std::mutex guardsMutex;
int guards = 0;
std::atomic<XErrorHandler> previousHandler{nullptr};
std::atomic<::Display*> juceDisplay{nullptr};

int onXError (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == juceDisplay.load())
        return 0; // a request of JUCE's that raced another client: nothing of the host's is involved
    if (auto* handler = previousHandler.load())
        return handler (display, event);
    return 0;
}
} // namespace

XErrorGuard::XErrorGuard()
{
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (guardsMutex);
    holding = true;
    if (guards++ == 0)
    {
        juceDisplay = display;
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (onXError);
    }
}

XErrorGuard::~XErrorGuard()
{
    if (!holding)
        return;
    const std::lock_guard<std::mutex> lock (guardsMutex);
    if (--guards > 0)
        return;
    auto* symbols = juce::X11Symbols::getInstance();
    const auto current = symbols->xSetErrorHandler (previousHandler.load());
    if (current != onXError)
        symbols->xSetErrorHandler (current); // the host put its own in after ours: that one stays
    previousHandler = nullptr;
    juceDisplay = nullptr;
}
#else
XErrorGuard::XErrorGuard() = default;
XErrorGuard::~XErrorGuard() = default;
#endif

} // namespace orvane::hw
