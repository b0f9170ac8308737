// An empty Win32 program (the extractor's subsystem, linked the same way): what starting a
// program costs under Wine. The end-to-end benchmark subtracts its time from the times of
// the extractor and of the other Win32 programs it measures.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
