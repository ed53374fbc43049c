/*
 * Hands control to `VarnholtApp::main` and returns its exit code.
 */
#include "app/VarnholtApp.h"

int main(int argc, char** argv)
{
    return VarnholtApp::main(argc, argv);
}
