#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{

/** A bare X server (Xvfb without a window manager) lacks the window-manager atoms, and JUCE asks for the window
    state with whatever it finds, which the server refuses. Interning them first gives JUCE real atoms. */
void internWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    // The connection stays open: a server without clients resets, and its atoms go with it.
    static auto* display = XOpenDisplay (nullptr);
    if (display != nullptr)
        for (const auto* name : {"WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                                 "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE"})
            XInternAtom (display, name, False);
}

} // namespace

// The test thread is the message thread: timers and asynchronous callbacks run when a test pumps the loop.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
