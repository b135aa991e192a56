#pragma once

// Xlib's own declaration, without its macros (they clash with names in GoogleTest and JUCE).
using Display = struct _XDisplay;

namespace zqtest
{

/** Makes a bare X server (Xvfb without a window manager) fit for JUCE's windows.

    Such a server lacks the window-manager atoms, and JUCE asks for the window state with whatever it finds, which
    the server refuses. This interns them and keeps a connection open for the life of the process: a server without
    clients resets, and its atoms go with it. Does nothing without a DISPLAY. Call it before any window opens, in
    this process or in a program it starts. */
void prepareBareXServer();

/** Has an X error printed instead of ending the program, as a host's handler would. The test programs share one
    server, and JUCE's requests may race a window another program is closing; without a handler of the host's,
    Xlib's default one exits. */
void reportXErrorsAndGoOn();

/** Interns those atoms through a connection the caller keeps open while windows come and go. */
void internWindowManagerAtoms (Display* display);

} // namespace zqtest
