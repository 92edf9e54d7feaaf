// The module file the effect tests drive: the shared object built with them, or the file that
// RUZERIZ_TEST_MODULE names (the 32-bit build runs the same tests through ruzeriz.dll that way).
#pragma once

#include <cstdlib>

inline const char* ModuleUnderTest()
{
    const char* chosen = std::getenv("RUZERIZ_TEST_MODULE");
    return chosen != nullptr && *chosen != '\0' ? chosen : RUZERIZ_MODULE;
}
