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
    // Shown, never opened: opening an archive could unpack or run it. A file manager that speaks the desktop's
    // FileManager1 interface selects the file in its folder; otherwise the folder opens.
    const auto folder = file.getParentDirectory().getFullPathName();
    juce::StringArray openFolder;

    if (const auto opener = findOnPath ({"xdg-open"}); opener != juce::File())
        openFolder = {opener.getFullPathName(), folder};
    else if (const auto gio = findOnPath ({"gio"}); gio != juce::File())
        openFolder = {gio.getFullPathName(), "open", folder};

    const auto dbusSend = findOnPath ({"dbus-send"});

    if (openFolder.isEmpty() || dbusSend == juce::File())
        return openFolder;

    juce::StringArray command{"/bin/sh",
                              "-c",
                              "show=$1 uri=$2; shift 2; \"$show\" --session --print-reply --reply-timeout=5000 "
                              "--dest=org.freedesktop.FileManager1 /org/freedesktop/FileManager1 "
                              "org.freedesktop.FileManager1.ShowItems \"array:string:$uri\" string: "
                              ">/dev/null 2>&1 || exec \"$@\"",
                              "sh",
                              dbusSend.getFullPathName(),
                              fileUri (file)};
    command.addArray (openFolder);
    return command;
#else
    juce::ignoreUnused (file);
    return {};
#endif
}

juce::String fileUri (const juce::File& file)
{
    // Percent-escaped beyond RFC 3986's unreserved characters, commas included: dbus-send splits arrays at them.
    juce::String uri ("file://");

    for (const auto* p = file.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        const auto c = static_cast<unsigned char> (*p);

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
            uri << (char) c;
        else if (c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri << (char) c;
        else
            uri << "%" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
    }

    return uri;
}

juce::String launchInstaller (const juce::File& file)
{
    const auto command = installerCommand (file);
    const auto failure = thisPlatformKey().startsWith ("mac") ? juce::String ("macOS would not open the installer")
                                                              : juce::String ("No file manager could be started");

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
