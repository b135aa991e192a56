#include "update/UpdateChecker.h"

#include "update/UrlAllowed.h"

namespace orvane::update
{

bool UpdateChecker::urlAllowedForManifest (const juce::String& url)
{
    return urlAllowed (url, juce::StringArray{core_detail::hostOf (url)});
}

} // namespace orvane::update
