#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// GoogleTest main for tests that use JUCE: the message manager exists for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
