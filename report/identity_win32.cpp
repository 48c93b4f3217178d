#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <string>
#include <vector>

#include "report/identity.h"

bool random_bytes(unsigned char* out, size_t size) {
    while (size > 0) {
        const ULONG chunk = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(
                BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        out += chunk;
        size -= chunk;
    }
    return true;
}

bool sha256(std::string_view data, unsigned char digest[sha256_bytes]) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return false;
    }
    // Windows 7 wants the hash object's memory from the caller.
    DWORD object_size = 0;
    ULONG got = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> object;
    bool hashed = BCRYPT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH,
                                                   reinterpret_cast<PUCHAR>(&object_size),
                                                   sizeof object_size, &got, 0)) &&
                  got == sizeof object_size;
    if (hashed) {
        object.resize(object_size);
        hashed = BCRYPT_SUCCESS(
            BCryptCreateHash(algorithm, &hash, object.data(), object_size, nullptr, 0, 0));
    }
    // One call for the whole text: a report's inputs are a few hundred bytes.
    hashed = hashed && data.size() <= 0xFFFFFFFFu &&
             BCRYPT_SUCCESS(BCryptHashData(hash,
                                           reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                           static_cast<ULONG>(data.size()), 0)) &&
             BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sha256_bytes, 0));
    if (hash != nullptr) {
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return hashed;
}

std::string read_machine_id() {
    // The 64-bit view: a 32-bit program would otherwise read the WOW64
    // copy of the key, which has no MachineGuid.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return {};
    }
    wchar_t text[64] = {};
    DWORD type = 0;
    DWORD size = sizeof text - sizeof(wchar_t);  // room for the terminator
    const LONG read =
        RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    // A GUID is ASCII; anything else is not one.
    std::string ascii;
    for (size_t i = 0; i < size / sizeof(wchar_t) && text[i] != L'\0'; ++i) {
        if (text[i] > 0x7F) {
            return {};
        }
        ascii += static_cast<char>(text[i]);
    }
    return machine_id_of(ascii);
}
