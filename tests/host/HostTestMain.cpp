#include "tests/common/TestMain.h"

int main (int argc, char** argv)
{
    // The VST3 state calls and the plug-in's timers run on the message thread this sets up.
    return corvane::test::runTestsWithPrivateHome (argc, argv, "corvane-host-test-home");
}
