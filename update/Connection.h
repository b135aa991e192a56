#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orvane::update
{

/** An HTTPS client for one worker job. Requests run on the worker; cancel() may come from any other thread and
    interrupts a blocking connect or read. Redirects are never followed and only https addresses are requested. */
class Connection
{
public:
    /** The outcome of one request: status 0 when no connection was made; error empty on success. */
    struct Got
    {
        int status = 0;
        juce::MemoryBlock body;
        juce::String error;
    };

    Connection() = default;
    ~Connection();

    /** Connects to url. On success the reply is open for reading; otherwise got says why. */
    bool open (const juce::String& url, const juce::String& extraHeaders, Got& got);

    /** Fetches url whole into memory, failing once the reply passes maxBytes. */
    Got get (const juce::String& url, int maxBytes);

    /** Streams url into file (replacing it), failing once more than size bytes arrive or when fewer do.
        progress gets the running total after each piece; returning false cancels. */
    Got download (const juce::String& url, const juce::File& file, juce::int64 size,
                  const std::function<bool (juce::int64)>& progress);

    /** Aborts whatever the connection is doing and everything it would do after. */
    void cancel();

    std::atomic<bool> cancelled{false};

private:
    void closeStream();

    juce::CriticalSection lock; // guards only the stream slot: connecting and reading happen outside it
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

} // namespace orvane::update
