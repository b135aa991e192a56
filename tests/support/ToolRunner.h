#pragma once

#include <juce_core/juce_core.h>

namespace zqtest
{

struct ToolOutcome
{
    juce::uint32 exitCode = 0;
    juce::String output; // standard output and error, without the test build's JUCE banner or empty lines
};

/** Runs the offline tool with the given arguments and waits for it. */
inline ToolOutcome runTool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    juce::StringArray command{ZQ_TOOL_PATH};
    command.addArray (args);
    if (!tool.start (command))
        return {255, "could not start"};
    ToolOutcome outcome;
    auto lines = juce::StringArray::fromLines (tool.readAllProcessOutput());
    lines.removeString ("JUCE v" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "." +
                        juce::String (JUCE_BUILDNUMBER));
    lines.removeEmptyStrings();
    outcome.output = lines.joinIntoString ("\n");
    tool.waitForProcessToFinish (30000);
    outcome.exitCode = tool.getExitCode();
    return outcome;
}

} // namespace zqtest
