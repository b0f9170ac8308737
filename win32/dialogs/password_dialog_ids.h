// Control ids of the password dialog, shared by its template and its code.
#pragma once

#define IDD_PASSWORD 5200
#define IDC_PASSWORD_EDIT 5210
#define IDC_PASSWORD_LABEL 5220
#define IDC_PASSWORD_SHOW_HIDE 5290
