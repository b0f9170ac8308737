#include "decryption_stream.h"
