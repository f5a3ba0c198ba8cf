// The Qt-free test host: the real Windows start-up, host window and share
// channel, with a plain child window standing in for the library's view.
#include <windows.h>

#include "startup.h"
#include "test_engine.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return quorvel::win32::HostMain(quorvel::win32::testhost::MakeTestEngine());
}
