// Control ids of the summary, shared by its two templates and its code. The plain template
// is IDD_SUMMARY; the one with the thanks and the "Web Site>" button is IDD_SUMMARY + 1. The
// summary ends with IDOK or IDC_SUMMARY_WEB_SITE.
#pragma once

#define IDD_SUMMARY 5800
#define IDD_SUMMARY_WITH_WEB_SITE 5801
#define IDC_SUMMARY_CIPHER 5810
#define IDC_SUMMARY_DIRECTORIES 5820
#define IDC_SUMMARY_FILES 5830
#define IDC_SUMMARY_KILOBYTES 5840
#define IDC_SUMMARY_WEB_SITE 5890
