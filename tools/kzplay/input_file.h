// The recording a user names: whether it can be read at all, standard input
// kept in a temporary file, and why the library would not open it.
#pragma once
#include <string>

namespace kzplay {

// What cat would say of a file it cannot read, or that it is empty.
bool FileReadable(const std::string& path, std::string* why);

// Standard input into a temporary file (bounded: no recording is larger
// than 4 GiB), removed on a signal too. *copy is set even on failure, for
// the caller to remove.
bool CopyStandardInput(std::string* copy, std::string* why);
void RemoveStandardInputCopy(const std::string& copy);

// Why the library refuses path, and the exit code for it: a file no family
// recognises, or a damaged recording of a family it does.
std::string WhyNotOpened(const std::string& path, int* exitCode);

}  // namespace kzplay
