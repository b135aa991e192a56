#pragma once

#include "../support/BareXServer.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <cstdlib>

// A private X server and the Standalone started on it, for tests that read back what the server shows.
namespace zqtest
{

/** An X server of the test's own, so that no other test's window can cover the one it reads back. */
struct PrivateXServer
{
    PrivateXServer()
    {
        if (!server.start (
                juce::StringArray{"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                juce::ChildProcess::wantStdOut))
            return;

        // Xvfb picks a free display number and writes it once it takes connections.
        juce::String number;
        for (char c = 0; server.readProcessOutput (&c, 1) == 1 && c != '\n';)
            number += c;
        name = ":" + number.trim();
        connection = XOpenDisplay (name.toRawUTF8());
        if (connection != nullptr)
            zqtest::internWindowManagerAtoms (connection);
    }

    ~PrivateXServer()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
        server.kill();
    }

    juce::ChildProcess server;
    juce::String name;
    Display* connection = nullptr;
};

/** The Standalone on an X server, with a fresh home folder so that no earlier window size or device applies. */
struct Standalone
{
    Standalone (const juce::String& display, const juce::String& standalonePath)
    {
        home.getFile().createDirectory();
        const juce::String oldHome (std::getenv ("HOME")), oldDisplay (std::getenv ("DISPLAY"));
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        setenv ("DISPLAY", display.toRawUTF8(), 1);
        started = process.start (juce::StringArray{standalonePath}, 0);
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        setenv ("DISPLAY", oldDisplay.toRawUTF8(), 1);
    }

    ~Standalone()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
        home.getFile().deleteRecursively();
    }

    juce::TemporaryFile home;
    juce::ChildProcess process;
    bool started = false;
};

} // namespace zqtest
