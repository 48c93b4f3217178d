#!/usr/bin/env bash
# The oldest Windows the program is for, Windows 7, checked on the built file:
# its header says 6.1 for the system and the subsystem, that it is a desktop
# program and that it can use 4 GiB of address space, and it imports nothing
# but the functions listed below, each one that Windows 7 has. A new import
# fails here until it is added on purpose, once the oldest Windows that has it
# has been looked up. It exports the two values that a laptop's drivers read.
#
#   check_imports.sh OBJDUMP QUICKBENCH.EXE    OBJDUMP: that of the toolchain that built it
set -euo pipefail
objdump=$1
program=$2

declare -A allowed
# KERNEL32: threads, files (the report's by their UTF-16 names), memory, time, the console,
# the power status and keeping the machine awake during a run, and what the compiler's
# runtime and thread library use (their GetTickCount64 is what keeps Windows XP out);
# GetFullPathNameW for the command that sends a report later.
allowed[KERNEL32.DLL]="AddVectoredExceptionHandler AttachConsole CloseHandle CopyFileW
    CreateDirectoryW CreateEventA CreateEventW CreateFileW CreateSemaphoreA CreateThread
    DeleteCriticalSection DeleteFileW DuplicateHandle EnterCriticalSection ExitProcess
    FileTimeToSystemTime FindClose FindFirstFileW FlushFileBuffers FormatMessageA FormatMessageW
    FreeLibrary GetCommandLineW GetConsoleOutputCP GetCurrentProcess GetCurrentProcessId
    GetCurrentThread GetCurrentThreadId GetFileInformationByHandleEx GetFileType GetFullPathNameW
    GetHandleInformation GetLastError GetLocalTime GetModuleHandleA GetModuleHandleW GetProcAddress
    GetProcessAffinityMask GetProcessTimes GetStartupInfoW GetStdHandle GetSystemInfo
    GetSystemPowerStatus GetSystemTimeAdjustment GetSystemTimeAsFileTime GetSystemTimes
    GetThreadContext GetThreadPriority GetThreadTimes GetTickCount64 GetTimeZoneInformation
    GetVersionExW GlobalMemoryStatusEx InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent
    LeaveCriticalSection LoadLibraryA LoadLibraryW LocalFree lstrlenW MoveFileExW
    MultiByteToWideChar OpenProcess OutputDebugStringA QueryPerformanceCounter
    QueryPerformanceFrequency RaiseException ReadFile ReleaseSemaphore RemoveDirectoryW
    RemoveVectoredExceptionHandler ResetEvent ResumeThread SetConsoleCtrlHandler SetConsoleOutputCP
    SetEvent SetFileAttributesW SetLastError SetProcessAffinityMask SetSystemTime
    SetThreadAffinityMask SetThreadContext SetThreadExecutionState SetThreadPriority
    SetUnhandledExceptionFilter Sleep SuspendThread SystemTimeToFileTime TlsAlloc TlsGetValue
    TlsSetValue TryEnterCriticalSection VirtualAlloc VirtualFree VirtualProtect VirtualQuery
    WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte WriteFile"
# USER32: the two dialogs, the message boxes, the graphics window and its loop, and the
# display's refresh rate for the report (its adapters come from DXGI, loaded at run time).
allowed[USER32.DLL]="AdjustWindowRectEx CreateWindowExW DefWindowProcW DestroyWindow
    DialogBoxParamW DispatchMessageW EnableWindow EndDialog EnumDisplaySettingsW GetDC GetDlgItem GetSystemMetrics GetWindowRect LoadBitmapW LoadCursorW
    LoadIconW MessageBoxW PeekMessageW PostMessageW PostQuitMessage RegisterClassW ReleaseDC
    SendDlgItemMessageW SendMessageW SetDlgItemTextW SetFocus SetForegroundWindow SetTimer
    SetWindowPos SetWindowTextW ShowWindow TranslateMessage UnregisterClassW wsprintfW"
# GDI32: the graphics window's pixel format and its buffer swap.
allowed[GDI32.DLL]="ChoosePixelFormat SetPixelFormat SwapBuffers"
# OPENGL32: the scene, in fixed-function OpenGL 1.1, and its context.
allowed[OPENGL32.DLL]="glBegin glBlendFunc glCallList glClear glClearColor glColor4f
    glColorMaterial glEnable glEnd glEndList glGenLists glGetString glLightModeli glLightf
    glLightfv glLoadIdentity glMaterialf glMaterialfv glMatrixMode glNewList glNormal3dv glNormal3f
    glPointSize glPopMatrix glPushMatrix glRotatef glShadeModel glTranslatef glVertex3dv glVertex3f
    glViewport wglCreateContext wglDeleteContext wglGetCurrentContext wglMakeCurrent"
# GLU32: the perspective, the camera and the spheres.
allowed[GLU32.DLL]="gluDeleteQuadric gluLookAt gluNewQuadric gluPerspective gluQuadricDrawStyle
    gluQuadricNormals gluSphere"
