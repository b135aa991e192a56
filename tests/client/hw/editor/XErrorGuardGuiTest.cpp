// A plug-in window inside a host that sets no X error handler: an error on JUCE's connection (one of its requests
// racing another client) must not reach the host's handler, whose default is to exit the process.
// First: Xlib's macros, which JUCE's window system brings in below, would clash with gtest's names.
#include <gtest/gtest.h>

// JUCE's own connection is looked up through its window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "client/hw/editor/HwEditor.h"
#include "support/ProcessorFixture.h"


namespace
{
std::vector<::Display*> hostHandlerSaw;

int hostHandler (::Display* display, XErrorEvent*)
{
    hostHandlerSaw.push_back (display);
    return 0;
}

/** A request that always fails: the tree of a window that does not exist. */
void failARequestOn (::Display* display)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    EXPECT_EQ (XQueryTree (display, None, &root, &parent, &children, &count), 0);
    XSync (display, False);
}
} // namespace

TEST (XErrorGuard, AnOpenEditorKeepsErrorsOnJucesConnectionFromTheHostsHandlerAndPassesTheHostsOwnOn)
{
    auto* jucesDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (jucesDisplay, nullptr);
    auto* hostsDisplay = XOpenDisplay (nullptr);
    ASSERT_NE (hostsDisplay, nullptr);
    const auto before = XSetErrorHandler (hostHandler);
    hostHandlerSaw.clear();

    {
        auto p = zqtest::makeProcessor();
        std::unique_ptr<juce::AudioProcessorEditor> first (p->createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> second (p->createEditor()); // a second window of the session
        ASSERT_NE (first, nullptr);
        first->addToDesktop (0);
        first->setVisible (true);

        failARequestOn (jucesDisplay);
        EXPECT_TRUE (hostHandlerSaw.empty());

        failARequestOn (hostsDisplay);
        ASSERT_EQ (hostHandlerSaw.size(), 1u);
        EXPECT_EQ (hostHandlerSaw[0], hostsDisplay);

        // One window closes, the other still guards.
        second.reset();
        hostHandlerSaw.clear();
        failARequestOn (jucesDisplay);
        EXPECT_TRUE (hostHandlerSaw.empty());
    }

    // With every window closed the host's handler is back in place and hears JUCE's errors again.
    hostHandlerSaw.clear();
    failARequestOn (jucesDisplay);
    EXPECT_EQ (hostHandlerSaw.size(), 1u);
    EXPECT_EQ (XSetErrorHandler (before), hostHandler);
    XCloseDisplay (hostsDisplay);
}
