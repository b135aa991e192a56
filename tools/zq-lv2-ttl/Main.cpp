// Writes the Turtle description of the LV2 bundle from the plug-in's own parameters, so the description can never
// disagree with the code. Run by the build after the bundle's library is linked.
#include "client/lv2/Lv2Description.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 6)
    {
        std::cerr << "usage: zq-lv2-ttl <bundle folder> <plug-in URI> <library file name> <version> <licence URI>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<orvane::hw::Processor> processor (static_cast<orvane::hw::Processor*> (
        juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2).release()));

    orvane::lv2::Identity identity;
    identity.uri = argv[2];
    identity.binary = argv[3];
    identity.version = argv[4];
    identity.licence = argv[5];
    identity.maker = JucePlugin_Manufacturer;
    identity.homepage = JucePlugin_ManufacturerWebsite;

    const auto description = orvane::lv2::Description::of (*processor, identity);
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const bool written =
        bundle.createDirectory().wasOk() &&
        bundle.getChildFile ("manifest.ttl").replaceWithText (description.manifest) &&
        bundle.getChildFile (orvane::lv2::Description::pluginFile).replaceWithText (description.plugin) &&
        bundle.getChildFile (orvane::lv2::Description::uiFile).replaceWithText (description.ui);
    if (!written)
    {
        std::cerr << "zq-lv2-ttl: cannot write into " << bundle.getFullPathName() << "\n";
        return 1;
    }
    // Hosts read every description in a bundle: one left by an earlier build would describe the plug-in twice.
    const juce::StringArray ours{"manifest.ttl", orvane::lv2::Description::pluginFile,
                                 orvane::lv2::Description::uiFile};
    for (const auto& file : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        if (!ours.contains (file.getFileName()) && !file.deleteFile())
        {
            std::cerr << "zq-lv2-ttl: cannot remove " << file.getFullPathName() << "\n";
            return 1;
        }
    return 0;
}
