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

// A directory the run holds open from its start, and a name in it.  Every
// operation on a run's file acts on the name relative to the directory
// held, never on the path again: a directory on the way that is renamed,
// or replaced by a link, while the run works changes nothing the run does.
struct HeldDirectory;
struct Place {
    HeldDirectory* directory = nullptr;
    const char* name = nullptr;  // as the user typed it: for messages, and where the system takes only paths
    const char* leaf = nullptr;  // the last part of name, in directory
};

// What the run learnt of its source as it opened it: which file it is
// (device and inode; volume serial and file index on Windows), and how it
// shows (permission bits and group; attributes on Windows).  Whatever later
// takes the source's name, or deletes it, checks that the name still names
// this file.
struct Source {
    std::uint64_t volume = 0, file = 0;
    std::uint32_t mode = 0, group = 0;
};

// Changed: the name no longer names the source (a new version saved in its
// place, or another run's result); nothing was changed.  OtherVolume: from
// and target lie on different file systems, where no rename can do it;
// nothing was changed.
enum class Replace { Done, CannotRemoveTarget, OtherVolume, Changed, Failed };

// Changed: the name no longer names the source; nothing was deleted.
enum class Removal { Done, Changed, Failed };

struct Operations {
    // One block from the heap, never given back: it lives until the process
    // ends.  Null when there is no memory.  Nothing else in the program and
    // its platform layer takes memory that it cannot do without: a run
    // without memory ends with its message, never with an abort.
    void* (*Allocate)(std::size_t bytes);

    // Zeroes n bytes at p, in a way no compiler leaves out: keys and tables
    // do not linger in memory once the run is done with them.
    void (*Wipe)(void* p, std::size_t n);

    // Opens an existing regular file for reading, bytes as stored: a key or
    // a table file.  Anything that is not a regular file (a directory, a
    // pipe, a device) is refused without waiting on it.  With readAhead,
    // small reads are served from a large block read at once; without it
    // every read goes to the system and no copy of the bytes is kept.
    File (*OpenRead)(const char* name, bool readAhead);

    // Opens the directory that holds name and keeps it until the process
    // ends (on Windows without sharing its deletion, so that it cannot be
    // renamed or removed meanwhile); place names name within it.
    bool (*Hold)(const char* name, Place& place);

    // Opens the run's source at place for reading, as OpenRead, with read
    // ahead, and tells what it is.  With alone, the source is to be
    // replaced or deleted through its name: only a regular file that is
    // itself at the name (not reached through a symbolic link or another
    // reparse point) with no second hard link is taken, since through a
    // link the data would stay under the other name; and on Windows no
    // other program may write to it while it is open, and one that already
    // does makes the open fail (POSIX systems have no such lock).
    File (*OpenSource)(const Place& place, bool alone, Source& source);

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

    // Makes what was written to f durable, and the entry of place (f's own
    // name) in its held directory too.
    bool (*Flush)(File f, const Place& place);

    // Closes f: what Write still holds is sent, its failure not reported.
    void (*Close)(File f);

    // Whether place names the source (the same path, another path, a hard
    // link or a symbolic link to it): a result there would overwrite it.
    bool (*IsSource)(const Source& source, const Place& place);

    // Gives to, which has just taken the source's name, what says who may
    // read it and how it shows: on POSIX systems the source's permission
    // bits and, where the user may set it, its group; on Windows its
    // hidden, system and archive attributes and no others.  Until then the
    // file is the owner's alone, so no one can open it while it holds data
    // under a name that is not yet its own.  Durable when it returns.  A
    // file that has another name beside the source's (a link someone made
    // to it while it lay under its first name) is left the owner's alone,
    // and the call fails.
    bool (*KeepMode)(const Source& source, File to);

    // Creates the file at place for writing, or empties it: an ordinary
    // file that the owner may read and write.  With diskOnly, only a
    // regular file on a disk is taken: a device, a pipe or a socket at the
    // name is refused before anything is written to it (and a pipe without
    // a reader does not hold the run).  In a directory where everyone may
    // create files but only an entry's owner remove it (sticky), a file, a
    // pipe or a symbolic link put there by someone else is refused, never
    // opened for writing or followed, as the kernel's protected_regular,
    // protected_fifos and protected_symlinks rules would: that someone may
    // hold it open and read what is written.  Whatever the name leads to
    // by the time it is opened (a link put there after the check), the
    // source itself is never opened there: it is refused before anything
    // is emptied.
    File (*CreateResult)(const Place& place, bool diskOnly, const Source& source);

    // Creates the temporary result file at place, for writing and reading
    // back, new and the owner's alone, and holds it exclusively until it is
    // closed, so that a second run cannot take it while this one writes it,
    // nor before it has taken its final name.  An existing file at the name
    // is removed first only when it is a regular file of the user's own
    // under its only name that no run holds (never a link, a directory or a
    // device, and on POSIX systems never another user's file): whoever
    // opened that one before sees nothing of this run.
    File (*CreateTemporary)(const Place& place);

    // Makes f, written so far, readable from its start: a held temporary
    // file is read back through its own handle, never by its name again.
    bool (*Rewind)(File f);

    // Whether the entry at place can be removed: not read-only, in a
    // directory where entries may be removed.
    bool (*CanRemove)(const Place& place);

    // Deletes the source at place, durably when it returns, if the name
    // still names it (Changed if not); a read-only file is not deleted.
    Removal (*Delete)(const Place& place, const Source& source);

    // Whether the source is no longer at place.
    bool (*Gone)(const Source& source, const Place& place);

    // Puts the open file from, whose name is fromPlace, in the place of the
    // source at target in one step, so that target holds either the source
    // or all of from's at every moment, and the change is durable when it
    // returns.  Only from itself takes target's name, and only the source
    // is put out of the way: a file someone else put at fromPlace is never
    // renamed (Failed), and a target that no longer names the source is
    // left as it is (Changed).  On failure from is left as it was and
    // target untouched.
    Replace (*ReplaceWith)(File from, const Place& fromPlace, const Place& target, const Source& source);

    // Whether a file can take the source's name at target with no one else
    // able to put a file of theirs there in between: always where no one
    // else may write target's directory, or it is sticky; otherwise only
    // where its file system changes two names in one step (tried on two
    // new files of the run's own, removed again).  Windows, which has no
    // such step and cannot tell through KERNEL32 who may write a
    // directory, says yes.
    bool (*SafeToReplace)(const Place& target);

    // Deletes the open file f, if place still names it.
    void (*Discard)(File f, const Place& place);

    // Creates a new file for writing and reading back in target's
    // directory, the owner's alone, under a name of its own that no other
    // file has (so that two runs never share it): a place where a copy is
    // made ready to take target's place on another file system.  beside is
    // set to its place; its name lives as long as the process.
    File (*CreateBeside)(const Place& target, Place& beside);
};

// A test build may stop the run at named points inside an operation:
// between a check and the change it guards, where a test acts as another
// user would.  It returns true where the step that follows is to go as on
// a system without the call it makes ("exchange": a file system that
// cannot exchange two names).  The system's own build never stops.
using Pause = bool (*)(const char* point);
void SetPause(Pause pause);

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
