#include "des_cipher.h"
