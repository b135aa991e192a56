#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

/** A private, empty home for the whole test program, made on first use. lilv looks in ~/.lv2 before anything
    else and keeps the first bundle it meets for a URI, so an installed copy would shadow this build's bundle;
    the plug-ins' preset folders and the Standalone's settings land here too, never in the user's home. */
inline const juce::File& privateHome()
{
    static const juce::TemporaryFile home;
    static const bool made = []
    {
        const auto folder = home.getFile();
        return folder.createDirectory().wasOk() && setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1) == 0;
    }();
    EXPECT_TRUE (made);
    return home.getFile();
}
