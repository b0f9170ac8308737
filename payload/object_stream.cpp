#include "object_stream.h"
