#pragma once

namespace orvane::hw
{

/** While one lives, an X error on JUCE's own connection to the display is ignored instead of ending the host.

    Inside a host JUCE leaves Xlib's error handler to the host, and Xlib's default one exits the process. Some of
    JUCE's requests race other clients (the window that has the focus can close between asking who has it and
    asking for its parents), so a plug-in window in a host that sets no handler of its own could take the host
    down. Errors on the host's own connections still reach whatever handler was there before. A standalone app
    has JUCE's handler already; there the guard does nothing. Made and destroyed on the message thread. */
class XErrorGuard
{
public:
    XErrorGuard();
    ~XErrorGuard();

    XErrorGuard (const XErrorGuard&) = delete;
    XErrorGuard& operator= (const XErrorGuard&) = delete;

private:
    bool holding = false;
};

} // namespace orvane::hw
