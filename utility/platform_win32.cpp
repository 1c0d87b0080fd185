// Files and console on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cwchar>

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

// Room for any name Windows takes: 32767 characters behind a "\\?\UNC\".
constexpr DWORD kNameChars = 32768 + 16;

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
    static bool SeekStart(HANDLE h) {
        LARGE_INTEGER start = {};
        return SetFilePointerEx(h, start, nullptr, FILE_BEGIN) != 0;
    }
};

}  // namespace

struct OpenFile : BlockedFile<Win32> {
    using BlockedFile::BlockedFile;
};

namespace {

FilePool<OpenFile> files;

HANDLE H(File f) { return f->handle; }

// The names that one operation hands the system (two at the most), and
// room to make one absolute: kept here, so that no operation needs memory
// it could run out of.
wchar_t nameRoom[3][kNameChars];

// A name as the system takes it: the program's narrow form back in UTF-16,
// exactly as the user typed it, in place `slot` (0 or 1).  A name too long
// for the classic limit goes as an absolute "\\?\" path, which the file
// calls take at any length.  Empty (which no call opens) when the narrow
// form is no name.
const wchar_t* Native(const char* name, int slot = 0) {
    wchar_t* w = nameRoom[slot];
    const std::ptrdiff_t n = wide::WidenInto(std::string_view(name), w, kNameChars);
    if (n <= 0) return L"";
    if (n < MAX_PATH - 12 || std::wcsncmp(w, L"\\\\?\\", 4) == 0) return w;
    wchar_t* full = nameRoom[2];
    const DWORD got = GetFullPathNameW(w, kNameChars - 8, full, nullptr);
    if (got == 0 || got >= kNameChars - 8) return L"";
    // \\server\share goes as \\?\UNC\server\share.
    const bool unc = std::wcsncmp(full, L"\\\\", 2) == 0;
    std::wcscpy(w, unc ? L"\\\\?\\UNC\\" : L"\\\\?\\");
    std::wcscat(w, unc ? full + 2 : full);
    return w;
}

HANDLE OpenName(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(Native(name), access, share, nullptr, disposition, flags, nullptr);
}

// The open file of handle h, or kNoFile (and h closed).
File Wrap(HANDLE h, bool blocked) {
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    File f = files.Make(h, blocked);
    if (!f) CloseHandle(h);
    return f;
}

bool IsRegular(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

bool Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(h, &info) != 0;
}

bool Same(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// What name itself is (with reparse, not what a reparse point there leads
// to); false when nothing can be learnt of it.
bool Named(const char* name, bool reparse, BY_HANDLE_FILE_INFORMATION& info) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (reparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = OpenName(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, flags);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = Identity(h, info);
    CloseHandle(h);
    return ok;
}

// Whether name, itself, is the open file f.
bool Names(File f, const char* name) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return Identity(H(f), a) && Named(name, true, b) && Same(a, b);
}

bool ReadOnly(const char* name) {
    const DWORD a = GetFileAttributesW(Native(name));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Changes through an open handle (SetFileInformationByHandle): a rename or
// a deletion that acts on the file held, whatever its name now names.
// Windows has them from Vista on; the program runs on XP too and imports
// nothing XP lacks, so they are looked up when the program runs, and where
// they are missing the same change goes by name.
enum HandleInfo { kBasicInfo = 0, kRenameInfo = 3, kDispositionInfo = 4 };
using SetInfo = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);

SetInfo HandleCalls() {
    static const SetInfo set = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC found = kernel ? GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
        return reinterpret_cast<SetInfo>(reinterpret_cast<void (*)()>(found));
    }();
    return set;
}

// The system has no such change (an old Windows, a file system without it):
// the same change by name is tried.
bool Unsupported(DWORD e) {
    return e == ERROR_INVALID_PARAMETER || e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED ||
           e == ERROR_CALL_NOT_IMPLEMENTED;
}

// Who may share a file the run writes and will rename or delete: no one
// may read or write it; deleting is shared, for the rename by name that
// the oldest systems need.
constexpr DWORD kHeldAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD kHeldShare = FILE_SHARE_DELETE;

void* Allocate(std::size_t bytes) { return std::malloc(bytes); }

// The directories the run holds, each opened once and without sharing its
// deletion: while the run holds it, no one can rename or remove it, nor a
// directory above it (whose files would move with it).
constexpr int kHeld = 4;
struct Held {
    HANDLE handle = INVALID_HANDLE_VALUE;
};
Held held[kHeld];
int heldCount = 0;

Pause pause = nullptr;
bool Stop(const char* point) { return pause && pause(point); }

