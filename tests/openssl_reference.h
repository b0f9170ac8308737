// OpenSSL's DES and MD5 functions: the reference that the tests and the benchmark compare
// ours with. OpenSSL 3 marks these low-level interfaces deprecated; they are exactly what is
// compared here, so their deprecation warnings are turned off. Include it before any other
// OpenSSL header.
#pragma once

#ifdef ZENTREL_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>
#endif
