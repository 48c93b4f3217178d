// The five scores of the results window, from the eight measurements of a
// run, and their text form.
#pragma once

#include <cstddef>

#include "app/resource_ids.h"
#include "bench/bench.h"
#include "report/report.h"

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

inline constexpr ScoreField score_fields[score_count] = {
    {IDC_CPU_SCORE, &Scores::cpu},     {IDC_MEMORY_SCORE, &Scores::memory},
    {IDC_DISK_SCORE, &Scores::disk},   {IDC_DISPLAY_SCORE, &Scores::display},
    {IDC_TOTAL_SCORE, &Scores::total},
};
// The report names the scores by the same slots.
static_assert(score_fields[score_cpu].score == &Scores::cpu &&
              score_fields[score_memory].score == &Scores::memory &&
              score_fields[score_disk].score == &Scores::disk &&
              score_fields[score_display].score == &Scores::display &&
              score_fields[score_total].score == &Scores::total);

// The five texts the results window shows for the results, in its order.
struct ScoreTexts {
    char16_t slots[score_count][score_text_capacity];
};
ScoreTexts score_texts(const RunResults& results);
