// Files and console on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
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

// The directories the run holds: the source's, the result's, the current
// one, each opened once; no heap, as for the files.
constexpr int kHeld = 4;
struct Held {
    int fd = -1;
};
Held held[kHeld];
int heldCount = 0;

int Dir(const Place& p) { return reinterpret_cast<Held*>(p.directory)->fd; }

Pause pause = nullptr;
bool Stop(const char* point) { return pause && pause(point); }

// The directory of the run's files is made durable; a file system that
// keeps no directory durable that way says so (EINVAL) and is taken at its
// word.
bool SyncDirectory(int dir) { return fsync(dir) == 0 || errno == EINVAL; }

bool ReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool Is(const struct stat& st, const Source& s) {
    return std::uint64_t(st.st_dev) == s.volume && std::uint64_t(st.st_ino) == s.file;
}

// What the entry at p is itself, not what a link there leads to.
bool Entry(const Place& p, struct stat& st) { return fstatat(Dir(p), p.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0; }

// Whether p, itself and not what a link there leads to, is the open file
// fd.
bool Names(int fd, const Place& p) {
    struct stat heldFile, named;
    return fstat(fd, &heldFile) == 0 && Entry(p, named) && Same(heldFile, named);
}

bool NamesSource(const Place& p, const Source& s) {
    struct stat named;
    return Entry(p, named) && Is(named, s);
}

// Gives fd the permission bits and the group of the source.  Where the
// group cannot be given (the user is not in it), the group's bits are
// dropped rather than handed to the file's own group.
bool GiveMode(int fd, const Source& s) {
    mode_t mode = s.mode & 0777;
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if (now.st_gid != gid_t(s.group) && fchown(fd, uid_t(-1), gid_t(s.group)) != 0) mode &= ~mode_t(S_IRWXG);
    return fchmod(fd, mode) == 0;
}

void Blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// A name of its own for a file made in a directory: a different one on
// every call, and from run to run.
void Unique(char* into, std::size_t room, const char* prefix) {
    static std::uint64_t state = 0;
    if (!state) {
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        state = std::uint64_t(t.tv_nsec) ^ std::uint64_t(t.tv_sec) << 20 ^ std::uint64_t(getpid()) << 40;
    }
    state = state * 6364136223846793005u + 1442695040888963407u;
    std::snprintf(into, room, "%s%08llx", prefix, static_cast<unsigned long long>(state >> 32));
}

void* Allocate(std::size_t bytes) { return std::malloc(bytes); }

void Close(File f);

// An open regular file of descriptor fd, or kNoFile and fd closed.
File Regular(int fd, bool readAhead, struct stat& st) {
    if (fd < 0) return kNoFile;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kNoFile;
    }
    Blocking(fd);
    return Wrap(fd, readAhead);
}

// Non-blocking opens, so that a pipe without a writer cannot hold the run.
constexpr int kReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

File OpenRead(const char* name, bool readAhead) {
    struct stat st;
    return Regular(open(name, kReading), readAhead, st);
}

bool Hold(const char* name, Place& place) {
    if (heldCount == kHeld) return false;
    const char* slash = std::strrchr(name, '/');
    char path[PATH_MAX];
    if (!slash) {
        std::strcpy(path, ".");
    } else {
        const std::size_t n = slash == name ? 1 : std::size_t(slash - name);
        if (n >= sizeof path) return false;
        std::memcpy(path, name, n);
        path[n] = '\0';
    }
    // Read access for fsync; a directory the user may only pass through is
    // still held, and its entries then cannot be made durable.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    held[heldCount].fd = fd;
    place.directory = reinterpret_cast<HeldDirectory*>(&held[heldCount++]);
    place.name = name;
    place.leaf = slash ? slash + 1 : name;
    return true;
}

