// blockcore.dll as a Windows client loads it: by name and by ordinal, its
// entry point, and the published vectors through the loaded library.  The
// library's path and the vectors' folder come as the user gives them, in
// UTF-16, and are opened as such: a build tree whose path the ANSI code
// page cannot hold (Cyrillic on a Western-European Windows) still loads.
// Prints "N passed, N failed" and an end marker: under Wine a crash can
// still exit with 0, so the runner looks for both.
#include <windows.h>

#include "library/client_vectors.hpp"
#include "tally.hpp"
#include "wide.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {


#if defined(__i386__)
// Calls the cdecl function fn with n word arguments while the stack pointer
// stands `offset` bytes past a 16-byte boundary at the call: a 32-bit
// Windows caller only keeps the stack aligned to 4 bytes.
extern "C" void CallMisaligned(FARPROC fn, const std::uint32_t* args, int n, int offset);
asm(R"(
    .text
    .globl _CallMisaligned
_CallMisaligned:
    push %ebp
    mov %esp, %ebp
    push %esi
    push %edi
    mov 12(%ebp), %esi
    mov 16(%ebp), %ecx
    mov 20(%ebp), %edx
    and $-16, %esp
    lea (%edx,%ecx,4), %edi
    neg %edi
    and $15, %edi
    sub %edi, %esp
1:  test %ecx, %ecx
    jz 2f
    dec %ecx
    push (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    lea -8(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebp
    ret
)");
constexpr int kMisalignments[] = {0, 4, 8, 12};

// Where its argument lies: the stack pointer at the call.
extern "C" __attribute__((noinline)) void __cdecl StackAtCall(std::uint32_t* at) {
    *at = std::uint32_t(reinterpret_cast<std::uintptr_t>(&at));
}
#else
// The 64-bit convention keeps the stack aligned to 16 bytes at every call.
constexpr int kMisalignments[] = {0};
#endif

// Bytes past a 16-byte boundary at each call into the library; 0 calls as
// the compiler does.
int misalign = 0;

template <class T>
std::uint32_t Word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return std::uint32_t(reinterpret_cast<std::uintptr_t>(v));
    else
        return std::uint32_t(v);
}

// FARPROC has no argument list; void (*)() converts to any function type.
template <class... A>
void Call(FARPROC fn, A... a) {
#if defined(__i386__)
    if (misalign) {
        const std::uint32_t words[] = {Word(a)...};
        CallMisaligned(fn, words, int(sizeof...(A)), misalign);
        return;
    }
#endif
    reinterpret_cast<void(__cdecl*)(A...)>(reinterpret_cast<void (*)()>(fn))(a...);
}


}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: dll_test DLL [VECTORS]\n");
        return 2;
    }
    if (argc > 2) vectors::SetDir(wide::Narrow(std::wstring_view(argv[2])));
    HMODULE dll = LoadLibraryW(argv[1]);
    Check(dll != nullptr, "LoadLibrary");
    if (!dll) {
        Summary();
        std::printf("END\n");
        return 1;
    }
    const char* names[] = {"gamma", "gammaLD", "gammaLE", "simple", "imito", "ExpCht", "ExpandKey"};
    FARPROC byName[7];
    for (int i = 0; i < 7; ++i) {
        byName[i] = GetProcAddress(dll, names[i]);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        Check(byName[i] != nullptr && byName[i] == byOrdinal, std::string("ordinal ") + std::to_string(i + 1) + " is " + names[i]);
    }
    Check(GetProcAddress(dll, MAKEINTRESOURCEA(8)) == nullptr, "no ordinal 8");
    Check(GetProcAddress(dll, "DllEntry") == nullptr, "the entry point is not exported");

    // The entry point, called directly with each reason.
    auto* base = reinterpret_cast<std::uint8_t*>(dll);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(base + nt->OptionalHeader.AddressOfEntryPoint);
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        Check(entry(dll, reason, nullptr) == 1, "entry point returns 1 for reason " + std::to_string(reason));

    const FARPROC gamma = byName[0], gammaLD = byName[1], gammaLE = byName[2], simple = byName[3], imito = byName[4],
                  expCht = byName[5], expandKey = byName[6];
    const ClientApi api{[=](auto... a) { Call(expCht, a...); },  [=](auto... a) { Call(expandKey, a...); },
                        [=](auto... a) { Call(simple, a...); },  [=](auto... a) { Call(gamma, a...); },
                        [=](auto... a) { Call(gammaLE, a...); }, [=](auto... a) { Call(gammaLD, a...); },
                        [=](auto... a) { Call(imito, a...); }};
    for (int offset : kMisalignments) {
        misalign = offset;
#if defined(__i386__)
        std::uint32_t at = 0;
        Call(reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(StackAtCall)), &at);
        Check(offset == 0 || at % 16 == std::uint32_t(offset), "stack +" + std::to_string(offset) + " at the call: " + std::to_string(at % 16));
#endif
        const int cases = CheckPublishedVectors(api, Check, " (stack +" + std::to_string(offset) + ")");
        Check(cases > 50, "vector cases run: " + std::to_string(cases));
    }
    FreeLibrary(dll);
    const int status = Summary();
    std::printf("END\n");
    return status;
}
