#include "support/wide_string.h"
