// Resource ids of the privilege warning, shared by its template and its code. The dialog ends
// with the id of its button: IDOK (1) is "Exit", IDCANCEL (2) "Continue anyway..." (also Esc
// and the close box).
#pragma once

#define IDD_PRIVILEGE_CHECK 17833
#define IDB_PRIVILEGE_WARNING 17834
