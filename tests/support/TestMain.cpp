#include "BareXServer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The test thread is the message thread: timers and asynchronous callbacks run when a test pumps the loop.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    zqtest::prepareBareXServer();
    zqtest::reportXErrorsAndGoOn();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
