#pragma once

#include <juce_core/juce_core.h>

namespace orvanetool
{

/** What the release command is given. */
struct ReleaseRequest
{
    juce::File archive;
    juce::File notes;
    juce::File secretKey;
    juce::File envelope; // none: the list goes to the output
    juce::String page;   // the release's web page; may be empty
    bool keyForTesting = false;
};

/** Writes the signed update list that offers one release archive made by the packaging: the archive must be this
    build's product, version and platform under the very name the update flow saves it as; the list carries its
    size, SHA-256 and address on the maker's server, and as min_os the C library version its binaries need. */
int release (const ReleaseRequest& request);

/** The file name this build's release archive has, and the update flow saves it as. */
juce::String releaseArchiveName();

} // namespace orvanetool
