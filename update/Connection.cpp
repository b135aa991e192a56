#include "update/Connection.h"

namespace orvane::update
{
namespace
{
constexpr int kConnectTimeoutMs = 20000;
constexpr int kGetPieceBytes = 16384;
constexpr int kDownloadPieceBytes = 65536;
constexpr int kFileBufferBytes = 16384;

constexpr const char* kNoAnswer = "no answer from the update server (are you online?)";
constexpr const char* kCancelled = "cancelled";
} // namespace

Connection::~Connection()
{
    closeStream();
}

void Connection::cancel()
{
    cancelled = true;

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

bool Connection::open (const juce::String& url, const juce::String& extraHeaders, Got& got)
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
        stream->withConnectionTimeout (kConnectTimeoutMs).withNumRedirectsToFollow (0);

        if (extraHeaders.isNotEmpty())
            stream->withExtraHeaders (extraHeaders);

        if (cancelled)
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

Connection::Got Connection::get (const juce::String& url, int maxBytes)
{
    Got got;

    if (!open (url, "Cache-Control: no-cache\r\n", got))
        return got;

    juce::HeapBlock<char> piece (kGetPieceBytes);

    while (!cancelled)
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

    return got;
}

Connection::Got Connection::download (const juce::String& url, const juce::File& file, juce::int64 size,
                                      const std::function<bool (juce::int64)>& progress)
{
    Got got;

    if (!open (url, {}, got))
        return got;

    juce::int64 total = 0;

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
            const auto count = stream->read (piece.get(), kDownloadPieceBytes);

            if (count <= 0)
                break;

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
    else if (total != size && got.error.isEmpty())
        got.error = "the download stopped part way (" + juce::String (total) + " of " + juce::String (size) + " bytes)";

    return got;
}

} // namespace orvane::update
