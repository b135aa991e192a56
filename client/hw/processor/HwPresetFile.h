#pragma once

#include "client/hw/processor/HwUnitSpec.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace orvane::hw
{

class Processor;

/** User presets on disk: one small XML file per preset, with the unit's own extension. A file holds the unit's
    parameter values and the program number only; loading one is an undoable step. */
class PresetFile
{
public:
    struct Outcome
    {
        bool ok = false;
        juce::String message; // empty on success, otherwise one sentence for the user
        juce::File file;
    };

    static constexpr juce::int64 maximumBytes = 1048576;

    /** Documents / "Orvane" / model / "Presets" (it may not exist). */
    static juce::File defaultFolder (const ProductInfo& info);
    /** The default folder, after trying to create it; a failure is left for save to report. */
    static juce::File ensureDefaultFolder (const ProductInfo& info);

    /** The file with the preset extension: a short alphanumeric extension is replaced, anything else kept. */
    static juce::File withExtension (const ProductInfo& info, const juce::File& file);
    /** A file name without extension for the save chooser, from a preset display name. */
    static juce::String suggestedFileName (const juce::String& presetName);

    /** Writes the processor's settings; an existing file is replaced only by a complete new one. */
    static Outcome save (Processor& processor, const juce::File& file);
    /** Reads and validates a file without changing anything; on success the parsed element goes to holder. */
    static Outcome check (const ProductInfo& info, const juce::String& expectedTag, const juce::File& file,
                          std::unique_ptr<juce::XmlElement>* holder = nullptr);
    /** Checks a file and loads it into the processor; a refused file changes nothing. */
    static Outcome load (Processor& processor, const juce::File& file);
};

} // namespace orvane::hw
