#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // The plug-in may write presets and settings under the user's home: every run gets a
    // fresh, private one.
    struct PrivateHome
    {
        PrivateHome()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("corvane-host-test-home", "", false);
            folder.createDirectory();
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~PrivateHome() { folder.deleteRecursively(); }

        juce::File folder;
    };
}

int main (int argc, char** argv)
{
    PrivateHome home;

    // This thread becomes JUCE's message thread: the VST3 state calls and the plug-in's
    // timers live on it.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
