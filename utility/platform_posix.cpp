// Files and console on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.hpp"
#include "kernel.hpp"
#include "cp866.hpp"
#include "blocked_io.hpp"
#include "platform.hpp"
#include "write_behind.hpp"

namespace platform {
namespace {

void Wipe(void* p, std::size_t n) { explicit_bzero(p, n); }

struct Posix {
    using Handle = int;
    static void Wipe(void* p, std::size_t n) { platform::Wipe(p, n); }
    static void ClearRegisters() { blockcore::ClearVectorRegisters(); }
    static std::int64_t ReadSome(int fd, char* into, std::size_t n) {
        ssize_t r;
        while ((r = read(fd, into, n)) < 0 && errno == EINTR) {}
        return r;
    }
    static std::int64_t WriteSome(int fd, const char* from, std::size_t n) {
        ssize_t w;
        while ((w = write(fd, from, n)) < 0 && errno == EINTR) {}
        return w;
    }
    static bool SeekStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }
};

}  // namespace

struct OpenFile : BlockedFile<Posix, WriteInBackground<Posix>> {
    using BlockedFile::BlockedFile;
};

namespace {

FilePool<OpenFile> files;

int Fd(File f) { return f->handle; }

// The open file of descriptor fd, or kNoFile (and fd closed).
File Wrap(int fd, bool blocked) {
    if (fd < 0) return kNoFile;
    File f = files.Make(fd, blocked);
    if (!f) close(fd);
    return f;
}

// The directory part of a path, for syncing and permission checks; a name
// too long for the system (which no call would take) gives "".
struct Directory {
    char path[PATH_MAX];
    explicit Directory(const char* name) {
        const char* slash = std::strrchr(name, '/');
        const std::size_t n = !slash ? 0 : slash == name ? 1 : std::size_t(slash - name);
        if (!slash)
            std::strcpy(path, ".");
        else if (n < sizeof path)
            std::memcpy(path, name, n), path[n] = '\0';
        else
            path[0] = '\0';
    }
};

bool SyncDirectory(const char* dir) {
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

bool ReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether name, itself and not what a link there leads to, is the open
// file fd.
bool Names(int fd, const char* name) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(name, &named) == 0 && Same(held, named);
}

// Gives fd the permission bits and the group of st.  Where the group cannot
// be given (the user is not in it), the group's bits are dropped rather
// than handed to the file's own group.
bool GiveMode(int fd, const struct stat& st) {
    mode_t mode = st.st_mode & 0777;
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if (now.st_gid != st.st_gid && fchown(fd, uid_t(-1), st.st_gid) != 0) mode &= ~mode_t(S_IRWXG);
    return fchmod(fd, mode) == 0;
}

void Blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

void* Allocate(std::size_t bytes) { return std::malloc(bytes); }

File OpenRead(const char* name, bool readAhead, bool) {
    // Non-blocking, so that a pipe without a writer cannot hold the run.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return kNoFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kNoFile;
    }
    Blocking(fd);
    return Wrap(fd, readAhead);
}

bool Length(File f, std::int64_t& length) {
    struct stat st;
    if (fstat(Fd(f), &st) != 0) return false;
    length = st.st_size;
    return true;
}

std::int64_t Read(File f, void* into, std::size_t n) { return f->Read(into, n); }

std::int64_t Write(File f, const void* from, std::size_t n) { return f->Write(from, n); }

bool Finish(File f) { return f->Finish(); }

