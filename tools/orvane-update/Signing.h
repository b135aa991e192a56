#pragma once

#include "update/Manifest.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace orvanetool
{

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

/** Prints "orvane-update: message" to the error output and returns code. */
int fail (const juce::String& message, int code = kRefused);

/** Reads a key file (one line of standard Base64) of exactly size bytes into key. */
bool readKeyFile (const juce::File& file, void* key, size_t size);

/** Signs payload with the secret key in secretFile and writes the update list to envelopeFile (to the output when
    none is given). Refuses, writing nothing, whatever the shipped plug-in would refuse: a list it cannot open or
    that is too large for it, or one under a key other than its own (unless keyForTesting, which says so loudly),
    and one that vet, given the list as the plug-in reads it, finds fault with (a non-empty reason). */
int signPayload (const juce::MemoryBlock& payload, const juce::File& secretFile, const juce::File& envelopeFile,
                 bool keyForTesting,
                 const std::function<juce::String (const orvane::update::Manifest&)>& vet = nullptr);

} // namespace orvanetool
