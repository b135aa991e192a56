#pragma once

#include "client/hw/processor/HwProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace zq
{

/** A new processor made the way a host makes it. */
std::unique_ptr<orvane::hw::Processor> makeProcessor();

/** True when both name one file: the same path, a link to it, or a hard link (same device and inode). */
bool sameFile (const juce::File& a, const juce::File& b);

/** The text as a whole number from lo to hi, read in full: digits only (no sign, no space), and nothing for text
    that overflows or lies outside the range. */
std::optional<int> wholeNumber (const juce::String& text, int lo, int hi);

/** Sets a host parameter from a value in its own units ("-30", "4", "2x"); returns an error text or nothing. */
std::optional<juce::String> setParameter (orvane::hw::Processor& processor, const juce::String& id,
                                          const juce::String& valueText);

/** Applies "id=value" settings in order; returns the first error. */
std::optional<juce::String> applySettings (orvane::hw::Processor& processor, const juce::StringArray& settings);

struct RenderOptions
{
    juce::File input;
    juce::File output;
    juce::File key;             // the side-chain input, when given
    juce::StringArray settings; // "id=value"
    bool bypass = false;
    int blockSize = 512;
    bool showProgress = false;
    // Runs after the settings, before rendering (e.g. a preset load); returns an error text or nothing.
    std::function<std::optional<juce::String> (orvane::hw::Processor&)> prepareProcessor;
};

struct RenderSummary
{
    double sampleRate = 0.0;
    juce::int64 lengthSamples = 0;
    int channels = 0;
    float inPeak = 0.0f, outPeak = 0.0f;
    double inRms = 0.0, outRms = 0.0;
    float largestGrDb = 0.0f;
    int latencySamples = 0;
    double realTimeFactor = 0.0;
};

struct RenderResult
{
    bool ok = false;
    juce::String error;
    RenderSummary summary;
    juce::StringArray notes; // what the user should know about a render that succeeded
};

/** Runs a file through the processor in host-sized blocks, removes the reported latency and writes a
    32-bit float WAV. The output file appears only when the whole render succeeded. */
RenderResult render (const RenderOptions& options);

/** Loads a preset file into the processor; returns the message the editor would show when it is refused. */
std::optional<juce::String> loadPreset (orvane::hw::Processor& processor, const juce::File& file);

/** The summary as printed at the end of a render. */
juce::String describe (const RenderSummary& summary);

juce::String decibels (double linear);

} // namespace zq
