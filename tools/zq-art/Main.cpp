#include "ArtGenerator.h"

#include "../zq-t42/ArtPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

// zq-art FOLDER          draws every picture of the face into FOLDER (the repository's resources/)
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

    if (args.size() != 1)
    {
        std::cerr << "usage: zq-art FOLDER | zq-art preview OUT.png\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    juce::String report;
    const bool ok = zqart::writeAll (folder, report);
    std::cout << report;
    return ok ? 0 : 1;
}