bool Flush(File f, const char* name) {
    if (!Finish(f)) return false;
    struct stat st;
    if (fstat(Fd(f), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;  // a device or pipe keeps nothing
    return fsync(Fd(f)) == 0 && SyncDirectory(Directory(name).path);
}

void Close(File f) {
    f->Finish();
    close(Fd(f));
    files.Free(f);
}

bool SameFile(File f, const char* name) {
    struct stat a, b;
    return fstat(Fd(f), &a) == 0 && stat(name, &b) == 0 && Same(a, b);
}

bool SoleName(File f, const char* name) {
    struct stat named;
    return Names(Fd(f), name) && lstat(name, &named) == 0 && S_ISREG(named.st_mode) && named.st_nlink == 1;
}

bool KeepMode(File from, File to, const char*) {
    struct stat st;
    return fstat(Fd(from), &st) == 0 && GiveMode(Fd(to), st);
}

File CreateResult(const char* name, bool diskOnly) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    if (!diskOnly) return Wrap(open(name, kFlags | O_TRUNC, S_IRUSR | S_IWUSR), true);
    // Nothing is emptied until it is known to be a file: a pipe without a
    // reader fails at once rather than wait for one.
    const int fd = open(name, kFlags | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0) return kNoFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return kNoFile;
    }
    Blocking(fd);
    return Wrap(fd, true);
}

File CreateTemporary(const char* name) {
    // A new file is made exclusively; only an existing one is looked at.
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = open(name, kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) fd = open(name, kFlags | O_NONBLOCK);
    if (fd < 0) return kNoFile;
    // An earlier run's file: only a regular file of this user's own with no
    // other name, and only once no run holds it.  No O_TRUNC above: the
    // file may belong to a run still writing it; only after the lock is
    // ours is it made private and emptied.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return kNoFile;
    }
    Blocking(fd);
    return Wrap(fd, true);
}

bool Rewind(File f) { return f->Rewind(); }

bool CanRemove(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0 || ReadOnly(st)) return false;
    return faccessat(AT_FDCWD, Directory(name).path, W_OK | X_OK, AT_EACCESS) == 0;
}

bool Delete(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0 || ReadOnly(st)) return false;
    if (unlink(name) != 0) return false;
    SyncDirectory(Directory(name).path);
    return true;
}

bool Gone(const char* name) {
    struct stat st;
    return lstat(name, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

Replace ReplaceWith(File from, const char* fromName, const char* target) {
    if (!Names(Fd(from), fromName)) return Replace::Failed;
    if (rename(fromName, target) == 0) {
        SyncDirectory(Directory(target).path);
        return Replace::Done;
    }
    switch (errno) {
        case EXDEV:
            return Replace::OtherVolume;
        case EACCES:
        case EPERM:
        case EROFS:
            return Replace::CannotRemoveTarget;
        default:
            return Replace::Failed;
    }
}

void Discard(File f, const char* name) {
    if (Names(Fd(f), name) && unlink(name) == 0) SyncDirectory(Directory(name).path);
}

File CreateBeside(const char* target, char* name) {
    const char* slash = std::strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    const int n = std::snprintf(name, kBesideBytes, "%.*s.%s.XXXXXX", slash ? int(base - target) : 0, target, base);
    if (n < 0 || std::size_t(n) >= kBesideBytes) return kNoFile;
    return Wrap(mkostemp(name, O_CLOEXEC), true);
}

}  // namespace

const Operations& System() {
    static const Operations posix = {Allocate,     Wipe,     OpenRead,        Length, Read,      Write,
                                     Finish,       Flush,    Close,           SameFile, SoleName, KeepMode,
                                     CreateResult, CreateTemporary, Rewind, CanRemove, Delete, Gone,
                                     ReplaceWith,  Discard,  CreateBeside};
    return posix;
}

void StartProcess() {
    // A reader that has gone, or a file past the size limit, fails the
    // write that meets it; the run reports that write as any other.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform

namespace console {
namespace {

// A person at a terminal reads UTF-8; pipes and files get the bytes.
bool ToTerminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

}  // namespace

void Text(std::string_view cp866) {
    if (cp866.empty()) return;
    if (!ToTerminal()) {
        std::fwrite(cp866.data(), 1, cp866.size(), stdout);
        return;
    }
    char utf8[3];
    for (unsigned char c : cp866) std::fwrite(utf8, 1, cp866::ToUtf8(c, utf8), stdout);
}

void Bytes(std::string_view raw) {
    if (!raw.empty()) std::fwrite(raw.data(), 1, raw.size(), stdout);
}

void Flush() { std::fflush(stdout); }

}  // namespace console
