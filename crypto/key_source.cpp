#include "key_source.h"
