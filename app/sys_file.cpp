#include "app/sys_file.h"
