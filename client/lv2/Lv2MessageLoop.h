#pragma once

#include <memory>

namespace orvane::lv2
{

/** JUCE's message thread for a plug-in loaded into a host that has none: timers, asynchronous updates and MIDI
    learn's glide run on it. Every instance shares the one thread. */
class SharedMessageThread
{
public:
    SharedMessageThread();
    ~SharedMessageThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** While a UI is open the host's UI thread becomes JUCE's message thread instead (X11 windows belong to one
    thread): the shared thread stops, and the host's idle calls dispatch what is pending. */
class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop();
    ~HostDrivenMessageLoop();

    void dispatchPending();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace orvane::lv2
