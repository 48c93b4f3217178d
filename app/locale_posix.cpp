#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "app/entry_posix.h"

void use_utf8_character_type() {
    // Without a UTF-8 character type (a bare system sets no locale) the
    // toolkit stores the Chinese titles in the windows' legacy name property
    // as raw bytes marked Latin-1, and window lists show them garbled.
    // LC_ALL outranks LC_CTYPE, so a non-UTF-8 LC_ALL has to give way too.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        const char* all = std::getenv("LC_ALL");
        setenv(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
    }
}