# SHELL32: the command line split into arguments.
allowed[SHELL32.DLL]="CommandLineToArgvW"
# WINHTTP: --upload, a POST to the collector through the system's proxy
# settings and certificate store (Windows 7 has WinHTTP 5.1).
allowed[WINHTTP.DLL]="WinHttpCloseHandle WinHttpConnect WinHttpOpen WinHttpOpenRequest
    WinHttpQueryHeaders WinHttpReadData WinHttpReceiveResponse WinHttpSendRequest WinHttpSetOption
    WinHttpSetTimeouts"
# BCRYPT: CNG's SHA-256 for the machine's and the hardware's digests and its
# generator for the report's id (Windows 7 has them; BCryptHash, which is not
# used, came with Windows 10).
allowed[BCRYPT.DLL]="BCryptCloseAlgorithmProvider BCryptCreateHash BCryptDestroyHash
    BCryptFinishHash BCryptGenRandom BCryptGetProperty BCryptHashData BCryptOpenAlgorithmProvider"
# ADVAPI32: the machine's identifier, MachineGuid, from the registry.
allowed[ADVAPI32.DLL]="RegCloseKey RegOpenKeyExW RegQueryValueExW"
# MSVCRT: the C runtime of the system, which MinGW-w64 builds against (_wfopen: the report;
# getenv, fread, ferror: the upload's token; islower, isspace, isupper: the JSON library's
# reading of a collector's answer).
allowed[MSVCRT.DLL]="__mb_cur_max __p__commode __p__fmode __p__wcmdln __set_app_type
    __setusermatherr __wgetmainargs __winitenv _amsg_exit _assert _beginthreadex _cexit _close
    _endthreadex _errno _fileno _initterm _iob _isatty _lock _onexit _read _setjmp3 _strdup _ultoa
    _unlock _wfopen abort atoi calloc exit fclose ferror fflush fprintf fputc fputs fread free
    freopen fwrite getenv islower isspace isupper localeconv longjmp malloc memchr memcmp memcpy memmove
    memset printf realloc setlocale signal strchr strcmp strerror strlen strncat strncmp tolower
    vfprintf wcslen"

headers=$("$objdump" -p "$program")
status=0
fail() {
    echo "$program: $*" >&2
    status=1
}

# The header's fields, as the objdump of binutils names them.
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"; }
while read -r name value; do
    [ "$(field "$name")" = "$value" ] || fail "$name is $(field "$name"), expected $value"
done <<'EXPECTED'
MajorOSystemVersion 6
MinorOSystemVersion 1
MajorSubsystemVersion 6
MinorSubsystemVersion 1
Subsystem 00000002
EXPECTED
# Large-address-aware: 4 GiB of address space under 64-bit Windows, not 2.
characteristics=$(field Characteristics)
((${characteristics:-0} & 0x20)) ||
    fail "it is not large-address-aware (Characteristics ${characteristics:-missing})"
# Imports resolved late would escape the list below.
grep -q 'Entry d 00000000 00000000 Delay Import Directory' <<<"$headers" ||
    fail "it has delay-loaded imports, which this check does not read"

# "DLL function" for each import; "DLL #ordinal" for one by number.
imports=$(awk '
    /^\tDLL Name: / { dll = toupper($3); next }
    /^\tvma: / { next }
    /^$/ { if (dll != "") dll = ""; next }
    dll != "" && $0 ~ /^\t[0-9a-f]+\t/ {
        if (NF >= 3 && $3 != "<none>") print dll, $3; else print dll, "#" $2
    }' <<<"$headers")
[ -n "$imports" ] || fail "no imports read: has the objdump output changed?"
while read -r dll function; do
    [ -n "$dll" ] || continue
    if [ -z "${allowed[$dll]+listed}" ]; then
        fail "imports $dll ($function), a DLL not on the list"
    elif ! grep -qw -- "$function" <<<"${allowed[$dll]}"; then
        fail "imports $dll $function, not on the list of what Windows 7 has"
    fi
done <<<"$imports"
# Exports: exactly the two that ask a switchable-graphics laptop's drivers for
# the fast GPU, each a DWORD of 1, read from the file at its address.
exports=$(sed -n 's/^\t\[ *\([0-9]*\)\] \([A-Za-z_][A-Za-z0-9_]*\)$/\1 \2/p' <<<"$headers")
names=$(cut -d' ' -f2 <<<"$exports" | sort | tr '\n' ' ')
[ "$names" = "AmdPowerXpressRequestHighPerformance NvOptimusEnablement " ] ||
    fail "exports ${names:-nothing }instead of the two that ask for the fast GPU"
addresses=$(sed -n 's/^\t\[ *\([0-9]*\)\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA$/\1 \2/p' \
    <<<"$headers")
image_base=$((0x$(field ImageBase)))
while read -r index name; do
    [ -n "$name" ] || continue
    rva=$(awk -v i="$index" '$1 == i { print $2 }' <<<"$addresses")
    [ -n "$rva" ] || { fail "no address for the export $name"; continue; }
    address=$((image_base + 0x$rva))
    word=$("$objdump" -s --start-address=$address --stop-address=$((address + 4)) "$program" |
        awk '/^ [0-9a-f]+ / { print $2; exit }')
    [ "$word" = 01000000 ] || fail "the export $name holds ${word:-nothing}, not a DWORD of 1"
done <<<"$exports"
exit $status