File OpenSource(const Place& place, bool alone, Source& source) {
    struct stat st;
    // To be replaced or deleted, the file itself: never through a link.
    const File f = Regular(openat(Dir(place), place.leaf, kReading | (alone ? O_NOFOLLOW : 0)), true, st);
    if (f == kNoFile) return kNoFile;
    if (alone && st.st_nlink != 1) {
        Close(f);
        return kNoFile;
    }
    source.volume = std::uint64_t(st.st_dev);
    source.file = std::uint64_t(st.st_ino);
    source.mode = std::uint32_t(st.st_mode);
    source.group = std::uint32_t(st.st_gid);
    return f;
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

bool Flush(File f, const Place& place) {
    if (!Finish(f)) return false;
    struct stat st;
    if (fstat(Fd(f), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;  // a device or pipe keeps nothing
    return fsync(Fd(f)) == 0 && SyncDirectory(Dir(place));
}

void Close(File f) {
    f->Finish();
    close(Fd(f));
    files.Free(f);
}

bool IsSource(const Source& source, const Place& place) {
    struct stat st;
    return fstatat(Dir(place), place.leaf, &st, 0) == 0 && Is(st, source);
}

// A second name given to the file while it lay under the temporary name (a
// hard link another user made there, where protected_hardlinks is off)
// would read it as soon as it has the source's mode: such a file stays the
// owner's alone.
bool KeepMode(const Source& source, File to) {
    struct stat st;
    if (fstat(Fd(to), &st) != 0 || st.st_nlink != 1) return false;
    return GiveMode(Fd(to), source) && fsync(Fd(to)) == 0;
}

File CreateResult(const Place& place, bool diskOnly, const Source& source) {
    struct stat dir;
    if (fstat(Dir(place), &dir) != 0) return kNoFile;
    const uid_t me = geteuid();
    // Nothing is emptied until it is known to be a file: where the result
    // must be one, a pipe without a reader fails at once rather than wait
    // for one.
    const bool sticky = (dir.st_mode & S_ISVTX) != 0;
    int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (diskOnly ? O_NONBLOCK : 0);
    bool entryItself = false;
    if (sticky) {
        // Only the user's own link is followed: no one else can take it
        // away from a sticky directory, and where it leads is the user's
        // choice.  Someone else's pipe is not opened at all; the user's
        // own waits for its reader, as anywhere.
        struct stat entry;
        const bool exists = Entry(place, entry);
        entryItself = !exists || !S_ISLNK(entry.st_mode);
        if (exists && entry.st_uid != me && (S_ISLNK(entry.st_mode) || S_ISFIFO(entry.st_mode))) return kNoFile;
        if (entryItself) flags |= O_NOFOLLOW;
    }
    Stop("result");
    const int fd = openat(Dir(place), place.leaf, flags, S_IRUSR | S_IWUSR);
    if (fd < 0) return kNoFile;
    struct stat st;
    // A link or a second name put at the name since IsSource looked would
    // have the run empty the source itself.
    bool ok = fstat(fd, &st) == 0 && (!diskOnly || S_ISREG(st.st_mode)) && !Is(st, source);
    // What someone else left in a sticky directory for the run to write to.
    if (ok && entryItself && st.st_uid != me &&
        (S_ISFIFO(st.st_mode) || (S_ISREG(st.st_mode) && st.st_uid != dir.st_uid)))
        ok = false;
    if (!ok || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
        close(fd);
        return kNoFile;
    }
    Blocking(fd);
    return Wrap(fd, true);
}

File CreateTemporary(const Place& place) {
    constexpr int kNew = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int dir = Dir(place);
    int fd = openat(dir, place.leaf, kNew, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
        // An earlier run's file: only a regular file of this user's own
        // with no other name, and only once no run holds it.  It is removed
        // rather than emptied: a descriptor someone opened while it was
        // readable would read everything written to it next.
        const int old = openat(dir, place.leaf, kReading | O_NOFOLLOW);
        if (old < 0) return kNoFile;
        struct stat st;
        if (fstat(old, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
            flock(old, LOCK_EX | LOCK_NB) == 0 && Names(old, place) && unlinkat(dir, place.leaf, 0) == 0)
            fd = openat(dir, place.leaf, kNew, S_IRUSR | S_IWUSR);
        close(old);
    }
    if (fd < 0) return kNoFile;
    // The owner's alone whatever the umask, until it has its final name.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return kNoFile;
    }
    return Wrap(fd, true);
}

bool Rewind(File f) { return f->Rewind(); }

bool CanRemove(const Place& place) {
    struct stat st;
    if (!Entry(place, st) || ReadOnly(st)) return false;
    return faccessat(Dir(place), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// A name changes between the check and the removal only by someone who may
// write the directory, and so could remove what they put there themselves.
Removal Delete(const Place& place, const Source& source) {
    struct stat st;
    if (!Entry(place, st) || !Is(st, source)) return Removal::Changed;
    if (ReadOnly(st)) return Removal::Failed;
    Stop("delete");
    if (unlinkat(Dir(place), place.leaf, 0) != 0) return Removal::Failed;
    return SyncDirectory(Dir(place)) ? Removal::Done : Removal::Failed;
}

bool Gone(const Source& source, const Place& place) {
    struct stat st;
    if (Entry(place, st)) return !Is(st, source);
    return errno == ENOENT || errno == ENOTDIR;
}

Replace Outcome(int e) {
    switch (e) {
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

// A file system without the flag says so; the plain call is the way left.
bool NoSuchFlag(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

// Whether two held directories are one.
bool SameDirectory(int a, int b) {
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && Same(x, y);
}

// Gives the open file fd a second name, at into in dir: through the
// descriptor itself, never a name, so that only this file can get it.
int LinkHeld(int fd, int dir, const char* into) {
    if (linkat(fd, "", dir, into, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST || errno == EXDEV) return -1;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, dir, into, AT_SYMLINK_FOLLOW);
}

// The temporary file goes in two steps.  First it gets a second name of
// its own in the target's directory, made through its descriptor: in the
// current directory someone else may be able to put a file of theirs at
// the temporary name, and that file would then take the source's place;
// nothing at any name is ever moved but the run's own file.  Then the
// staged name and the source change names in one step, and both names are
// checked; on a mismatch the change is undone.  Where the file system
// cannot exchange names, the source is checked right before the rename,
// and the name after it.  The temporary name goes last, so that the file
// has the source's name alone.
Replace ReplaceWith(File from, const Place& fromPlace, const Place& target, const Source& source) {
    const int fd = Fd(from);
    if (!Names(fd, fromPlace)) return Replace::Failed;
    const int fromDir = Dir(fromPlace), dir = Dir(target);
    static char stage[32];
    const char* staged = fromPlace.leaf;
    const bool moved = !SameDirectory(fromDir, dir);
    // Only the run's own second name goes: a name that no longer names the
    // file is someone else's now, and stays.
    auto unstage = [&] {
        if (moved && Names(fd, {target.directory, target.name, staged})) unlinkat(dir, staged, 0);
    };
    if (moved) {
        Stop("stage");
        int r;
        do Unique(stage, sizeof stage, ".filecipher.");
        while ((r = LinkHeld(fd, dir, stage)) != 0 && errno == EEXIST);
        if (r != 0) return Outcome(errno);
        staged = stage;
        // The temporary name moved away meanwhile would be a second name
        // of the result in someone else's hands.
        if (!Names(fd, {target.directory, target.name, staged}) || !Names(fd, fromPlace)) {
            unstage();
            return Replace::Failed;
        }
    }
    // The run's file leaves the temporary name once it has the source's.
    auto done = [&] {
        bool ok = true;
        if (moved) {
            ok = Names(fd, fromPlace) && unlinkat(fromDir, fromPlace.leaf, 0) == 0;
            ok = SyncDirectory(fromDir) && ok;
        }
        return SyncDirectory(dir) && ok ? Replace::Done : Replace::Failed;
    };
    const Place stagedPlace{target.directory, target.name, staged};
    const bool exchange = !Stop("exchange");
    if (!exchange) errno = EINVAL;
    if (exchange && renameat2(dir, staged, dir, target.leaf, RENAME_EXCHANGE) == 0) {
        const bool sourceOut = NamesSource(stagedPlace, source);
        if (!Names(fd, target) || !sourceOut) {
            renameat2(dir, staged, dir, target.leaf, RENAME_EXCHANGE);
            unstage();
            return sourceOut ? Replace::Failed : Replace::Changed;
        }
        if (unlinkat(dir, staged, 0) != 0) return Replace::Failed;
        return done();
    }
    const int e = errno;
    if (!NoSuchFlag(e) && e != ENOENT) {
        unstage();
        return Outcome(e);
    }
    if (!NamesSource(target, source)) {
        unstage();
        return Replace::Changed;
    }
    if (renameat(dir, staged, dir, target.leaf) != 0) {
        const int why = errno;
        unstage();
        return Outcome(why);
    }
    // Someone who may write the directory could have put a file of theirs
    // at the staged name: never a success with their file in the source's
    // place.
    if (!Names(fd, target)) return Replace::Failed;
    return done();
}

bool SafeToReplace(const Place& target) {
    const int dir = Dir(target);
    struct stat st;
    if (fstat(dir, &st) != 0) return false;
    // Root may write anywhere, and could change the source anyway.
    const bool others =
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != geteuid() && (st.st_mode & S_IWUSR) != 0);
    if (!others || (st.st_mode & S_ISVTX) != 0) return true;
    char names[2][32];
    int fds[2] = {-1, -1};
    for (int k = 0; k < 2; ++k)
        for (int attempt = 0; attempt < 100 && fds[k] < 0; ++attempt) {
            Unique(names[k], sizeof names[k], ".filecipher.");
            fds[k] = openat(dir, names[k], O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
            if (fds[k] < 0 && errno != EEXIST) break;
        }
    const bool exchanges = fds[0] >= 0 && fds[1] >= 0 && !Stop("probe") &&
                           renameat2(dir, names[0], dir, names[1], RENAME_EXCHANGE) == 0;
    // Only the run's own files go, under whichever name each has now.
    for (int k = 0; k < 2; ++k) {
        if (fds[k] < 0) continue;
        for (const char* name : names)
            if (Names(fds[k], {target.directory, name, name})) {
                unlinkat(dir, name, 0);
                break;
            }
        close(fds[k]);
    }
    return exchanges;
}

void Discard(File f, const Place& place) {
    if (Names(Fd(f), place) && unlinkat(Dir(place), place.leaf, 0) == 0) SyncDirectory(Dir(place));
}

File CreateBeside(const Place& target, Place& beside) {
    static char name[kBesideBytes];
    const std::size_t head = std::size_t(target.leaf - target.name);
    char leaf[NAME_MAX + 32];
    char prefix[NAME_MAX + 1];
    const int n = std::snprintf(prefix, sizeof prefix, ".%s.", target.leaf);
    if (n < 0 || std::size_t(n) + 8 >= sizeof prefix || head + sizeof leaf >= kBesideBytes) return kNoFile;
    for (int attempt = 0; attempt < 100; ++attempt) {
        Unique(leaf, sizeof leaf, prefix);
        const int fd = openat(Dir(target), leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return kNoFile;
        std::memcpy(name, target.name, head);
        std::strcpy(name + head, leaf);
        beside = {target.directory, name, name + head};
        return Wrap(fd, true);
    }
    return kNoFile;
}

}  // namespace

void SetPause(Pause p) { pause = p; }

const Operations& System() {
    static const Operations posix = {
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
        .SafeToReplace = SafeToReplace,
        .Discard = Discard,
        .CreateBeside = CreateBeside,
    };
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
