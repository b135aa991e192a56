#pragma once

#include "client/lv2/Lv2Layout.h"

namespace orvane::lv2
{

/** Who the plug-in is, for its description: the address hosts know it by and the files of its bundle. */
struct Identity
{
    juce::String uri;      // the plug-in's address; the UI's adds "#ui", the project's "#project"
    juce::String binary;   // the shared library's file name inside the bundle
    juce::String maker;    // the maintainer's name
    juce::String homepage; // the maker's site
    juce::String licence;  // an address naming the licence
    juce::String version;  // "major.minor.micro" of the build
};

/** The Turtle documents of the bundle, made from the processor's parameters: the manifest, the plug-in's own
    description and its UI's. */
struct Description
{
    juce::String manifest, plugin, ui;

    static constexpr const char* pluginFile = "plugin.ttl";
    static constexpr const char* uiFile = "ui.ttl";

    static Description of (hw::Processor& processor, const Identity& identity);
};

/** The key the plug-in keeps its own state under, and the one earlier builds used. */
juce::String stateKey (const juce::String& uri);
juce::String earlierStateKey (const juce::String& uri);
juce::String uiUri (const juce::String& uri);

} // namespace orvane::lv2
