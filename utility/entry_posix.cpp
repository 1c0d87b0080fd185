// The program's entry on POSIX systems: the arguments are bytes, passed on
// as they are.
#include "settings.hpp"

int main(int argc, char** argv) { return Main(argc, argv); }
