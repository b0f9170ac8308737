// What the extractor's dialogs share: their resources, owner, texts and modal run, in UTF-16
// on the NT family and in the ANSI code page elsewhere.
#pragma once

#include <windows.h>

namespace zentrel {

// The module whose templates, texts, icon and bitmap the dialogs and windows load: the
// executable (the run sets it first thing; tests may point it elsewhere).
extern HINSTANCE instance;

// SetWindowTextW on the NT family, else the text converted to the ANSI code page.
void set_window_text(HWND window, const wchar_t* text);
void set_item_text(HWND dialog, int id, const wchar_t* text);

// The owner of the extractor's dialogs: the screen background window while it exists, so
// that they stay above it; null (no owner) before the first background.
HWND dialog_owner();

// DialogBoxParamW or DialogBoxParamA with the extractor's template, owned by dialog_owner();
// the result of the dialog, or -1 when it could not be created.
INT_PTR run_modal_dialog(int template_id, DLGPROC procedure, LPARAM parameter);

}  // namespace zentrel
