#include "md5_digest.h"
