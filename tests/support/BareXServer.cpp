/*
 * Interns window-manager atoms on a bare X server over a connection that is kept open, and
 * installs an X error handler that prints errors instead of exiting.
 */
#include "BareXServer.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace zqtest
{

void internWindowManagerAtoms (Display* display)
{
    for (const auto* name : {"WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                             "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE"})
        XInternAtom (display, name, False);
    // Waits until the server has handled every intern request, so the atoms exist before this
    // function returns.
    XSync (display, False);
}

void reportXErrorsAndGoOn()
{
    XSetErrorHandler ([] (Display*, XErrorEvent* event)
                      {
                          std::fprintf (stderr, "X error %d on request %d ignored\n", (int) event->error_code,
                                        (int) event->request_code);
                          // Returning lets the program carry on past the error.
                          return 0;
                      });
}

void prepareBareXServer()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    static auto* display = XOpenDisplay (nullptr);
    if (display != nullptr)
        internWindowManagerAtoms (display);
}

} // namespace zqtest
