#pragma once

// The main of a test binary that runs JUCE code: a private home folder (presets and settings
// live under the user's home, and every run must start from none), then JUCE's GUI support on
// this thread, which becomes the message thread.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace corvane::test
{

inline int runTestsWithPrivateHome (int argc, char** argv, const char* homePrefix)
{
    // ctest runs many test processes at once: mkdtemp picks and creates the folder in one step,
    // so two of them can never share (and delete) each other's home.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (homePrefix) + "XXXXXX")
                       .getFullPathName().toStdString();
    juce::File::getSpecialLocation (juce::File::tempDirectory).createDirectory();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;
    const juce::File home (pattern);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}

} // namespace corvane::test
