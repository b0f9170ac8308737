// Control ids of the about and usage box, shared by its template and its code. The box ends
// with IDOK or IDC_ABOUT_WEB_SITE.
#pragma once

#define IDD_ABOUT_BOX 5500
#define IDC_ABOUT_HELP_LINE 5510
#define IDC_ABOUT_USAGE_LINE 5520
#define IDC_ABOUT_WEB_SITE 5890
