// The application shell: the entry point's pieces, the main window (dialog
// 147), the results window (dialog 146), and the arithmetic behind them.
// The arithmetic is plain C++; the windows are Qt, kept out of this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/bench.h"
#include "platform/threads.h"

class QDialog;
class QWidget;

// Scores -------------------------------------------------------------------

// The five scores of the results window, from the eight measurements.
struct Scores {
    double cpu;
    double memory;
    double disk;
    double display;
    double total;
};

Scores compute_scores(const RunResults& results);

// Room for one score's text, terminator included.
inline constexpr size_t score_text_capacity = 50;

// The score in "%f" form: fixed notation, six decimals.
void format_score(char16_t (&text)[score_text_capacity], double score);

// Layout -------------------------------------------------------------------

struct ScreenPoint {
    int32_t x;
    int32_t y;
};

// Top-left corner of a window centred on the screen: each size is halved on
// its own, truncated toward zero, before the subtraction.
ScreenPoint centred_position(int32_t screen_width, int32_t screen_height, int32_t window_width,
                             int32_t window_height);

// A rectangle in dialog units or in pixels.
struct DialogRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Dialog units to pixels: the base units are 6 x 13 pixels at 96 DPI and
// grow with the logical DPI; a horizontal unit is a quarter of the base
// width, a vertical one an eighth of the base height. Rounded to nearest,
// halves away from zero.
int32_t dialog_x_to_pixels(int32_t units, int32_t dpi);
int32_t dialog_y_to_pixels(int32_t units, int32_t dpi);
// A rectangle is mapped edge by edge, so that neighbouring controls meet.
DialogRect dialog_rect_to_pixels(DialogRect units, int32_t dpi_x, int32_t dpi_y);

// The run ------------------------------------------------------------------

// The services of the program's runs; the entry point fills them before the
// main window opens.
extern RunServices run_services;

// How the start command starts a run: a thread nobody waits for, running
// body(argument). Tests put their own start or body here.
struct RunLauncher {
    bool (*start_thread)(ThreadBody body, void* argument);
    ThreadBody body;
    void* argument;
};
extern RunLauncher run_launcher;

// Windows ------------------------------------------------------------------

// The main window, for the life of the process once created.
extern QDialog* main_dialog;

// Builds the main window in its idle look and stores it in main_dialog.
QDialog* create_main_window();
// Creates the main window and runs it modally until it is closed.
void run_main_window();

// Builds the results window for run_results, owned by owner (may be null);
// the caller runs and deletes it.
QDialog* create_results_window(QWidget* owner);

// The control of a dialog with the given id (1, 1005 to 1009, -1), or null.
QWidget* dialog_item(const QWidget* dialog, int id);

// Entry --------------------------------------------------------------------

// Readies Xlib for threads and checks that a display can be opened; false
// when none can.
bool prepare_display();
