// Resource numbers of the installer's dialog, icon and texts.
#pragma once

#define IDC_STATIC (-1)

#define IDD_EXTRACTOR_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_UPDATE 1000
#define IDC_TOTAL_PROGRESS 1003
#define IDC_FILE_PROGRESS 1005
#define IDC_STATUS 1007
#define IDC_CURRENT_FILE 1008
#define IDC_MESSAGE 1009

#define IDS_READY 1
#define IDS_NO_DATA 2
#define IDS_ERR_NO_DATA 3
#define IDS_ERR_OUTPUT_FILE 4
#define IDS_ERR_INTERNAL 5
#define IDS_EXTRACTED_COUNT 6
#define IDS_COMPLETED 7
