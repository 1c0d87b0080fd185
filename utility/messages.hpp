// What the program says: the banner, the numbered messages 2 to 20 and the
// run's own lines.  A message's number is the exit status of the run it
// ends.
#pragma once

#include <string_view>

enum Message : int {
    kUsage = 2,
    kBadSwitch = 3,
    kBadBufferSize = 4,
    kNoSynchro = 5,
    kBadSynchro = 6,
    kBadMac = 7,
    kNoSource = 8,
    kExtraArgument = 9,
    kNoKeyName = 10,
    kBadKeyFile = 11,
    kNoChtName = 12,
    kBadChtFile = 13,
    kBadFunction = 14,
    kSourceError = 15,
    kNotMultipleOf8 = 16,
    kResultError = 17,
    kCannotRename = 18,
    kCannotDelete = 19,
    kNoMemory = 20,
};

// Prints the message with arg in place of its "%s" ("(null)" when arg is
// absent) and returns its number.
int ShowMessage(int number, const char* arg = nullptr);

void ShowBanner();

// The run's own lines.
void ShowBufferLine(unsigned long size);
void ShowOperationLine(bool decrypt, const char* source);
void ShowMacLine(bool compared, bool match, unsigned long value);
