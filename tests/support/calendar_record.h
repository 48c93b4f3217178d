// A calendar record in one line, for tables of instants.
#pragma once

#include <cstdint>

#include "platform/clock.h"

// Builds a CalendarTime from plain numbers, with midnight as the default time; each value is
// narrowed to uint16_t without a range check, so -1 becomes 65535.
inline CalendarTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int ms = 0) {
    CalendarTime t{};
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    t.milliseconds = static_cast<uint16_t>(ms);
    return t;
}
