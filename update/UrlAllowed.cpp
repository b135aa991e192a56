/*
 * Checks that an update address is https on the default port and names a listed host. It cuts the
 * authority out of the address, then splits off the port. hostOf reuses the same two steps, so
 * callers get the host exactly as the check reads it.
 */
#include "update/UrlAllowed.h"

namespace orvane::update
{
namespace
{
juce::String authorityOf (const juce::String& url)
{
    return url.fromFirstOccurrenceOf ("://", false, false)
        .upToFirstOccurrenceOf ("/", false, false)
        .upToFirstOccurrenceOf ("?", false, false)
        .upToFirstOccurrenceOf ("#", false, false);
}

struct HostAndPort
{
    juce::String host, port;
    bool hasPort = false;
};

HostAndPort splitAuthority (const juce::String& authority)
{
    const auto lower = authority.toLowerCase();

    if (!lower.containsChar (':'))
        return {lower, {}, false};

    // The split is at the last colon, so "h:443" gives host "h" and port "443". A bare "h:" gives
    // an empty port, which urlAllowed then refuses.
    return {lower.upToLastOccurrenceOf (":", false, false), lower.fromLastOccurrenceOf (":", false, false), true};
}
} // namespace

bool urlAllowed (const juce::String& url, const juce::StringArray& hosts)
{
    if (!url.startsWith ("https://"))
        return false;

    const auto authority = authorityOf (url);

    if (authority.isEmpty() || authority.containsAnyOf ("@\\ %"))
        return false;

    if (url.containsAnyOf ("\r\n\t "))
        return false;

    const auto [host, port, hasPort] = splitAuthority (authority);

    // An explicit port must be exactly "443": "0443" and "443x" are both refused, while a missing
    // port is accepted.
    if (hasPort && (port.isEmpty() || !port.containsOnly ("0123456789")))
        return false;

    if (hasPort && port != "443")
        return false;

    // The host is already lower case, and the list match also ignores case.
    return host.isNotEmpty() && hosts.contains (host, false);
}

namespace core_detail
{
juce::String hostOf (const juce::String& url)
{
    return splitAuthority (authorityOf (url)).host;
}
} // namespace core_detail

} // namespace orvane::update
