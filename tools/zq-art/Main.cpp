#include "Prints.h"

#include "../zq-t42/ArtPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

// zq-art brand FOLDER    draws the brand pictures into FOLDER/brand (FOLDER: the repository's resources/)
// zq-art prints FOLDER   writes the unit's prints and scene.json, what the renderer builds the unit from
// zq-art preview OUT.png composes the compiled-in pictures, as zq-t42 art does
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.size() >= 2 && args[0] == "preview")
    {
        args.remove (0);
        return zqt42::runArtPreview (args);
    }

    if (args.size() != 2 || (args[0] != "brand" && args[0] != "prints"))
    {
        std::cerr << "usage: zq-art brand FOLDER | zq-art prints FOLDER | zq-art preview OUT.png [WIDTH]\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    juce::String report;
    const bool ok = args[0] == "brand" ? zqart::writeBrand (folder, report) : zqart::writePrints (folder, report);
    std::cout << report;
    return ok ? 0 : 1;
}
