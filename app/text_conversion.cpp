#include "app/text_conversion.h"
