// Programs for the import check's test. With NO_IMPORTS: an entry point that calls nothing,
// linked without any library, so the program imports nothing. Without: a program that imports
// version.dll, which is not one of the libraries Windows always takes from its own directory.
#ifdef NO_IMPORTS
int entry(void) { return 0; }
#else
#include <windows.h>

int main(void) { return (int)GetFileVersionInfoSizeA("zentrel", 0); }
#endif
