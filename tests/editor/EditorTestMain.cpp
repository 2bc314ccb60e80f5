/*
 * Entry point of the editor tests: the shared runner's result becomes the exit code.
 */
#include "tests/common/TestMain.h"

int main (int argc, char** argv)
{
    return corvane::test::runTestsWithPrivateHome (argc, argv, "corvane-editor-test-home");
}
