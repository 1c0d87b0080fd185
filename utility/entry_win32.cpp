// The program's entry on Windows: the arguments as the user typed them, in
// UTF-16 (the runtime splits the command line as the narrow one: blanks
// separate, double quotes group, and with _dowildcard off nothing is
// expanded).  The narrow ANSI arguments would have lost every character
// the ANSI code page lacks to a look-alike, and named another file.
#include <string_view>

#include "settings.hpp"
#include "wide.hpp"

namespace {

// A command line holds 32767 characters at the most, each at most three
// bytes in its narrow form, and an argument takes two of them at the least
// (itself and a blank): the narrow arguments always fit here, and taking
// them needs no memory that could run out.
constexpr std::size_t kLineChars = 32768;
char narrow[kLineChars * 3 + kLineChars];
char* args[kLineChars / 2 + 2];

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::size_t used = 0;
    int n = 0;
    for (; n < argc && n < int(kLineChars / 2); ++n) {
        args[n] = narrow + used;
        wide::NarrowEach(std::wstring_view(argv[n]), [&](char c) { narrow[used++] = c; });
        narrow[used++] = '\0';
    }
    args[n] = nullptr;
    return Main(n, args);
}
