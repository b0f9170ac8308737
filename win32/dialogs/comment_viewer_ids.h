// Resource ids of the comment viewer, shared by its template and its code. The viewer ends
// with IDOK (Continue) or IDCANCEL (Cancel, the close box, Esc).
#pragma once

#define IDD_COMMENT_VIEWER 5100
#define IDC_COMMENT_TEXT 5110
