// How the stores answer "among its peers" without reading every machine:
// each peer group's latest rates of a test are counted in buckets kept at
// write time, so that a rate's rank among 100,000 machines adds up a few
// hundred counts and counts one by one only inside its own bucket.
#pragma once

#include <cstdint>
#include <optional>

// The bucket of a rate above 0: the top 18 bits of its IEEE 754 form (the
// exponent and 6 bits of the fraction), whose order is the order of the
// positive doubles themselves. A bucket is 1/64 of a power of two wide
// (about 1.1 %), and the same rate falls in the same bucket on every
// machine and in every store.
int64_t rate_bucket(double rate);

// The lowest double of the bucket; the next bucket's is where it ends.
double bucket_floor(int64_t bucket);

// A rate's standing in a group of machines' latest rates of one test.
struct PeerStanding {
    int64_t count = 0;  // the machines in the group with a rate, itself among them
    int64_t below = 0;  // with a lower rate
    int64_t equal = 0;  // with the same rate, itself among them
    std::optional<double> median;
};

// The percentile rank, 0 to 100: the share of the group below the rate,
// the machines level with it counted as half below. None for an empty
// group.
std::optional<double> percentile(const PeerStanding& standing);
