// The five scores of the results window, from the eight measurements of a
// run, and their text form.
#pragma once

#include <cstddef>

#include "app/resource_ids.h"
#include "bench/bench.h"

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

// The score in "%f" form: fixed notation, six decimals, a point whatever the
// locale.
void format_score(char16_t (&text)[score_text_capacity], double score);

// The results window's fields, in the order they are filled.
struct ScoreField {
    int id;
    double Scores::*score;
};

inline constexpr ScoreField score_fields[] = {
    {IDC_CPU_SCORE, &Scores::cpu},     {IDC_MEMORY_SCORE, &Scores::memory},
    {IDC_DISK_SCORE, &Scores::disk},   {IDC_DISPLAY_SCORE, &Scores::display},
    {IDC_TOTAL_SCORE, &Scores::total},
};
