#pragma once

#include "update/Signature.h"

#include <juce_core/juce_core.h>

namespace orvane::update
{

/** The maker's update-list signing key (public half). The secret half never leaves the maker's signing machine. */
extern const PublicKey kUpdatePublicKey;

/** Where the signed update list is published: https on the maker's download server (a build setting). */
juce::String updateListUrl();

} // namespace orvane::update