bool Fill(HANDLE h, Source& source) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!Identity(h, info)) return false;
    source.volume = info.dwVolumeSerialNumber;
    source.file = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    source.mode = info.dwFileAttributes;
    source.group = 0;
    return true;
}

bool Is(const BY_HANDLE_FILE_INFORMATION& info, const Source& s) {
    return info.dwVolumeSerialNumber == s.volume &&
           (std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) == s.file;
}

// Whether name, itself and not what a reparse point there leads to, is
// the source.
bool NamesSource(const char* name, const Source& s) {
    BY_HANDLE_FILE_INFORMATION info;
    return Named(name, true, info) && Is(info, s);
}

File OpenRead(const char* name, bool readAhead) {
    HANDLE h = OpenName(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsRegular(h) || !Identity(h, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return kNoFile;
    }
    return Wrap(h, readAhead);
}

// The directory part of a name as Windows reads it: up to the last "\",
// "/" or drive colon; "C:" alone is the drive's current directory.
bool Hold(const char* name, Place& place) {
    if (heldCount == kHeld) return false;
    const char* leaf = name + std::strlen(name);
    while (leaf != name && !std::strchr("\\/:", leaf[-1])) --leaf;
    static char path[kNameChars * 3];
    std::size_t n = std::size_t(leaf - name);
    if (n >= sizeof path - 2) return false;
    std::memcpy(path, name, n);
    if (n == 0 || path[n - 1] == ':') path[n++] = '.';
    path[n] = '\0';
    HANDLE h = CreateFileW(Native(path), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    held[heldCount].handle = h;
    place.directory = reinterpret_cast<HeldDirectory*>(&held[heldCount++]);
    place.name = name;
    place.leaf = leaf;
    return true;
}

File OpenSource(const Place& place, bool alone, Source& source) {
    const DWORD share = alone ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = OpenName(place.name, GENERIC_READ, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    BY_HANDLE_FILE_INFORMATION info, named;
    bool ok = IsRegular(h) && Identity(h, info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Fill(h, source);
    // To be replaced or deleted, the file itself under its only name.
    if (ok && alone)
        ok = Named(place.name, true, named) && Same(info, named) &&
             !(named.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
             named.nNumberOfLinks == 1;
    if (!ok) {
        CloseHandle(h);
        return kNoFile;
    }
    return Wrap(h, true);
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

bool Flush(File f, const Place&) {
    if (!Finish(f)) return false;
    if (!IsRegular(H(f))) return true;
    return FlushFileBuffers(H(f)) != 0;
}

void Close(File f) {
    f->Finish();
    CloseHandle(H(f));
    files.Free(f);
}

bool IsSource(const Source& source, const Place& place) {
    BY_HANDLE_FILE_INFORMATION info;
    return Named(place.name, false, info) && Is(info, source);
}

// The name the last replace put a file at: where the oldest systems, which
// change attributes only by name, find it.
const char* placedAt = nullptr;

// Who may read a file is its security descriptor, which only ADVAPI32 can
// copy; the program imports KERNEL32 alone, so the result has what its
// folder gives it.  How it shows is its attributes: the source's hidden,
// system and archive ones go with its data, and nothing else.
bool KeepMode(const Source& source, File to) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const DWORD attributes = (source.mode & kKept) ? source.mode & kKept : FILE_ATTRIBUTE_NORMAL;
    bool ok = false;
    if (const SetInfo set = HandleCalls()) {
        struct {
            LARGE_INTEGER creation, access, write, change;  // 0: unchanged
            DWORD attributes;
        } basic = {};
        basic.attributes = attributes;
        ok = set(H(to), kBasicInfo, &basic, sizeof basic) != 0;
        if (!ok && !Unsupported(GetLastError())) return false;
    }
    if (!ok) ok = placedAt && SetFileAttributesW(Native(placedAt), attributes) != 0;
    return ok && FlushFileBuffers(H(to)) != 0;
}

File CreateResult(const Place& place, bool diskOnly, const Source& source) {
    // A device (NUL, CON, a serial port, also as "nul.txt") or a pipe is
    // refused before anything is written to it where the result must lie on
    // a disk; a file is emptied only once it is known to be one, and not
    // the source reached through a link put at the name after the check.
    Stop("result");
    HANDLE h = OpenName(place.name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    const bool regular = IsRegular(h);
    BY_HANDLE_FILE_INFORMATION info;
    if ((diskOnly && !regular) || (regular && (!Identity(h, info) || Is(info, source) || !SetEndOfFile(h)))) {
        CloseHandle(h);
        return kNoFile;
    }
    return Wrap(h, true);
}

// Marks the file held by h to go when its last handle closes: the file
// itself, whatever name it has by then.
bool DeleteHeld(HANDLE h) {
    const SetInfo set = HandleCalls();
    BOOLEAN gone = TRUE;
    return set && set(h, kDispositionInfo, &gone, sizeof gone) != 0;
}

File CreateTemporary(const Place& place) {
    // Held without sharing reads or writes: while this run holds it, no
    // other program can open it to read or write.  Always a new file: an
    // earlier run's is deleted first (only a regular file under its only
    // name that no one holds open; a reparse point is opened as itself and
    // refused, never followed), so that a handle someone opened on it
    // before sees nothing of this run, and the new file gets the
    // permissions its folder gives, not the old one's.
    constexpr DWORD kNew = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = OpenName(place.name, kHeldAccess, kHeldShare, CREATE_NEW, kNew);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        HANDLE old = OpenName(place.name, DELETE | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING, kNew);
        if (old == INVALID_HANDLE_VALUE) return kNoFile;
        BY_HANDLE_FILE_INFORMATION info;
        const bool stale = IsRegular(old) && Identity(old, info) &&
                           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                           info.nNumberOfLinks == 1 && DeleteHeld(old);
        CloseHandle(old);
        if (stale) h = OpenName(place.name, kHeldAccess, kHeldShare, CREATE_NEW, kNew);
    }
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    return Wrap(h, true);
}

bool Rewind(File f) { return f->Rewind(); }

bool CanRemove(const Place& place) {
    return GetFileAttributesW(Native(place.name)) != INVALID_FILE_ATTRIBUTES && !ReadOnly(place.name);
}

// The source is opened for deletion and checked through that handle, which
// is the one deleted: no other file can take the name in between.  Without
// the handle call (the oldest systems) the check and the deletion by name
// are two steps.
Removal Delete(const Place& place, const Source& source) {
    HANDLE h = OpenName(place.name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return NamesSource(place.name, source) ? Removal::Failed : Removal::Changed;
    BY_HANDLE_FILE_INFORMATION info;
    if (!Identity(h, info) || !Is(info, source)) {
        CloseHandle(h);
        return Removal::Changed;
    }
    Stop("unlink");
    if (HandleCalls()) {
        const bool ok = DeleteHeld(h);
        CloseHandle(h);
        return ok ? Removal::Done : Removal::Failed;
    }
    CloseHandle(h);
    return DeleteFileW(Native(place.name)) ? Removal::Done : Removal::Failed;
}

bool Gone(const Source& source, const Place& place) {
    if (GetFileAttributesW(Native(place.name)) != INVALID_FILE_ATTRIBUTES) return !NamesSource(place.name, source);
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

Replace Outcome(DWORD e) {
    if (e == ERROR_NOT_SAME_DEVICE) return Replace::OtherVolume;
    if (e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT || e == ERROR_SHARING_VIOLATION)
        return Replace::CannotRemoveTarget;
    return Replace::Failed;
}

// Renames the file held by f onto target, through its handle.  False with
// the last error set when it could not.
bool RenameHeld(SetInfo set, File f, const char* target) {
    // The target as the system's own form of an absolute path ("\??\C:\..."),
    // which every version of the call takes.
    const wchar_t* typed = Native(target, 1);
    wchar_t* full = nameRoom[2];
    const DWORD got = GetFullPathNameW(typed, kNameChars - 16, full, nullptr);
    if (got == 0 || got >= kNameChars - 16) return false;
    const wchar_t* path = full;
    const wchar_t* prefix = L"\\??\\";
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0) {
        path = full + 4;
    } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
        path = full + 2;
        prefix = L"\\??\\UNC\\";
    }
    struct Rename {
        union {
            BOOLEAN replace;
            DWORD flags;
        };
        HANDLE root;
        DWORD bytes;
        WCHAR name[kNameChars + 16];
    };
    static Rename info;
    info.flags = 0;
    info.replace = TRUE;
    info.root = nullptr;
    std::wcscpy(info.name, prefix);
    std::wcscat(info.name, path);
    info.bytes = DWORD(std::wcslen(info.name) * sizeof(WCHAR));
    return set(H(f), kRenameInfo, &info, DWORD(offsetof(Rename, name) + info.bytes + sizeof(WCHAR))) != 0;
}

// Windows has no exchange of two names: the source is checked right
// before the rename, which goes through the held file's own handle, so
// that only this run's file can take the name.
Replace ReplaceWith(File from, const Place& fromPlace, const Place& target, const Source& source) {
    if (!Names(from, fromPlace.name)) return Replace::Failed;
    if (!NamesSource(target.name, source)) return Replace::Changed;
    Stop("exchange");
    placedAt = target.name;
    if (const SetInfo set = HandleCalls()) {
        if (RenameHeld(set, from, target.name)) {
            FlushFileBuffers(H(from));
            return Replace::Done;
        }
        const DWORD e = GetLastError();
        if (!Unsupported(e)) return Outcome(e);
    }
    constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(Native(fromPlace.name), Native(target.name, 1), kReplace)) return Replace::Done;
    return Outcome(GetLastError());
}

void Discard(File f, const Place& place) {
    if (!Names(f, place.name)) return;
    if (const SetInfo set = HandleCalls()) {
        BOOLEAN gone = TRUE;  // the file goes when its last handle closes
        if (set(H(f), kDispositionInfo, &gone, sizeof gone)) return;
    }
    DeleteFileW(Native(place.name));
}

File CreateBeside(const Place& target, Place& beside) {
    static char name[kBesideBytes];
    const std::size_t head = std::size_t(target.leaf - target.name);
    // CREATE_NEW under a name of its own: two runs at once never share it.
    const DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        const int n = std::snprintf(name, kBesideBytes, "%.*s.%s.%08lx", int(head), target.name, target.leaf,
                                    static_cast<unsigned long>(seed + attempt * 0x9E3779B9u));
        if (n < 0 || std::size_t(n) >= kBesideBytes) return kNoFile;
        HANDLE h = OpenName(name, kHeldAccess, kHeldShare, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (h != INVALID_HANDLE_VALUE) {
            beside = {target.directory, name, name + head};
            return Wrap(h, true);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return kNoFile;
}

}  // namespace

void SetPause(Pause p) { pause = p; }

const Operations& System() {
    static const Operations win32 = {
        .Allocate = Allocate,
        .Wipe = Wipe,
        .OpenRead = OpenRead,
        .Hold = Hold,
        .OpenSource = OpenSource,
        .Length = Length,
        .Read = Read,
        .Write = Write,
        .Finish = Finish,
        .Flush = Flush,
        .Close = Close,
        .IsSource = IsSource,
        .KeepMode = KeepMode,
        .CreateResult = CreateResult,
        .CreateTemporary = CreateTemporary,
        .Rewind = Rewind,
        .CanRemove = CanRemove,
        .Delete = Delete,
        .Gone = Gone,
        .ReplaceWith = ReplaceWith,
        .SafeToReplace = [](const Place&) { return true; },
        .Discard = Discard,
        .CreateBeside = CreateBeside,
    };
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
// carriage return and a line feed (text mode).  In pieces through a small
// buffer: writing takes no memory.
void Put(std::string_view bytes) {
    char out[512];
    std::size_t n = 0;
    DWORD put;
    for (char c : bytes) {
        if (n + 2 > sizeof out) WriteFile(Out(), out, DWORD(n), &put, nullptr), n = 0;
        if (c == '\n') out[n++] = '\r';
        out[n++] = c;
    }
    if (n) WriteFile(Out(), out, DWORD(n), &put, nullptr);
}

void PutWide(const wchar_t* w, std::size_t n) {
    DWORD put;
    if (n) WriteConsoleW(Out(), w, DWORD(n), &put, nullptr);
}

void PutConsole(std::string_view bytes) {
    wchar_t out[512];
    std::size_t n = 0;
    for (unsigned char c : bytes) {
        if (n + 2 > sizeof out / sizeof *out) PutWide(out, n), n = 0;
        if (c == '\n') out[n++] = L'\r';
        out[n++] = c >= 0x80 ? wchar_t(cp866::kHigh[c - 0x80]) : wchar_t(c);
    }
    PutWide(out, n);
}

// A name the user typed, in UTF-16 and in the ANSI code page: kept here,
// like the names of the file calls.
wchar_t typedWide[kNameChars];
char typedAnsi[kNameChars * 3];

}  // namespace

void Text(std::string_view cp866) {
    if (cp866.empty()) return;
    if (ToConsole())
        PutConsole(cp866);
    else
        Put(cp866);
}

void Bytes(std::string_view raw) {
    if (raw.empty()) return;
    // What the user typed is the program's narrow form of UTF-16.
    const std::ptrdiff_t n = wide::WidenInto(raw, typedWide, kNameChars);
    if (ToConsole()) {
        if (n >= 0)
            PutWide(typedWide, std::size_t(n));
        else
            PutConsole(raw);
        return;
    }
    // Into pipes and files it goes in the ANSI code page, as it always has;
    // what that page lacks becomes "?", never a look-alike.
    const UINT page = GetACP();
    if (page == CP_UTF8 || n < 0) {
        Put(raw);
        return;
    }
    const int got = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, typedWide, int(n), typedAnsi,
                                        int(sizeof typedAnsi), "?", nullptr);
    Put(std::string_view(typedAnsi, std::size_t(got > 0 ? got : 0)));
}

void Flush() {}

}  // namespace console
