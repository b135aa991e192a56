/*
 * Implements the preset save command and two helpers used by render: loadPreset and
 * failWithUserMessage. loadPreset turns PresetFile's outcome into nullopt or the outcome's
 * message. runPreset applies the --set values to a fresh processor, saves it through
 * PresetFile::save and prints the file that was written.
 */
#include "Commands.h"

#include "Render.h"
#include "client/hw/processor/HwPresetFile.h"

#include <cstdio>

namespace zq
{

int failWithUserMessage (const juce::String& message)
{
    // Printed without the "zq-t42:" prefix, so the message reads the same as its user-facing
    // wording.
    std::fprintf (stderr, "%s\n", message.toRawUTF8());
    return 1;
}

std::optional<juce::String> loadPreset (orvane::hw::Processor& processor, const juce::File& file)
{
    const auto outcome = orvane::hw::PresetFile::load (processor, file);
    if (!outcome.ok)
        return outcome.message;
    return std::nullopt;
}

int runPreset (const juce::StringArray& args)
{
    // "save" is the only action; anything else, or nothing, fails.
    if (args.isEmpty() || args[0] != "save")
        return failWith ("preset needs what to do: zq-t42 preset save FILE [--set id=value]...");

    juce::StringArray settings, files;
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--set")
        {
            if (i + 1 >= args.size())
                return failWith ("--set needs a value");
            settings.add (args[++i]);
        }
        else if (arg.startsWith ("--set="))
            settings.add (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg.startsWith ("--"))
            return failWith ("unknown option '" + arg + "'");
        else
            files.add (arg);
    }

    if (files.size() != 1)
        return failWith ("preset save needs one file: zq-t42 preset save FILE [--set id=value]...");

    const auto processor = makeProcessor();
    if (auto error = applySettings (*processor, settings))
        return failWith (*error);

    const auto outcome =
        orvane::hw::PresetFile::save (*processor, juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
    if (!outcome.ok)
        return failWithUserMessage (outcome.message);

    std::printf ("Saved %s\n", outcome.file.getFullPathName().toRawUTF8());
    return 0;
}

} // namespace zq
