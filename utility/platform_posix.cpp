// Files and console on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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
};

}  // namespace

struct OpenFile : BlockedFile<Posix, WriteInBackground<Posix>> {
    using BlockedFile::BlockedFile;
};

namespace {

int Fd(File f) { return f->handle; }

// The open file of descriptor fd, or kNoFile (and fd closed) without memory
// for it.
File Wrap(int fd, bool blocked) {
    if (fd < 0) return kNoFile;
    File f = new (std::nothrow) OpenFile(fd, blocked);
    if (!f) close(fd);
    return f;
}

// The directory part of a path, for syncing and permission checks.
std::string DirectoryOf(const char* name) {
    std::string path(name);
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const char* name) {
    std::string path(name);
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

bool ReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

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

void* Allocate(std::size_t bytes) { return std::malloc(bytes); }

File OpenRead(const char* name, bool readAhead) {
    // Non-blocking, so that a pipe without a writer cannot hold the run.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return kNoFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kNoFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
    return fsync(Fd(f)) == 0 && SyncDirectory(DirectoryOf(name));
}

void Close(File f) {
    f->Finish();
    close(Fd(f));
    delete f;
}

bool SameFile(File f, const char* name) {
    struct stat a, b;
    return fstat(Fd(f), &a) == 0 && stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SoleName(File f, const char* name) {
    struct stat open, named;
    return fstat(Fd(f), &open) == 0 && lstat(name, &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_nlink == 1 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool KeepMode(File from, File to) {
    struct stat st;
    return fstat(Fd(from), &st) == 0 && GiveMode(Fd(to), st);
}

File CreateResult(const char* name) {
    return Wrap(open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR), true);
}

File CreateTemporary(const char* name) {
    // No O_TRUNC: the file may belong to a run still writing it; only after
    // the lock is ours is it emptied.
    const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
    if (fd < 0) return kNoFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return kNoFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Wrap(fd, true);
}

bool CanRemove(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0 || ReadOnly(st)) return false;
    return faccessat(AT_FDCWD, DirectoryOf(name).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool Delete(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0 || ReadOnly(st)) return false;
    if (unlink(name) != 0) return false;
    SyncDirectory(DirectoryOf(name));
    return true;
}

Replace ReplaceWith(const char* from, const char* target) {
    if (rename(from, target) == 0) {
        SyncDirectory(DirectoryOf(target));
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

File CreateBeside(const char* target, std::string& name) {
    name = DirectoryOf(target) + "/." + BaseOf(target) + ".XXXXXX";
    return Wrap(mkostemp(name.data(), O_CLOEXEC), true);
}

}  // namespace

const Operations& System() {
    static const Operations posix = {Allocate, Wipe,     OpenRead,     Length,          Read,
                                     Write,    Finish,   Flush,        Close,           SameFile,
                                     SoleName, KeepMode, CreateResult, CreateTemporary, CanRemove,
                                     Delete,   ReplaceWith, CreateBeside};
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
