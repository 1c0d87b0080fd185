// Files and console on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "console.hpp"
#include "cp866.hpp"
#include "blocked_io.hpp"
#include "platform.hpp"
#include "wide.hpp"

// The runtime must not expand wildcards in the arguments: a name with "*"
// or "?" is refused by the file system, not turned into other names.
extern "C" {
int _dowildcard = 0;
}

namespace platform {
namespace {

// At most 1 GiB per call, which a DWORD count always holds.
DWORD Part(std::size_t n) { return DWORD(n > 0x40000000 ? 0x40000000 : n); }

void Wipe(void* p, std::size_t n) { SecureZeroMemory(p, n); }

struct Win32 {
    using Handle = HANDLE;
    static void Wipe(void* p, std::size_t n) { platform::Wipe(p, n); }
    static std::int64_t ReadSome(HANDLE h, char* into, std::size_t n) {
        DWORD got = 0;
        return ReadFile(h, into, Part(n), &got, nullptr) ? std::int64_t(got) : -1;
    }
    static std::int64_t WriteSome(HANDLE h, const char* from, std::size_t n) {
        DWORD put = 0;
        return WriteFile(h, from, Part(n), &put, nullptr) ? std::int64_t(put) : -1;
    }
};

}  // namespace

struct OpenFile : BlockedFile<Win32> {
    using BlockedFile::BlockedFile;
};

namespace {

HANDLE H(File f) { return f->handle; }

// A name as the system takes it: the program's narrow form back in UTF-16,
// exactly as the user typed it.  A name too long for the classic limit
// goes as an absolute "\\?\" path, which the file calls take at any
// length.  Empty (which no call opens) when the narrow form is no name.
std::wstring Native(const char* name) {
    std::wstring w;
    if (!wide::Widen(name, w) || w.empty()) return std::wstring();
    if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::wstring();
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return std::wstring();
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

HANDLE OpenName(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(Native(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The open file of handle h, or kNoFile (and h closed) without memory for
// it.
File Wrap(HANDLE h, bool blocked) {
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    File f = new (std::nothrow) OpenFile(h, blocked);
    if (!f) CloseHandle(h);
    return f;
}

bool IsRegular(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

bool Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(h, &info) != 0;
}

bool ReadOnly(const char* name) {
    const DWORD a = GetFileAttributesW(Native(name).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void* Allocate(std::size_t bytes) { return std::malloc(bytes); }

File OpenRead(const char* name, bool readAhead) {
    HANDLE h = OpenName(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsRegular(h) || !Identity(h, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return kNoFile;
    }
    return Wrap(h, readAhead);
}

bool Length(File f, std::int64_t& length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(H(f), &size)) return false;
    length = size.QuadPart;
    return true;
}

std::int64_t Read(File f, void* into, std::size_t n) { return f->Read(into, n); }

std::int64_t Write(File f, const void* from, std::size_t n) { return f->Write(from, n); }

bool Finish(File f) { return f->Finish(); }

bool Flush(File f, const char*) {
    if (!Finish(f)) return false;
    if (!IsRegular(H(f))) return true;
    return FlushFileBuffers(H(f)) != 0;
}

void Close(File f) {
    f->Finish();
    CloseHandle(H(f));
    delete f;
}

bool SameFile(File f, const char* name) {
    HANDLE h = OpenName(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    const bool same = Identity(H(f), a) && Identity(h, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(h);
    return same;
}

bool SoleName(File f, const char* name) {
    // The name itself, not what a reparse point at it leads to.
    HANDLE h = OpenName(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    const bool sole = Identity(H(f), a) && Identity(h, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
                      !(b.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                      b.nNumberOfLinks == 1;
    CloseHandle(h);
    return sole;
}

// Who may read a file is its security descriptor, which only ADVAPI32 can
// copy; the program imports KERNEL32 alone, so the result has what its
// folder gives it.
bool KeepMode(File, File) { return true; }

File CreateResult(const char* name) {
    return Wrap(OpenName(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL),
                true);
}

File CreateTemporary(const char* name) {
    // Opened without sharing: while this run holds it, no other run can
    // open it.  A reparse point (a link) at the name is opened as itself
    // and refused, never followed.
    HANDLE h = OpenName(name, GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsRegular(h) || !Identity(h, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !SetEndOfFile(h)) {
        CloseHandle(h);
        return kNoFile;
    }
    return Wrap(h, true);
}

bool CanRemove(const char* name) {
    return GetFileAttributesW(Native(name).c_str()) != INVALID_FILE_ATTRIBUTES && !ReadOnly(name);
}

bool Delete(const char* name) { return DeleteFileW(Native(name).c_str()) != 0; }

Replace ReplaceWith(const char* from, const char* target) {
    constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(Native(from).c_str(), Native(target).c_str(), kReplace)) return Replace::Done;
    const DWORD e = GetLastError();
    if (e == ERROR_NOT_SAME_DEVICE) return Replace::OtherVolume;
    if (e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT || e == ERROR_SHARING_VIOLATION)
        return Replace::CannotRemoveTarget;
    return Replace::Failed;
}

File CreateBeside(const char* target, std::string& name) {
    std::string dir(target);
    const auto slash = dir.find_last_of("\\/:");
    const std::string base = slash == std::string::npos ? dir : dir.substr(slash + 1);
    dir = dir.substr(0, slash == std::string::npos ? 0 : slash + 1);
    // CREATE_NEW under a name of its own: two runs at once never share it.
    const DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08lx", static_cast<unsigned long>(seed + attempt * 0x9E3779B9u));
        name = dir + "." + base + suffix;
        HANDLE h = OpenName(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (h != INVALID_HANDLE_VALUE) return Wrap(h, true);
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return kNoFile;
}

}  // namespace

const Operations& System() {
    static const Operations win32 = {Allocate, Wipe,     OpenRead,     Length,          Read,
                                     Write,    Finish,   Flush,        Close,           SameFile,
                                     SoleName, KeepMode, CreateResult, CreateTemporary, CanRemove,
                                     Delete,   ReplaceWith, CreateBeside};
    return win32;
}

// Windows ends no program for a broken pipe or a file-size limit.
void StartProcess() {}

}  // namespace platform

namespace console {
namespace {

HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// A console shows the text whatever its code page: it gets UTF-16.
bool ToConsole() {
    static const bool console = [] {
        DWORD mode;
        return GetConsoleMode(Out(), &mode) != 0;
    }();
    return console;
}

// Into pipes and files the bytes go out as they are, each line end as a
// carriage return and a line feed (text mode).
void Put(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    DWORD put;
    WriteFile(Out(), out.data(), DWORD(out.size()), &put, nullptr);
}

void PutConsole(std::string_view bytes, bool cp866) {
    std::wstring out;
    for (unsigned char c : bytes) {
        if (c == '\n') out += L'\r';
        out += cp866 && c >= 0x80 ? wchar_t(cp866::kHigh[c - 0x80]) : wchar_t(c);
    }
    DWORD put;
    WriteConsoleW(Out(), out.data(), DWORD(out.size()), &put, nullptr);
}

}  // namespace

void Text(std::string_view cp866) {
    if (cp866.empty()) return;
    if (ToConsole())
        PutConsole(cp866, true);
    else
        Put(cp866);
}

void Bytes(std::string_view raw) {
    if (raw.empty()) return;
    // What the user typed is the program's narrow form of UTF-16.
    std::wstring w;
    if (!wide::Widen(raw, w)) w.assign(raw.size(), L'?');
    DWORD put;
    if (ToConsole()) {
        WriteConsoleW(Out(), w.data(), DWORD(w.size()), &put, nullptr);
        return;
    }
    // Into pipes and files it goes in the ANSI code page, as it always has;
    // what that page lacks becomes "?", never a look-alike.
    const UINT page = GetACP();
    if (page == CP_UTF8) {
        Put(raw);
        return;
    }
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(page, flags, w.data(), int(w.size()), nullptr, 0, "?", nullptr);
    std::string ansi(std::size_t(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(page, flags, w.data(), int(w.size()), ansi.data(), n, "?", nullptr);
    Put(ansi);
}

void Flush() {}

}  // namespace console
