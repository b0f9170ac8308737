#include "win32/run/runtime_support.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace zentrel {
namespace {

[[noreturn]] void throw_library_error(const char* what) { throw library_error{what}; }

}  // namespace
}  // namespace zentrel

// The default terminate handler of the runtime, replaced: see runtime_support.h.
namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

// Every failed-check helper the standard headers call, so that none of the runtime's is
// linked; but for that of std::function, which the runtime keeps beside bad_function_call
// itself (small, and linked with its exception either way).
namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_domain_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_invalid_argument(const char* what) { zentrel::throw_library_error(what); }
void __throw_length_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_out_of_range(const char* what) { zentrel::throw_library_error(what); }
void __throw_out_of_range_fmt(const char* format, ...) { zentrel::throw_library_error(format); }
void __throw_runtime_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_range_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_overflow_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_underflow_error(const char* what) { zentrel::throw_library_error(what); }
void __throw_ios_failure(const char* what) { zentrel::throw_library_error(what); }
void __throw_ios_failure(const char* what, int) { zentrel::throw_library_error(what); }
void __throw_system_error(int) { zentrel::throw_library_error("system_error"); }
void __throw_future_error(int) { zentrel::throw_library_error("future_error"); }

}  // namespace std
