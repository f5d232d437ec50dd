// kzplay's subcommands. Each returns the process exit code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kzplay {

enum ExitCode {
  kExitOk = 0,
  kExitUsage = 1,
  kExitUnreadable = 2,  // no reader recognises the file, or it cannot be opened
  kExitNoDisplay = 3,   // play needs a window and there is no display
  kExitWriteFailed = 4, // an output file could not be written
  kExitDamaged = 5,     // a damaged recording: the library cannot open it, or no picture came out
};

using Args = std::vector<std::string>;

// Each subcommand registers its options on its own part of the command
// line and returns what runs it once the whole line has been parsed.
using Command = std::function<int()>;
Command AddInfo(CLI::App& app);
Command AddExport(CLI::App& app);
Command AddStream(CLI::App& app);
Command AddSample(CLI::App& app);
Command AddFrames(CLI::App& app);

struct ClockZone;
// --timezone on a subcommand that prints or stores the recorder's clock.
void AddTimeZone(CLI::App* cmd, ClockZone* zone);

// play takes its own options from the arguments after its name.
int Play(const Args& args);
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

// The file's name without its directories ("stdin" for "-"), and that
// without its extension.
std::string BaseName(const std::string& path);
std::string Stem(const std::string& path);

}  // namespace kzplay
