/*
 * Judges each run of a document in turn: first the combined count of tests and extra tests against
 * max_run_tests, then every test's rate against its unit's ceiling, then the average and
 * per-second frame rates against fps_ceiling. check_plausible stops at the first figure that fails
 * and fills `error` with where it sits and its value written in shortest form.
 */
#include "fleet/plausibility.h"

#include <charconv>
#include <cmath>

namespace {

// Where a figure sits in the document: tests[2].rate, runs[1].fps
std::string place(const Document& document, size_t run, const std::string& key) {
    // A document that is not a series gets the bare key, tests[0], rather than runs[0].tests[0].
    return document.series ? "runs[" + std::to_string(run) + "]." + key : key;
}

// The shortest text that reads back as the number: 1e+300, not 301 digits.
std::string number_text(double value) {
    // Thirty-two characters hold the shortest form of any double, so the result always fits.
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

const RateCeiling* ceiling_of(const std::string& unit) {
    for (const RateCeiling& entry : rate_ceilings) {
        if (unit == entry.unit) {
            return &entry;
        }
    }
    return nullptr;
}

bool check_frames(double value, const std::string& where, std::string& error) {
    if (!std::isfinite(value) || value >= fps_ceiling) {
        error = where + " is " + number_text(value) + " frames per second, not below " +
                number_text(fps_ceiling);
        return false;
    }
    return true;
}

bool check_rate(const TestFigures& test, const std::string& where, std::string& error) {
    const RateCeiling* ceiling = ceiling_of(test.unit);
    // The unit is judged before the rate is checked for null, so an unknown unit is refused even
    // when the rate is null.
    if (ceiling == nullptr) {
        error = where + ".unit \"" + test.unit +
                "\" is not a unit this collector knows, so its rate cannot be judged";
        return false;
    }
    // A rate is null only for an interval too short to time, or a test
    // that could not run.
    if (!test.rate) {
        return true;
    }
    const double rate = *test.rate;
    // NaN fails isfinite; zero and negative rates are refused here, though frame rates of 0 pass
    // check_frames.
    if (!std::isfinite(rate) || rate <= 0) {
        error = where + ".rate is " + number_text(rate) + ", not above 0";
        return false;
    }
    // The ceiling is exclusive: a rate of exactly 1e6 MFLOPS is refused.
    if (rate >= ceiling->ceiling) {
        error = where + ".rate is " + number_text(rate) + " " + test.unit + ", not below " +
                number_text(ceiling->ceiling) + " " + test.unit;
        return false;
    }
    return true;
}

}  // namespace

bool check_plausible(const Document& document, std::string& error) {
    for (size_t r = 0; r < document.runs.size(); ++r) {
        const Run& run = document.runs[r];
        // Both lists count together: 60 tests and 5 extra make 65, above 64, refused before any
        // rate is read.
        if (const size_t count = run.tests.size() + run.extra_tests.size(); count > max_run_tests) {
            error = place(document, r, "tests") + " and extra_tests hold " + std::to_string(count) +
                    " tests, more than the " + std::to_string(max_run_tests) + " a run has";
            return false;
        }
        // tests are checked before extra_tests, so the error names the first failure in that
        // order.
        for (const auto& [key, list] :
             {std::pair{"tests", &run.tests}, std::pair{"extra_tests", &run.extra_tests}}) {
            for (size_t t = 0; t < list->size(); ++t) {
                const std::string where =
                    place(document, r, std::string(key) + "[" + std::to_string(t) + "]");
                if (!check_rate((*list)[t], where, error)) {
                    return false;
                }
            }
        }
        if (run.fps && !check_frames(*run.fps, place(document, r, "fps"), error)) {
            return false;
        }
        for (size_t s = 0; s < run.fps_per_second.size(); ++s) {
            const std::string where =
                place(document, r, "fps_per_second[" + std::to_string(s) + "]");
            if (!check_frames(run.fps_per_second[s], where, error)) {
                return false;
            }
        }
    }
    return true;
}
