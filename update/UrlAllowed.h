#pragma once

#include <juce_core/juce_core.h>

namespace orvane::update
{

/** True for an https address on port 443 whose host is exactly one of hosts (lower-case names), with no user
    information, percent escapes or white space that could make a download tool see another host than we do. */
bool urlAllowed (const juce::String& url, const juce::StringArray& hosts);

namespace core_detail
{
/** The lower-cased host of an address as urlAllowed reads it (the authority without its port). */
juce::String hostOf (const juce::String& url);
} // namespace core_detail

} // namespace orvane::update
