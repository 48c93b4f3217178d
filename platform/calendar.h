// The conversions between calendar records and ticks as plain arithmetic on
// the proleptic Gregorian calendar, for systems that have none of their own.
// Same contract as calendar_to_file_time and file_time_to_calendar.
#pragma once

#include "platform/clock.h"

bool gregorian_to_file_time(const CalendarTime& time, FileTime& ticks);
bool file_time_to_gregorian(FileTime ticks, CalendarTime& time);
