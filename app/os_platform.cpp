#include "app/os_platform.h"
