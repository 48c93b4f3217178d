/* Control and resource ids, and the two dialogs' layouts in dialog units,
   shared by the resource script and both shells. Plain macros: the resource
   compiler reads this file too. */
#pragma once

/* Resources. */
#define IDI_PROGRAM_ICON 134
#define IDB_START_FACE 135
#define IDB_SCORE_LABELS 141
#define IDD_RESULTS_WINDOW 146
#define IDD_MAIN_WINDOW 147

/* Controls of the main window. The start button carries the id of the
   dialog's default command. */
#define IDC_START_BUTTON 1
#define IDC_STATUS_LINE 1005
/* Controls of the results window, from top to bottom. */
#define IDC_CPU_SCORE 1005
#define IDC_MEMORY_SCORE 1006
#define IDC_DISK_SCORE 1007
#define IDC_DISPLAY_SCORE 1008
#define IDC_TOTAL_SCORE 1009
/* Controls that nothing addresses: the hint and the score labels' picture. */
#define IDC_UNNAMED (-1)

/* The main window: size, then each control's x, y, width, height. */
#define MAIN_WINDOW_TITLE "澜奇电脑快速评测工具 v1.0"
#define MAIN_WINDOW_SIZE 162, 49
#define START_BUTTON_RECT 19, 5, 128, 30
#define HINT_RECT 62, 38, 97, 8
#define HINT_TEXT "测试时请不要使用电脑......"
#define STATUS_LINE_RECT 7, 17, 152, 12

/* The results window. */
#define RESULTS_WINDOW_TITLE "测试结果"
#define RESULTS_WINDOW_SIZE 296, 172
#define SCORE_LABELS_RECT 0, 0, 171, 172
#define CPU_SCORE_RECT 187, 19, 96, 12
#define MEMORY_SCORE_RECT 187, 51, 96, 12
#define DISK_SCORE_RECT 187, 84, 96, 12
#define DISPLAY_SCORE_RECT 187, 113, 96, 12
#define TOTAL_SCORE_RECT 187, 144, 96, 12

/* Both dialogs' font. */
#define DIALOG_FONT_POINTS 8
#define DIALOG_FONT_NAME "MS Shell Dlg"
