#include "app/scores.h"
#include "platform/text.h"

namespace {

constexpr uint32_t milliseconds_per_day = 86'400'000;

// Time left of one day after sum_ms, in units of 10 seconds. Both the sum
// and the difference wrap modulo 2^32, so a sum over a day scores high.
double elapsed_time_score(uint32_t sum_ms) {
    const uint32_t left = milliseconds_per_day - sum_ms;
    return static_cast<double>(left) / 10000.0;
}

}  // namespace

Scores compute_scores(const RunResults& r) {
    Scores s{};
    s.cpu = elapsed_time_score(r.cpu_ms);
    s.memory = elapsed_time_score(r.mem_write_ms + r.mem_read_ms + r.mem_rand_write_ms +
                                  r.mem_rand_read_ms);
    s.disk = elapsed_time_score(r.disk_write_ms + r.disk_read_ms);
    s.display = static_cast<double>(r.gfx_fps) * 1000.0;
    // Memory first, then CPU, disk, display, each sum from the left.
    s.total = (s.memory * 10.0 + s.cpu * 10.0 + s.disk * 10.0 + s.display * 10.0) * 0.25;
    return s;
}

void format_score(char16_t (&text)[score_text_capacity], double score) {
    format_text(text, score_text_capacity, u"%f", score);
}

ScoreTexts score_texts(const RunResults& results) {
    const Scores scores = compute_scores(results);
    ScoreTexts texts;
    for (size_t i = 0; i < score_count; ++i) {
        format_score(texts.slots[i], scores.*score_fields[i].score);
    }
    return texts;
}
