// Control ids of the overwrite prompt, shared by its template and its code. The prompt ends
// with the id of the button that closed it (Cancel is IDCANCEL, 2).
#pragma once

#define IDD_OVERWRITE_PROMPT 5300
#define IDC_OVERWRITE_TEXT 5310
#define IDC_REPLACE 5350
#define IDC_REPLACE_ALL 5360
#define IDC_SKIP 5370
#define IDC_SKIP_ALL 5380
