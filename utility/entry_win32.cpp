// The program's entry on Windows: the arguments as the user typed them, in
// UTF-16 (the runtime splits the command line as the narrow one: blanks
// separate, double quotes group, and with _dowildcard off nothing is
// expanded).  The narrow ANSI arguments would have lost every character
// the ANSI code page lacks to a look-alike, and named another file.
#include <string>
#include <vector>

#include "settings.hpp"
#include "wide.hpp"

int wmain(int argc, wchar_t** argv) {
    static std::vector<std::string> narrow;
    static std::vector<char*> args;
    narrow.reserve(std::size_t(argc));
    for (int i = 0; i < argc; ++i) narrow.push_back(wide::Narrow(std::wstring_view(argv[i])));
    for (auto& a : narrow) args.push_back(a.data());
    args.push_back(nullptr);
    return Main(argc, args.data());
}
