#include "update/Connection.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane::update
{
namespace
{
constexpr int kGetPieceBytes = 16384;
constexpr int kDownloadPieceBytes = 65536;
constexpr int kFileBufferBytes = 16384;

constexpr const char* kCancelled = "cancelled";

juce::String seconds (int ms)
{
    const auto n = (ms + 999) / 1000;
    return juce::String (n) + (n == 1 ? " second" : " seconds");
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

/** Ends a request whose deadline passes: a read blocks until its piece is full, so only another thread can. */
class Connection::Deadline
{
public:
    Deadline (Connection& c, int ms)
        : thread ([this, &c, ms]
                  {
                      std::unique_lock<std::mutex> lock (mutex);

                      if (!wake.wait_for (lock, std::chrono::milliseconds (ms), [this] { return done; }))
                      {
                          c.outOfTime = true;
                          c.abortStream();
                      }
                  })
    {
    }

    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        wake.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread; // last: it uses the members above
};

Connection::~Connection()
{
    closeStream();
}

void Connection::cancel()
{
    cancelled = true;
    abortStream();
}

void Connection::abortStream()
{
    const juce::ScopedLock sl (lock);

    if (stream != nullptr)
        stream->cancel();
}

void Connection::closeStream()
{
    std::unique_ptr<juce::WebInputStream> closing;

    {
        const juce::ScopedLock sl (lock);
        closing = std::move (stream);
    }
}

bool Connection::open (const juce::String& url, const juce::String& extraHeaders, Got& got, int timeoutMs)
{
    if (cancelled)
    {
        got.error = kCancelled;
        return false;
    }

    // Nothing of the update flow may travel in the clear, not even the request.
    if (!url.startsWith ("https://"))
    {
        got.error = "the address is not https";
        return false;
    }

    juce::WebInputStream* request = nullptr;

    {
        const juce::ScopedLock sl (lock);
        stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
        stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (extraHeaders.isNotEmpty())
            stream->withExtraHeaders (extraHeaders);

        if (cancelled || outOfTime)
            stream->cancel();

        request = stream.get();
    }

    // Only this thread replaces or deletes the stream, so request stays valid outside the lock.
    if (!request->connect (nullptr))
    {
        got.status = 0;
        got.error = cancelled ? kCancelled : kNoAnswer;
    }
    else
    {
        got.status = request->getStatusCode();

        if (cancelled)
            got.error = kCancelled;
        else if (request->isError())
            got.error = kNoAnswer;
        else if (got.status != 200)
            got.error = "the update server answered " + juce::String (got.status);
    }

    if (got.error.isEmpty())
        return true;

    closeStream();
    return false;
}

Connection::Got Connection::get (const juce::String& url, int maxBytes, int deadlineMs)
{
    Got got;
    outOfTime = false;
    const Deadline deadline (*this, deadlineMs);

    if (!open (url, "Cache-Control: no-cache\r\n", got))
    {
        if (outOfTime && !cancelled)
        {
            got.error = "the update list did not arrive within " + seconds (deadlineMs);
            got.tooSlow = true;
        }

        return got;
    }

    juce::HeapBlock<char> piece (kGetPieceBytes);

    while (!cancelled && !outOfTime)
    {
        const auto count = stream->read (piece.get(), kGetPieceBytes);

        if (count <= 0)
            break;

        got.body.append (piece.get(), static_cast<size_t> (count));

        if (got.body.getSize() > static_cast<size_t> (maxBytes))
        {
            got.error = "the reply was too large";
            break;
        }
    }

    // A reply cut short would otherwise pass as a whole one.
    if (got.error.isEmpty() && stream->isError())
        got.error = kNoAnswer;

    closeStream();

    if (cancelled)
        got.error = kCancelled;
    else if (outOfTime)
    {
        got.error = "the update list did not arrive within " + seconds (deadlineMs);
        got.tooSlow = true;
    }

    return got;
}

Connection::Got Connection::download (const juce::String& url, const juce::File& file, juce::int64 size,
                                      const std::function<bool (juce::int64)>& progress, int stallLimitMs)
{
    Got got;
    outOfTime = false;

    // The stream's own time-out is the stall limit: it ends a reply that sends under 100 bytes a second for that
    // long.
    if (!open (url, {}, got, stallLimitMs))
        return got;

    juce::int64 total = 0;
    double lastReadMs = 0.0;
    bool stalled = false;

    {
        // The stream would append to a file that is still there.
        file.deleteFile();
        juce::FileOutputStream out (file, kFileBufferBytes);

        if (out.failedToOpen() || out.getPosition() != 0)
        {
            got.error = "could not write to " + file.getParentDirectory().getFullPathName();
            closeStream();
            return got;
        }

        juce::HeapBlock<char> piece (kDownloadPieceBytes);

        while (!cancelled)
        {
            const auto readStartMs = nowMs();
            const auto count = stream->read (piece.get(), kDownloadPieceBytes);
            const auto readMs = nowMs() - readStartMs;

            if (count <= 0)
            {
                // A read waits until its piece is full: one that waited about the stall limit before the stream
                // broke off (it returns what little came, and the next one the error) was ended by that limit.
                stalled = stream->isError() && juce::jmax (readMs, lastReadMs) >= 0.9 * stallLimitMs;
                break;
            }

            lastReadMs = readMs;
            total += count;

            if (total > size)
            {
                got.error = "the download is larger than the update list says";
                break;
            }

            if (!out.write (piece.get(), static_cast<size_t> (count)))
            {
                got.error = "could not write the download (is the disk full?)";
                break;
            }

            if (progress != nullptr && !progress (total))
                cancelled = true;
        }

        out.flush();

        // The last buffered bytes reach the disk only now.
        if (got.error.isEmpty() && out.getStatus().failed())
            got.error = "could not write the download (is the disk full?)";
    }

    closeStream();

    if (cancelled)
        got.error = kCancelled;
    else if (stalled && got.error.isEmpty())
    {
        got.error = "the server sent almost nothing for " + seconds (stallLimitMs);
        got.tooSlow = true;
    }
    else if (total != size && got.error.isEmpty())
        got.error = "the download stopped part way (" + juce::String (total) + " of " + juce::String (size) + " bytes)";

    return got;
}

} // namespace orvane::update
