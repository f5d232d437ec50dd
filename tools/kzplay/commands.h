// kzplay's subcommands. Each returns the process exit code.
#pragma once
#include <string>
#include <vector>

namespace kzplay {

enum ExitCode {
  kExitOk = 0,
  kExitUsage = 1,
  kExitUnreadable = 2,  // no reader recognises the file, or it cannot be opened
  kExitNoDisplay = 3,   // play needs a window and there is no display
  kExitWriteFailed = 4, // an output file could not be written
  kExitDamaged = 5,     // the recording yielded no picture at all
};

using Args = std::vector<std::string>;

int Info(const Args& args);
int Export(const Args& args);
int Play(const Args& args);
int Stream(const Args& args);
int Headless(const Args& args);
// The play window's keys and the TIME forms, for --help.
const char* PlayHelp();

// "--name=value" or "--name value" options; the rest are positional.
struct Options {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;
  bool Has(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = "") const;
};
Options Parse(const Args& args, const std::vector<std::string>& withValue);

std::string FormatTime(uint32_t ms);
std::string Stem(const std::string& path);

}  // namespace kzplay
