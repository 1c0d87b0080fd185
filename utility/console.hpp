// Standard output, the program's only voice.  Text is code page 866; where
// the platform shows it to a person it may convert it (a UTF-8 terminal, a
// Windows console), while into pipes and files the bytes go out as they
// are.  Arguments that the user typed (file names, values) go out byte for
// byte.  Nothing is ever written to standard error.
#pragma once

#include <string_view>

namespace console {

void Text(std::string_view cp866);
void Bytes(std::string_view raw);
void Flush();

}  // namespace console
