// Control ids of the target directory dialog, shared by its template and its code.
#pragma once

#define IDD_TARGET_DIRECTORY 5400
#define IDC_TARGET_TREE 5410
#define IDC_TARGET_EDIT 5420
