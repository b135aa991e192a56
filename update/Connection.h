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
    /** The outcome of one request: status 0 when no connection was made; error empty on success. tooSlow tells
        a request ended by its deadline or stall limit from other failures. */
    struct Got
    {
        int status = 0;
        juce::MemoryBlock body;
        juce::String error;
        bool tooSlow = false;
    };

    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kListDeadlineMs = 30000;
    static constexpr int kStallLimitMs = 20000;

    /** The error of a request whose server did not answer at all. */
    static constexpr const char* kNoAnswer = "no answer from the server";

    Connection() = default;
    ~Connection();

    /** Connects to url, giving up after timeoutMs (which also ends a reply that then sends under 100 bytes a
        second for that long). On success the reply is open for reading; otherwise got says why. */
    bool open (const juce::String& url, const juce::String& extraHeaders, Got& got,
               int timeoutMs = kConnectTimeoutMs);

    /** Fetches url whole into memory, failing once the reply passes maxBytes or, counted from the start,
        deadlineMs passes (a server that trickles would otherwise hold the request for hours). */
    Got get (const juce::String& url, int maxBytes, int deadlineMs = kListDeadlineMs);

    /** Streams url into file (replacing it), failing once more than size bytes arrive or when fewer do, and when
        the server sends almost nothing (under 100 bytes a second) for stallLimitMs. progress gets the running
        total after each piece; returning false cancels. */
    Got download (const juce::String& url, const juce::File& file, juce::int64 size,
                  const std::function<bool (juce::int64)>& progress, int stallLimitMs = kStallLimitMs);

    /** Aborts whatever the connection is doing and everything it would do after. */
    void cancel();

    std::atomic<bool> cancelled{false};

private:
    void closeStream();
    void abortStream();

    class Deadline;

    std::atomic<bool> outOfTime{false}; // the request's own deadline passed: not a cancel

    juce::CriticalSection lock; // guards only the stream slot: connecting and reading happen outside it
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

} // namespace orvane::update
