#pragma once

#include <juce_core/juce_core.h>

namespace orvanetool
{

/** What a release archive says of itself: the folder it unpacks into and the record in that folder's BUILD-INFO
    ("key value" lines: product, version, platform, glibc), which the packaging writes as its second entry. */
struct ArchiveHead
{
    juce::String topFolder;
    juce::StringPairArray buildInfo;
    juce::String error; // empty when the head was read
};

/** Walks a gzip-compressed tar archive to its end without unpacking anything: its entries must all lie in one
    folder and BUILD-INFO must be among the first. */
ArchiveHead readArchiveHead (const juce::File& archive);

} // namespace orvanetool
