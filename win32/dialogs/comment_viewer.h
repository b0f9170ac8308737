// The comment viewer: shows a header comment or a comment object, plain or rich text, in a
// read-only rich edit control and lets the user continue or cancel.
#pragma once

namespace zentrel {

// Shows the zero-terminated comment modally under the title (the archive title); true when
// the user chose Continue, false for Cancel, the close box, Esc, or a dialog that could not
// be created. Throws sys_error when no rich edit library loads (the system's code) or its
// control cannot be created (E_FAIL).
bool show_comment(const wchar_t* title, const wchar_t* text);

}  // namespace zentrel
