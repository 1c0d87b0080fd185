// What the Windows file tests need of another Windows program, by names
// given in UTF-16:
//
//   file_tool hold NAME        opens NAME for writing, as an editor or a
//                              logger would, says "held", waits for the end
//                              of standard input, then appends "appended"
//                              and closes it
//   file_tool attributes NAME  prints NAME's attributes in hexadecimal
//   file_tool attributes NAME HEX
//                              sets them first
//   file_tool read NAME        opens NAME for reading as another program
//                              would: prints "read" or why it cannot
//   file_tool move FROM TO     renames FROM to TO: prints "moved" or why it
//                              cannot
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"hold") == 0) {
        HANDLE h = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::printf("cannot open: %lu\n", GetLastError());
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {}
        SetFilePointer(h, 0, nullptr, FILE_END);
        DWORD put;
        const bool ok = WriteFile(h, "appended", 8, &put, nullptr) && put == 8;
        CloseHandle(h);
        return ok ? 0 : 1;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"attributes") == 0) {
        if (argc >= 4 && !SetFileAttributesW(argv[2], DWORD(std::wcstoul(argv[3], nullptr, 16)))) {
            std::printf("cannot set: %lu\n", GetLastError());
            return 1;
        }
        const DWORD a = GetFileAttributesW(argv[2]);
        if (a == INVALID_FILE_ATTRIBUTES) {
            std::printf("cannot read: %lu\n", GetLastError());
            return 1;
        }
        std::printf("%lx\n", static_cast<unsigned long>(a));
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"read") == 0) {
        HANDLE h = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::printf("cannot open: %lu\n", GetLastError());
            return 0;
        }
        CloseHandle(h);
        std::printf("read\n");
        return 0;
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"move") == 0) {
        if (!MoveFileExW(argv[2], argv[3], 0)) {
            std::printf("cannot move: %lu\n", GetLastError());
            return 0;
        }
        std::printf("moved\n");
        return 0;
    }
    std::printf("usage: file_tool hold NAME | attributes NAME [HEX] | read NAME | move FROM TO\n");
    return 2;
}
