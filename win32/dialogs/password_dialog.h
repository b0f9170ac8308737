// The password dialog (template IDD_PASSWORD): asks for the parcel's password when none was
// given with /p.
#pragma once

#include <cstddef>

namespace zentrel {

// The longest entry the dialog accepts, in characters as typed (before white space is
// normalised).
constexpr std::size_t max_password_chars = 512;

// Runs the dialog modally without owner window; its complaints (an empty or too long entry)
// are captioned with title. True (OK): password holds the entry, white space normalised, as
// UTF-16 in a LocalAlloc'd block that the caller wipes and frees. False (Cancel, Esc, or a
// dialog that could not be shown): password is null. The edit's text is overwritten with
// blanks before the dialog ends, and every buffer that held the entry is wiped. A failed
// allocation of the password block raises sys_error E_OUTOFMEMORY after the dialog has ended.
bool run_password_dialog(const wchar_t* title, wchar_t*& password);

}  // namespace zentrel
