#include "parcel_layout.h"
