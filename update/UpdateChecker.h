#pragma once

#include <juce_core/juce_core.h>

namespace orvane::update
{

/** The editor's update flow. */
class UpdateChecker
{
public:
    /** The address of the update list itself is trusted on its own host: any https address on port 443 without
        user information, percent escapes or white space. */
    static bool urlAllowedForManifest (const juce::String& url);
};

} // namespace orvane::update
