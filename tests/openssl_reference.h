// OpenSSL's DES and MD5 functions: the reference that the tests and the benchmark compare
// ours with. OpenSSL 3 marks these low-level interfaces deprecated; they are exactly what is
// compared here, so their deprecation warnings are turned off. Include it before any other
// OpenSSL header.
#pragma once

// Natively the comparisons are required: a build that lost OpenSSL stops here instead of
// dropping them. The Win32 build has no OpenSSL and compares with the core alone.
#if !defined(_WIN32) && !defined(ZENTREL_HAVE_OPENSSL)
#error "the native build compares with OpenSSL: link OpenSSL::Crypto and define ZENTREL_HAVE_OPENSSL"
#endif

#ifdef ZENTREL_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>
#endif
