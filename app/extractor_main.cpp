/*
 * Stores the program's instance handle in zentrel::instance, then exits with 0.
 */
#include <windows.h>

#include "app/run_state.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    zentrel::instance = instance;
    return 0;
}
