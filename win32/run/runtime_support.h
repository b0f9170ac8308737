// The extractor's own versions of two parts of the C++ runtime, linked into the extractor
// itself (runtime_support.cpp is a source of the program, not of zentrel_win32). The runtime's
// versions would bring in far more than they do here: the verbose terminate handler pulls in
// the symbol demangler, and the helpers the standard containers call on a failed check build
// their exceptions with a second, reference-counted string type.
//
// - Terminate (an exception that nothing catches, or one raised while unwinding): the
//   program aborts (the runtime's abnormal-termination report, exit code 3), as with the
//   runtime's handler, without first writing the exception's type to a standard error
//   stream that a windowed program does not have.
// - A container or string asked for more than it can hold, or an out-of-range position:
//   throws library_error. The run's handler reports it as it reports any exception it does
//   not know ("I/O or other system error.", exit code 1), as it did the runtime's
//   std::length_error and its kin. Allocation failures stay std::bad_alloc (and
//   std::bad_array_new_length), and a call of an empty std::function std::bad_function_call.
#pragma once

namespace zentrel {

struct library_error {
    const char* what;  // the runtime's own text, such as "basic_string::_M_create"
};

}  // namespace zentrel
