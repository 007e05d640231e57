// Resource names and control ids of the Windows program, shared by the
// resource script and the code.
#pragma once

// Dialog templates (by name): "CLIENT", "TARVEX_INFO", "RENAME_DLG",
// "NEWFOLDR", "VOLNAME". Group icon "TARVEX". Bitmaps "COPYTMAC", "COPYTOPC",
// "DELTFILE", "RENAMEFL", "NEWFOLDR", "FORMATDK", "INFORMAT", "QUIT",
// "DELTFLDR", "ZEVRO".

// The client dialog "CLIENT".
#define IDC_STATUS_FRAME 119
#define IDC_STATUS 120
#define IDC_MAC_HEADING 110
#define IDC_DOS_HEADING 106
#define IDC_MAC_FILELIST 111
#define IDC_DOS_FILELIST 107
#define IDC_COPY_T_MAC 101
#define IDC_COPY_TO_PC 102
#define IDC_DELETE 103
#define IDC_RENAME 118
#define IDC_NEWFOLDER 113
#define IDC_FORMAT_DISK 108
#define IDC_TRANSLATION 122
#define IDC_INFORMATION 109
#define IDC_QUIT 117

// "RENAME_DLG".
#define IDC_RENAME_NEW 112
#define IDC_RENAME_OLD_LABEL 102
#define IDC_RENAME_NEW_LABEL 103
#define IDC_RENAME_OLD 115

// "NEWFOLDR".
#define IDC_NEWFOLDER_LABEL 100
#define IDC_NEWFOLDER_NAME 114

// "TARVEX_INFO".
#define IDC_INFO_VERSION 100
#define IDC_INFO_ICON 106
#define IDC_INFO_LOGO 107

// "VOLNAME": the name of an empty volume written after a format.
#define IDC_VOLNAME_LABEL 100
#define IDC_VOLNAME_NAME 114

// The service layer's messages.
#define IDS_CANNOT_RUN 4000
#define IDS_CANNOT_CREATE_DIALOG 4001
#define IDS_CANNOT_LOAD_MENU 4002
#define IDS_CANNOT_LOAD_ICON 4003
#define IDS_CANNOT_LOAD_BITMAP 4004
#define IDS_CANNOT_CREATE_WINDOW 4005
