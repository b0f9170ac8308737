#include "app/fatal_error.h"
