#pragma once

#include "StateBlob.h"

#include <juce_core/juce_core.h>

namespace zqtest
{

/** A state or preset document of a chosen size and shape, for inputs too large to keep as fixtures: many
    attributes on the root or the view section, many junk children, long names, and padding inside the values.
    Everything else is what the product writes. */
struct Shape
{
    bool preset = false;      // a preset file's root and nothing but PARAMs; else a host state's sections
    int rootAttributes = 0;   // extra attributes on the root
    int viewProperties = 0;   // properties of HW_VIEW (state only)
    int junkChildren = 0;     // PARAMs of no parameter
    int mappings = 0;         // MAPs in MIDI_MAPPINGS (state only), cycling over controllers and channels
    int nameLength = 0;       // length of the userPreset name (state) or presetName (preset)
    int valueLength = 1;      // length of each extra attribute's value
    int elementsWithAttributes = 0; // junk PARAMs that also carry rootAttributes-many attributes each
    bool uniqueNames = false;       // every extra attribute named differently (JUCE keeps each name in one pool)
};

inline juce::String documentOf (const Shape& s)
{
    juce::MemoryOutputStream out;
    const auto value = juce::String::repeatedString ("7", s.valueLength);
    auto extraAttributes = [&] (int count, const juce::String& prefix)
    {
        for (int i = 0; i < count; ++i)
            out << " " << prefix << juce::String (i) << "=\"" << value << "\"";
    };
    const auto name = juce::String::repeatedString ("n", s.nameLength);

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiDed program=\"0\"";
    if (s.preset)
        out << " product=\"DiDed\" productName=\"ZQ-T42\" presetFormat=\"1\" presetName=\"" << name << "\"";
    else if (s.nameLength > 0)
        out << " userPreset=\"" << name << "\"";
    extraAttributes (s.rootAttributes, "a");
    out << ">\n";

    out << "<PARAM id=\"threshold\" value=\"-30\"/>\n<PARAM id=\"mix\" value=\"50\"/>\n";
    for (int i = 0; i < s.junkChildren; ++i)
    {
        out << "<PARAM id=\"j" << juce::String (i) << "\" value=\"0\"";
        if (i < s.elementsWithAttributes)
            extraAttributes (s.rootAttributes, s.uniqueNames ? "b" + juce::String (i) + "_" : juce::String ("b"));
        out << "/>\n";
    }

    if (!s.preset)
    {
        if (s.mappings > 0)
        {
            out << "<MIDI_MAPPINGS>";
            for (int i = 0; i < s.mappings; ++i)
                out << "<MAP cc=\"" << juce::String (i % 128) << "\" ch=\"" << juce::String (1 + (i / 128) % 16)
                    << "\" param=\"mix\"/>";
            out << "</MIDI_MAPPINGS>\n";
        }
        out << "<COMPARE active=\"A\"/>\n<HW_VIEW";
        for (int i = 0; i < s.viewProperties; ++i)
            out << " v" << juce::String (i) << "=\"" << value << "\"";
        out << "/>\n";
    }
    out << "</DiDed>\n";
    return out.toString();
}

/** Text wrapped as a host state blob. */
inline juce::MemoryBlock blobOfText (const juce::String& text)
{
    return stateBlobOf (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

} // namespace zqtest
