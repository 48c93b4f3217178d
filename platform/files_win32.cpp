#include "platform/files_win32.h"

#include "platform/files.h"

namespace {

// "directory" or "directory\name", wide.
struct WidePath {
    wchar_t text[MAX_PATH];
};

bool widen(const char* directory, const char* name, WidePath& path) {
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, directory, -1, path.text, MAX_PATH);
    if (length == 0) {
        return false;
    }
    if (name == nullptr) {
        return true;
    }
    if (length == MAX_PATH) {
        return false;
    }
    path.text[length - 1] = L'\\';
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, path.text + length,
                               MAX_PATH - length) != 0;
}

// What is at `path`, the link itself where it is one; INVALID_FILE_ATTRIBUTES
// when there is nothing.
struct Entry {
    DWORD attributes;
    DWORD reparse_tag;
};

Entry entry_at(const wchar_t* path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return {INVALID_FILE_ATTRIBUTES, 0};
    }
    FindClose(search);
    // The tag is there only for a reparse point.
    return {found.dwFileAttributes, found.dwReserved0};
}

bool is_link(const wchar_t* path) {
    const Entry entry = entry_at(path);
    return entry.attributes != INVALID_FILE_ATTRIBUTES &&
           names_elsewhere(entry.attributes, entry.reparse_tag);
}

// What was opened without following a link is a directory or file, not a
// link in its place.
bool opened_plain(HANDLE handle, bool directory) {
    FILE_ATTRIBUTE_TAG_INFO info;
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
           !names_elsewhere(info.FileAttributes, info.ReparseTag) &&
           ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

// Every call inside the directory holds it open meanwhile: checked to be no
// link (symbolic link, junction, mount point), opened without following one,
// and shared without delete access, so that nobody can rename it or put a
// link in its place until the call is done. INVALID_HANDLE_VALUE when it is
// not a directory of its own.
HANDLE hold_directory(const char* directory) {
    WidePath path;
    if (!widen(directory, nullptr, path)) {
        return INVALID_HANDLE_VALUE;
    }
    const Entry entry = entry_at(path.text);
    if (entry.attributes == INVALID_FILE_ATTRIBUTES ||
        (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        names_elsewhere(entry.attributes, entry.reparse_tag)) {
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE held = CreateFileW(
        path.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held != INVALID_HANDLE_VALUE && !opened_plain(held, true)) {
        CloseHandle(held);
        return INVALID_HANDLE_VALUE;
    }
    return held;
}

// Past the cache both ways: a write is on the device when it returns.
DWORD caching_flags(Caching caching) {
    return caching == Caching::direct ? FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH : 0;
}

// A hidden file without sharing. A link in the file's place is opened as
// itself, never followed, and then refused.
FileHandle open_in(const char* directory, const char* name, DWORD access, DWORD disposition,
                   Caching caching) {
    const HANDLE held = hold_directory(directory);
    if (held == INVALID_HANDLE_VALUE) {
        return no_file;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    WidePath path;
    if (widen(directory, name, path)) {
        file = CreateFileW(
            path.text, access, 0, nullptr, disposition,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT | caching_flags(caching), nullptr);
        if (file != INVALID_HANDLE_VALUE && !opened_plain(file, false)) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
    }
    CloseHandle(held);
    return reinterpret_cast<FileHandle>(file);
}

HANDLE handle_of(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

// One request moves at most 4 GiB - 1 bytes; more comes back short.
DWORD request_size(size_t bytes) {
    return bytes > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes);
}

}  // namespace

bool names_elsewhere(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (IsReparseTagNameSurrogate(reparse_tag) || reparse_tag == IO_REPARSE_TAG_RESERVED_ZERO);
}

bool make_directory(const char* directory) {
    WidePath path;
    if (!widen(directory, nullptr, path) || !CreateDirectoryW(path.text, nullptr)) {
        return false;
    }
    // Hidden like the files in it; a directory left visible harms nothing.
    SetFileAttributesW(path.text, FILE_ATTRIBUTE_HIDDEN);
    return true;
}

bool remove_directory(const char* directory) {
    WidePath path;
    // A link stays where it is: with it gone, the run would go on under a
    // name someone else chose to plant.
    return widen(directory, nullptr, path) && !is_link(path.text) && RemoveDirectoryW(path.text);
}

bool remove_file(const char* directory, const char* name) {
    const HANDLE held = hold_directory(directory);
    if (held == INVALID_HANDLE_VALUE) {
        return false;
    }
    WidePath path;
    // A link in the file's place is deleted itself, not what it names.
    const bool removed = widen(directory, name, path) && DeleteFileW(path.text);
    CloseHandle(held);
    return removed;
}

FileHandle create_file(const char* directory, const char* name, Caching caching) {
    return open_in(directory, name, GENERIC_WRITE, CREATE_ALWAYS, caching);
}

FileHandle open_file(const char* directory, const char* name, Caching caching) {
    return open_in(directory, name, GENERIC_READ, OPEN_EXISTING, caching);
}

void close_file(FileHandle file) {
    CloseHandle(handle_of(file));
}

bool write_file(FileHandle file, const void* data, size_t bytes, size_t& done) {
    DWORD written = 0;
    const bool ok = WriteFile(handle_of(file), data, request_size(bytes), &written, nullptr);
    done = written;
    return ok;
}

bool read_file(FileHandle file, void* data, size_t bytes, size_t& done) {
    DWORD read = 0;
    const bool ok = ReadFile(handle_of(file), data, request_size(bytes), &read, nullptr);
    done = read;
    return ok;
}

bool copy_file(const char* directory, const char* from, const char* to) {
    const HANDLE held = hold_directory(directory);
    if (held == INVALID_HANDLE_VALUE) {
        return false;
    }
    WidePath source;
    WidePath target;
    bool copied = false;
    // The copy follows links at both ends: refuse one in either place. The
    // check comes as close before the copy as the call allows.
    if (widen(directory, from, source) && widen(directory, to, target)) {
        copied = !is_link(source.text) && !is_link(target.text) &&
                 CopyFileW(source.text, target.text, FALSE);
    }
    CloseHandle(held);
    return copied;
}

// The system ends no process for the size of a file.
void keep_file_size_limit_nonfatal() {}
