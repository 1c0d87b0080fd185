// The one place where the program meets the operating system: files and
// heap.  Each platform has its own implementation file, chosen by the
// build; nothing else in the program knows which one it runs on.
//
// The program reaches the operations through Active(), one table: the
// program's build links the system's own (active.cpp), a test build links
// a table of its own that may fail any operation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// An open file, with its read-ahead or write-behind block when it has one.
struct OpenFile;
using File = OpenFile*;
inline constexpr File kNoFile = nullptr;

// OtherVolume: from and target lie on different file systems, where no
// rename can do it; nothing was changed.
enum class Replace { Done, CannotRemoveTarget, OtherVolume, Failed };

struct Operations {
    // One block from the heap, never given back: it lives until the process
    // ends.  Null when there is no memory.  Nothing else in the program and
    // its platform layer takes memory that it cannot do without: a run
    // without memory ends with its message, never with an abort.
    void* (*Allocate)(std::size_t bytes);

    // Zeroes n bytes at p, in a way no compiler leaves out: keys and tables
    // do not linger in memory once the run is done with them.
    void (*Wipe)(void* p, std::size_t n);

    // Opens an existing regular file for reading, bytes as stored.  Anything
    // that is not a regular file (a directory, a pipe, a device) is refused
    // without waiting on it.  With readAhead, small reads are served from a
    // large block read at once, so that a run with a small exchange buffer
    // does not cost a system call per chunk; without it every read goes to
    // the system and no copy of the bytes is kept.  With alone, no other
    // program may write to the file while it is open, and one that already
    // does makes the open fail (Windows; POSIX systems have no such lock).
    File (*OpenRead)(const char* name, bool readAhead, bool alone);

    // Length of an open file, in bytes.
    bool (*Length)(File f, std::int64_t& length);

    // Reads up to n bytes: the count read (0 at the end), or -1 on a failure.
    std::int64_t (*Read)(File f, void* into, std::size_t n);

    // Writes n bytes: the count taken, or -1 on a failure.  Small writes
    // (and, where the platform writes while the run goes on, large ones
    // too) are gathered and written behind in large blocks; a failure of
    // such a block is reported by a later call, or at the latest by Finish.
    std::int64_t (*Write)(File f, const void* from, std::size_t n);

    // Sends out whatever Write still holds and waits until it is written:
    // false when that write, or one behind the run before it, failed.
    bool (*Finish)(File f);

    // Makes what was written to f durable; name is its name, whose directory
    // entry is made durable too.
    bool (*Flush)(File f, const char* name);

    // Closes f: what Write still holds is sent, its failure not reported.
    void (*Close)(File f);

    // Whether name refers to the same file as the open file f (the same path,
    // another path, a hard link or a symbolic link to it).
    bool (*SameFile)(File f, const char* name);

    // Whether name is the open file f itself under its only name: a regular
    // file, not reached through a symbolic link (or another reparse point),
    // and with no second hard link.  Only such a file may be replaced or
    // deleted by the run: through a link, the file holding the data would
    // keep it under its other name.
    bool (*SoleName)(File f, const char* name);

    // Gives the file to, named toName, what says who may read from and how
    // it shows: on POSIX systems from's permission bits and, where the user
    // may set it, its group, so that a result taking from's place is
    // readable by whoever could read from, and by no one else; on Windows
    // from's hidden, system and archive attributes, and no others.
    bool (*KeepMode)(File from, File to, const char* toName);

    // Creates name for writing, or truncates it: an ordinary file that the
    // owner may read and write.  With diskOnly, only a regular file on a
    // disk is taken: a device, a pipe or a socket at the name is refused
    // before anything is written to it (and a pipe without a reader does not
    // hold the run).
    File (*CreateResult)(const char* name, bool diskOnly);

    // Creates the temporary result file name in the current directory, for
    // writing and reading back, and holds it exclusively until it is closed,
    // so that a second run cannot take it while this one writes it, nor
    // before it has taken its final name.  An existing name is taken only as
    // a regular file of the user's own under its only name (never through a
    // link, a directory or a device, and on POSIX systems never another
    // user's file); a file left by an earlier run that no one holds is made
    // private to the user and emptied before anything is written to it.
    File (*CreateTemporary)(const char* name);

    // Makes f, written so far, readable from its start: a held temporary
    // file is read back through its own handle, never by its name again.
    bool (*Rewind)(File f);

    // Whether the file name can be removed: not read-only, in a directory
    // where entries may be removed.
    bool (*CanRemove)(const char* name);

    // Deletes name, durably when it returns; a read-only file is not
    // deleted.
    bool (*Delete)(const char* name);

    // Whether name names nothing any more.
    bool (*Gone)(const char* name);

    // Puts the open file from, whose name is fromName, in the place of
    // target in one step (a rename), so that target holds either its old
    // contents or all of from's at every moment, and the change is durable
    // when it returns.  Right before, fromName must still name from itself:
    // a file someone else put at the name is never renamed (Failed).  On
    // failure from is left as it was and target untouched.
    Replace (*ReplaceWith)(File from, const char* fromName, const char* target);

    // Deletes the open file f, if name still names it.
    void (*Discard)(File f, const char* name);

    // Creates a new file for writing in target's directory, under a name of
    // its own that no other file has (so that two runs never share it): a
    // place where a copy is made ready to take target's place on another
    // file system.  Its name is written to name, which holds kBesideBytes.
    File (*CreateBeside)(const char* target, char* name);
};

// Room for the name of a file made beside another (CreateBeside): the
// longest Windows path, three bytes a character.
inline constexpr std::size_t kBesideBytes = 32768 * 3 + 64;

// Sets up the process before the run: a full pipe or a file-size limit
// must end in an ordinary failed write, never in a signal that kills the
// program without its message.
void StartProcess();

// This system's operations.
const Operations& System();

// The operations the program runs on.
const Operations& Active();

}  // namespace platform
