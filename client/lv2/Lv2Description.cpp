/*
 * Builds the three Turtle documents of an LV2 bundle (manifest, plugin description and UI
 * description) from the processor's spec, a Layout of port indices and an Identity of URIs and
 * strings. The plugin's ports are written in a fixed order: the controls before the enabled port,
 * then the enabled, latency and MIDI ports, the main audio inputs and outputs, the remaining
 * controls, and finally the side-chain inputs when the layout has a key. When a key exists, the
 * audio ports are tied to stereo port groups. The helpers escape string literals and print floats
 * so they read back unchanged.
 */
#include "client/lv2/Lv2Description.h"

#include <cstdio>

namespace orvane::lv2
{
namespace
{
/** A Turtle decimal that reads back as exactly the same float. */
juce::String number (float value)
{
    char text[32];
    // Nine significant digits are enough for any float to read back as the same value.
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    juce::String result (text);
    // Integral values such as "3" get ".0" so Turtle reads a decimal rather than an integer.
    // Exponent forms, infinities and "nan" already contain e, E or n and are left as they are.
    if (!result.containsAnyOf (".eEn"))
        result << ".0";
    return result;
}

/** A Turtle string literal. */
juce::String literal (const juce::String& text)
{
    // Backslashes are escaped first. Otherwise the backslashes added for quotes and newlines would
    // be doubled as well. For example, a"b becomes "a\"b".
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

juce::String unitOf (const juce::String& unit)
{
    // These known units map to terms of the LV2 units vocabulary.
    if (unit == "dB")
        return "units:db";
    if (unit == "Hz")
        return "units:hz";
    if (unit == "%")
        return "units:pc";
    if (unit == "ms")
        return "units:ms";
    if (unit == "s")
        return "units:s";
    if (unit.isEmpty())
        return {};
    // Any other unit becomes an inline unit node. A unit of ":1" gets the label "1", the symbol
    // ":1" and the render pattern "%f:1".
    return "[\n            a units:Unit ;\n            rdfs:label " + literal (unit.trimCharactersAtStart (":")) +
           " ;\n            units:symbol " + literal (unit) + " ;\n            units:render " + literal ("%f" + unit) +
           "\n        ]";
}

juce::String controlPort (const ControlPort& port, uint32_t index)
{
    juce::String ttl;
    ttl << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << (int) index << " ;\n"
        << "        lv2:symbol " << literal (port.symbol) << " ;\n"
        << "        lv2:name " << literal (port.name) << " ;\n"
        << "        lv2:default " << number (port.defaultValue) << " ;\n"
        << "        lv2:minimum " << number (port.minimum) << " ;\n"
        << "        lv2:maximum " << number (port.maximum);

    juce::StringArray properties;
    // All flags are joined into one lv2:portProperty list, and the list is omitted when there are
    // none.
    if (port.integer)
        properties.add ("lv2:integer");
    if (!port.labels.isEmpty())
        properties.add ("lv2:enumeration");
    if (port.toggled)
        properties.add ("lv2:toggled");
    if (port.logarithmic)
        properties.add ("pprops:logarithmic");
    if (!properties.isEmpty())
        ttl << " ;\n        lv2:portProperty " << properties.joinIntoString (" , ");

    // Enumerated ports get no unit; their scale-point labels describe the values instead.
    if (const auto unit = port.labels.isEmpty() ? unitOf (port.unit) : juce::String(); unit.isNotEmpty())
        ttl << " ;\n        units:unit " << unit;

    // Each label becomes a scale point whose value is its index, so the second label has value
    // 1.0.
    for (int i = 0; i < port.labels.size(); ++i)
        ttl << " ;\n        lv2:scalePoint [\n            rdfs:label " << literal (port.labels[i])
            << " ;\n            rdf:value " << number ((float) i) << "\n        ]";
    return ttl + "\n    ]";
}

juce::String audioPort (bool input, int channel, uint32_t index, const juce::String& group)
{
    // Channel 0 is left and any other channel is right. This sets the symbol (for example
    // in_left), the name (Input Left) and the designation.
    const juce::String side = channel == 0 ? "left" : "right";
    juce::String ttl;
    ttl << "    [\n        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "        lv2:index " << (int) index << " ;\n"
        << "        lv2:symbol " << literal ((input ? "in_" : "out_") + side) << " ;\n"
        << "        lv2:name "
        << literal ((input ? "Input " : "Output ") + side.substring (0, 1).toUpperCase() + side.substring (1))
        << " ;\n        lv2:designation " << (channel == 0 ? "pg:left" : "pg:right");
    // Callers pass an empty group when there is no side-chain, and then no group line is written.
    if (group.isNotEmpty())
        ttl << " ;\n        pg:group " << group;
    // Not optional, though the entry would run the processor's mono path without the right pair: hosts leave
    // optional audio ports unconnected even on stereo tracks, and the right channel would be lost.
    return ttl + "\n    ]";
}

juce::String sideChainPort (int channel, uint32_t index, const juce::String& group)
{
    const juce::String side = channel == 0 ? "left" : "right";
    juce::String ttl;
    // Optional: a host that wires nothing to them runs the plug-in as before, and the external key is silence.
    ttl << "    [\n        a lv2:AudioPort , lv2:InputPort ;\n"
        << "        lv2:index " << (int) index << " ;\n"
        << "        lv2:symbol " << literal ("sc_" + side) << " ;\n"
        << "        lv2:name " << literal ("Side-chain " + side.substring (0, 1).toUpperCase() + side.substring (1))
        << " ;\n        lv2:portProperty lv2:isSideChain , lv2:connectionOptional"
        << " ;\n        lv2:designation " << (channel == 0 ? "pg:left" : "pg:right") << " ;\n        pg:group "
        << group << "\n    ]";
    return ttl;
}

// This shared prefix block heads all three documents, so each one parses on its own.
const char* prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                       "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";
} // namespace

// The key is the plugin URI with a fixed suffix appended.
juce::String stateKey (const juce::String& uri)
{
    return uri + "#state";
}

juce::String earlierStateKey (const juce::String& uri)
{
    return uri + ":StateString";
}

juce::String uiUri (const juce::String& uri)
{
    // The UI's URI is the plugin URI with a fragment. The manifest, the plugin's ui:ui and the UI
    // document all use this same URI.
    return uri + "#ui";
}

Description Description::of (hw::Processor& processor, const Identity& identity)
{
    // Layout supplies every port index, so the documents and the runtime port numbering come from
    // one source.
    const Layout layout (processor);
    const auto& product = processor.getSpec().product;
    const auto uri = "<" + identity.uri + ">";
    const auto ui = "<" + uiUri (identity.uri) + ">";
    const auto project = "<" + identity.uri + "#project>";

    juce::StringArray versionParts;
    // The version is split on dots. "2.5.1" gives minor 5 and micro 1, while "3" gives 0 and 0,
    // and a part that is not a number also reads as 0.
    versionParts.addTokens (identity.version, ".", {});
    const int minor = versionParts.size() > 1 ? versionParts[1].getIntValue() : 0;
    const int micro = versionParts.size() > 2 ? versionParts[2].getIntValue() : 0;

    Description d;
    // The manifest declares the plugin and the X11 UI with their binary and uses rdfs:seeAlso to
    // point at pluginFile and uiFile for the full descriptions.
    d.manifest << prefixes << uri << "\n    a lv2:Plugin ;\n    lv2:binary <" << identity.binary
               << "> ;\n    rdfs:seeAlso <" << pluginFile << "> .\n\n"
               << ui << "\n    a ui:X11UI ;\n    ui:binary <" << identity.binary << "> ;\n    rdfs:seeAlso <" << uiFile
               << "> .\n";

    juce::StringArray ports;
    // Controls indexed below the enabled port are listed here; those after it follow the audio
    // ports.
    for (const auto& control : layout.controls)
        if (control.index < layout.enabledPort())
            ports.add (controlPort (control, control.index));

    // The enabled port, designated lv2:enabled, defaults to 1, so the plugin starts active.
    ports.add ("    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " +
               juce::String ((int) layout.enabledPort()) +
               " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
               "        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled , lv2:integer ;\n"
               "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1\n    ]");
    // Latency is an output control port marked reportsLatency and counted in frames, from 0 to
    // 8191.
    ports.add ("    [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " +
               juce::String ((int) layout.latencyPort()) +
               " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
               "        lv2:designation lv2:latency ;\n"
               "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
               "        lv2:minimum 0 ;\n        lv2:maximum 8191 ;\n        units:unit units:frame\n    ]");
    // A MIDI input is an atom sequence port carrying MIDI events.
    ports.add ("    [\n        a lv2:InputPort , atom:AtomPort ;\n        lv2:index " +
               juce::String ((int) layout.midiPort()) +
               " ;\n        lv2:symbol \"midi_in\" ;\n        lv2:name \"MIDI In\" ;\n"
               "        atom:bufferType atom:Sequence ;\n        atom:supports midi:MidiEvent\n    ]");
    // With a side-chain the audio ports come in groups, so that hosts tell the key from the main input.
    const auto mainIn = layout.hasKey ? "<" + identity.uri + "#in>" : juce::String();
    // Without a key, both group IRIs are empty, so the audio ports carry no group.
    const auto mainOut = layout.hasKey ? "<" + identity.uri + "#out>" : juce::String();
    // This IRI is built every time but written only when the layout has a key.
    const auto keyIn = "<" + identity.uri + "#sidechain>";
    for (int channel = 0; channel < 2; ++channel)
        ports.add (audioPort (true, channel, layout.audioInPort (channel), mainIn));
    for (int channel = 0; channel < 2; ++channel)
        ports.add (audioPort (false, channel, layout.audioOutPort (channel), mainOut));
    for (const auto& control : layout.controls)
        if (control.index > layout.enabledPort())
            ports.add (controlPort (control, control.index));
    // The side-chain pair, when present, comes last among the ports, sharing the side-chain group.
    if (layout.hasKey)
        for (int channel = 0; channel < 2; ++channel)
            ports.add (sideChainPort (channel, layout.sideChainPort (channel), keyIn));

    // The plugin document starts with a doap project node for the name, homepage, licence,
    // maintainer and release. The plugin node follows, classed as a compressor, with its minor and
    // micro version, required and optional features, state interface and UI link.
    d.plugin << prefixes << project << "\n    a doap:Project ;\n    doap:name " << literal (product.name)
             << " ;\n    doap:homepage <" << identity.homepage << "> ;\n    doap:license <" << identity.licence
             << "> ;\n    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name "
             << literal (identity.maker) << " ;\n        foaf:homepage <" << identity.homepage
             << ">\n    ] ;\n    doap:release [\n        doap:revision " << literal (identity.version)
             << "\n    ] .\n\n"
             << uri << "\n    a lv2:Plugin , lv2:CompressorPlugin ;\n    doap:name " << literal (product.name)
             << " ;\n    rdfs:comment " << literal (product.kind) << " ;\n    lv2:project " << project
             << " ;\n    lv2:minorVersion " << minor << " ;\n    lv2:microVersion " << micro
             << " ;\n    lv2:requiredFeature urid:map ;\n"
             << "    lv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength ;\n"
             << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
             << "    lv2:extensionData state:interface ;\n"
             << "    ui:ui " << ui << " ;\n";
    // Main input and output groups are named only with a side-chain, so hosts can tell the key
    // from the main signal.
    if (layout.hasKey)
        d.plugin << "    pg:mainInput " << mainIn << " ;\n    pg:mainOutput " << mainOut << " ;\n";
    // All ports form one object list of lv2:port, separated by " ," and closed with the final ".".
    d.plugin << "    lv2:port\n" << ports.joinIntoString (" ,\n") << " .\n";
    // Each group is defined as a stereo group. The side-chain group is declared the side chain of
    // the main input group.
    if (layout.hasKey)
        d.plugin << "\n" << mainIn << "\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n"
                 << "    lv2:name \"Input\" .\n\n"
                 << mainOut << "\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
                 << "    lv2:name \"Output\" .\n\n"
                 << keyIn << "\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"sidechain\" ;\n"
                 << "    lv2:name \"Side-chain\" ;\n    pg:sideChainOf " << mainIn << " .\n";

    // The UI document requires instance access, and it offers idle and resize interfaces as
    // extension data.
    d.ui << prefixes << ui << "\n    a ui:X11UI ;\n    ui:binary <" << identity.binary << "> ;\n"
         << "    lv2:requiredFeature ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "    lv2:optionalFeature ui:resize , ui:touch ;\n"
         << "    lv2:extensionData ui:idleInterface , ui:resize .\n";
    return d;
}

} // namespace orvane::lv2
