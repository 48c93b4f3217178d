// What the Linux entry point readies before the toolkit starts. Free of
// toolkit and X11 headers, which do not mix.
#pragma once

// Readies Xlib for threads and checks that a display can be opened; false
// when none can.
bool prepare_display();
// Gives the toolkit a UTF-8 character type when the environment names none.
void use_utf8_character_type();
