#include "fleet/peers.h"

#include <cstring>
#include <limits>

namespace {

// The bits below the bucket's: 52 of the fraction less the 6 kept.
constexpr int dropped_bits = 46;

}  // namespace

int64_t rate_bucket(double rate) {
    uint64_t bits = 0;
    std::memcpy(&bits, &rate, sizeof bits);
    return static_cast<int64_t>(bits >> dropped_bits);
}

double bucket_floor(int64_t bucket) {
    const uint64_t bits = static_cast<uint64_t>(bucket) << dropped_bits;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Past the largest finite double's bucket the bits spell infinity or
    // a NaN: nothing lies there.
    return value == value ? value : std::numeric_limits<double>::infinity();
}

std::optional<double> percentile(const PeerStanding& standing) {
    if (standing.count <= 0) {
        return std::nullopt;
    }
    return 100.0 *
           (static_cast<double>(standing.below) + 0.5 * static_cast<double>(standing.equal)) /
           static_cast<double>(standing.count);
}
