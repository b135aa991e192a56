#include "update/Platform.h"

#include <algorithm>
#include <memory>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
#include <unistd.h>
#endif

namespace orvane::update
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
/** The first of the names found as an executable file on PATH: ChildProcess cannot tell a missing program. */
juce::File findOnPath (const juce::StringArray& names)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (const auto& name : names)
        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            if (folder.startsWith ("/"))
                if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile())
                    if (file.hasReadAccess() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
                        return file;

    return {};
}
#endif
} // namespace

juce::String thisPlatformKey()
{
#if JUCE_MAC
    return "mac-universal";
#elif JUCE_LINUX && (defined(__x86_64__) || defined(_M_X64))
    return "linux-x86_64";
#elif JUCE_LINUX && defined(__aarch64__)
    return "linux-aarch64";
#elif JUCE_WINDOWS
    return "windows-x64";
#else
    return "unsupported";
#endif
}

juce::String platformName (const juce::String& platformKey)
{
    if (platformKey.startsWith ("mac"))
        return "macOS";

    if (platformKey.startsWith ("linux"))
        return "Linux";

    return "Windows";
}

juce::StringArray installerCommand (const juce::File& file)
{
#if JUCE_MAC
    return {"/usr/bin/open", "-b", "com.apple.installer", file.getFullPathName()};
#elif JUCE_LINUX || JUCE_BSD
    // The folder, never the file: opening an archive could unpack or run it.
    const auto folder = file.getParentDirectory().getFullPathName();

    if (const auto opener = findOnPath ({"xdg-open"}); opener != juce::File())
        return {opener.getFullPathName(), folder};

    if (const auto gio = findOnPath ({"gio"}); gio != juce::File())
        return {gio.getFullPathName(), "open", folder};

    return {};
#else
    juce::ignoreUnused (file);
    return {};
#endif
}

juce::String launchInstaller (const juce::File& file)
{
    const auto command = installerCommand (file);
    const auto failure = platformName (thisPlatformKey()) + (thisPlatformKey().startsWith ("mac")
                                                                 ? " would not open the installer"
                                                                 : " would not open the installer's folder");

    if (command.isEmpty())
        return failure;

    // Not waited for, and its output goes nowhere. Openers that have ended are reaped on the next launch, so none
    // lingers as a zombie in the host. Called on the message thread only.
    static std::vector<std::unique_ptr<juce::ChildProcess>> launched;
    launched.erase (std::remove_if (launched.begin(), launched.end(), [] (const auto& p) { return !p->isRunning(); }),
                    launched.end());

    auto process = std::make_unique<juce::ChildProcess>();

    if (!process->start (command, 0))
        return failure;

    launched.push_back (std::move (process));
    return {};
}

} // namespace orvane::update
