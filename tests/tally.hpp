// The count of checks for the test programs that run outside GoogleTest
// (under Wine, under memcheck): each failure is a line "FAIL what", and the
// summary "N passed, N failed" is the last line a runner reads.
#pragma once

#include <cstdio>
#include <string>

namespace {

int passed = 0, failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// Prints the summary; the exit status.
int Summary() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

}  // namespace
