// Control ids of the progress dialog, shared by its template and its code. Its Cancel button
// is IDCANCEL (2), which the Esc key gives too.
#pragma once

#define IDD_PROGRESS_DIALOG 5000
#define IDC_PROGRESS_BAR 5010
#define IDC_PROGRESS_TEXT 5011
