/*
 * Implements the render and params commands. runRender turns its arguments into RenderOptions and
 * hands them to render. A preset is applied through a prepareProcessor callback that loads it and
 * then reapplies the --set values. A preset the processor refuses is reported in its user-facing
 * wording rather than as the render error. runParams builds a fresh processor and prints a
 * fixed-width row for each parameter in the spec, then one for bypass.
 */
#include "Commands.h"

#include "Render.h"

#include <cstdio>
#include <unistd.h>

namespace zq
{

int failWith (const juce::String& message)
{
    std::fprintf (stderr, "zq-t42: %s\n", message.toRawUTF8());
    return 1;
}

int runRender (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray files;
    juce::String presetPath, keyPath;

    // Options and file names may come in any order. --preset, --key and --set take their value
    // either as the next argument or after '='. A repeated --preset or --key keeps the last one.
    // Any other word starting with "--" fails, and everything else counts as a file.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--preset")
        {
            if (i + 1 >= args.size())
                return failWith (arg + " needs a file");
            presetPath = args[++i];
        }
        else if (arg.startsWith ("--preset="))
            presetPath = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg == "--key")
        {
            if (i + 1 >= args.size())
                return failWith (arg + " needs a file");
            keyPath = args[++i];
        }
        else if (arg.startsWith ("--key="))
            keyPath = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg == "--set" || arg == "--block")
        {
            if (i + 1 >= args.size())
                return failWith (arg + " needs a value");
            const auto value = args[++i];
            if (arg == "--set")
                options.settings.add (value);
            else if (const auto block = wholeNumber (value, 1, 65536))
                options.blockSize = *block;
            else
                return failWith ("--block needs a whole number of samples from 1 to 65536 (the block size), got '" +
                                 value + "'");
        }
        else if (arg.startsWith ("--set="))
            options.settings.add (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg.startsWith ("--"))
            return failWith ("unknown option '" + arg + "'");
        else
            files.add (arg);
    }

    // Exactly two file names are needed: input first, then output.
    if (files.size() != 2)
        return failWith ("render needs an input and an output file: zq-t42 render IN OUT [--key KEY] [--set id=value]...");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (files[0]);
    options.output = cwd.getChildFile (files[1]);
    if (keyPath.isNotEmpty())
        options.key = cwd.getChildFile (keyPath);
    // The progress bar is only enabled when standard error is a terminal, so it is not written
    // into redirected output.
    options.showProgress = isatty (fileno (stderr)) != 0; // the bar appears only for files long enough to wait for

    // The preset replaces every setting, so the --set values are applied again on top of it.
    auto refusal = std::make_shared<juce::String>();
    if (presetPath.isNotEmpty())
        options.prepareProcessor = [file = cwd.getChildFile (presetPath), settings = options.settings,
                                    refusal] (orvane::hw::Processor& processor) -> std::optional<juce::String>
        {
            // When loading fails, the message is stored and returned, and the --set values are not
            // applied.
            if (auto message = loadPreset (processor, file))
            {
                *refusal = *message;
                return message;
            }
            return applySettings (processor, settings);
        };

    const auto result = render (options);
    if (!result.ok)
        return refusal->isNotEmpty() ? failWithUserMessage (*refusal) : failWith (result.error);

    // Notes go to standard error, each with the tool's prefix, while the result line and summary
    // go to standard output.
    for (const auto& note : result.notes)
        std::fprintf (stderr, "zq-t42: %s\n", note.toRawUTF8());
    std::printf ("Rendered %s -> %s\n%s", options.input.getFileName().toRawUTF8(),
                 options.output.getFullPathName().toRawUTF8(), describe (result.summary).toRawUTF8());
    return 0;
}

int runParams (const juce::StringArray& args)
{
    if (!args.isEmpty())
        return failWith ("params takes no arguments");

    // The processor is freshly made, so every default and text shown is the built-in one.
    const auto processor = makeProcessor();
    std::printf ("%-12s %-14s %-18s %-10s %s\n", "id", "name", "range", "default", "text at min | default | max");

    auto row = [] (const juce::String& id, const juce::String& name, const juce::String& range, const juce::String& def,
                   const juce::String& texts)
    {
        std::printf ("%-12s %-14s %-18s %-10s %s\n", id.toRawUTF8(), name.toRawUTF8(), range.toRawUTF8(),
                     def.toRawUTF8(), texts.toRawUTF8());
    };

    for (const auto& spec : processor->getSpec().params)
    {
        auto* parameter = processor->parameter (spec.id);
        // getText takes a normalised 0..1 value and returns at most 64 characters.
        auto textAt = [parameter] (float normalised) { return parameter->getText (normalised, 64); };
        // A unit starting with ':' is joined without a space; any other unit gets a leading space.
        // Example: "dB" with a range of -60 to 0 prints "-60 .. 0 dB".
        const auto unit = spec.unit.isNotEmpty() && !spec.unit.startsWithChar (':') ? " " + spec.unit : spec.unit;
        const auto range = spec.kind == orvane::hw::ParamKind::choice
                               ? spec.choices.joinIntoString (" / ")
                               : juce::String (spec.minValue) + " .. " + juce::String (spec.maxValue) + unit;
        // For a choice parameter the default value is cast to an index into its choices.
        const auto def = spec.kind == orvane::hw::ParamKind::choice ? spec.choices[(int) spec.defaultValue]
                                                                    : juce::String (spec.defaultValue, 2) + unit;
        row (spec.id, spec.name, range, def,
             textAt (0.0f) + " | " + textAt (parameter->getDefaultValue()) + " | " + textAt (1.0f));
    }

    // Bypass is not among the spec's params, so it gets its own row with fixed range and default
    // texts.
    auto* bypass = processor->getBypassParameter();
    row (orvane::hw::bypassId, bypass->getName (64), "Off / On", "Off",
         bypass->getText (0.0f, 64) + " | " + bypass->getText (bypass->getDefaultValue(), 64) + " | " +
             bypass->getText (1.0f, 64));
    return 0;
}

} // namespace zq
