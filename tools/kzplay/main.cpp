// kzplay: plays, inspects and converts recordings through the KZPlaySDK
// exports only; it is also the reference example for applications.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "KZPlaySDK.h"
#include "commands.h"
#include "output_file.h"

namespace {

std::string Footer() {
  return std::string("With FILEs and no command, kzplay plays them (up to 16 side by side, in step by their\n"
                     "recorded time).\n"
                     "Times: milliseconds (1500), [HH:]MM:SS[.mmm] (00:01.500) as ffmpeg's -ss and -to, or the recorder's\n"
                     "clock, YYYY-MM-DDTHH:MM:SS[.mmm].\n"
                     "\n") +
         kzplay::PlayHelp() +
         "\n"
         "exit codes: 0 done, 1 usage, 2 not a readable recording, or nothing to export (an empty range, no sound),\n"
         "            3 no display for play, 4 an output file could not be written (or exists: -y, -n),\n"
         "            5 a damaged recording (nothing could be opened or decoded, or a picture no output can carry)\n";
}

void PrintVersion() {
  int32_t v = KZ_PLAY_GetSdkVersion(0);
  std::printf("KZPlaySDK version %d.%d.%d.%d (%d)\n", (v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, v);
  int idle = 0;
  for (int port = 0; port < 128; ++port)
    if (KZ_PLAY_GetSdkVersion(port) == v && KZ_PLAY_GetProductID(port) == 0) ++idle;
  std::printf("ports: 128 (%d with nothing open)\n", idle);
}

bool IsCommand(const std::string& word) {
  for (const char* c : {"play", "info", "frames", "export", "stream", "sample", "help"})
    if (word == c) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kzplay::RemoveTemporariesOnSignal();
  kzplay::Args args(argv + 1, argv + argc);
  // "kzplay FILE ..." plays FILE.
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && !IsCommand(args[0])) args.insert(args.begin(), "play");
  if (!args.empty() && args[0] == "help") args[0] = "--help";

  CLI::App app{"kzplay: plays, inspects and converts recordings of the recorders", "kzplay"};
  app.footer(Footer());
  app.require_subcommand(0, 1);
  bool version = false;
  app.add_flag("--version", version, "the library's version and its ports");
  kzplay::Command info = kzplay::AddInfo(app);
  kzplay::Command exporter = kzplay::AddExport(app);
  kzplay::Command stream = kzplay::AddStream(app);
  kzplay::Command sample = kzplay::AddSample(app);
  kzplay::Command frames = kzplay::AddFrames(app);
  CLI::App* play = app.add_subcommand(
      "play", "plays FILE... in a window: [--start=TIME] [--speed=N] [--paused] [--at-end=pause|quit] [--loop] [--no-sound] "
              "[--volume=0-100] [--mute] [--fs] [--osd=off|auto|always] [--snapshot-dir=DIR] "
              "[--snapshot-format=png|bmp] [--timezone=TZ]");
  play->allow_extras();
  play->positionals_at_end(false);

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    std::fprintf(stderr, "kzplay: %s\nRun with --help for more information.\n", what.c_str());
    return kzplay::kExitUsage;
  }
  if (version) {
    PrintVersion();
    return kzplay::kExitOk;
  }
  if (app.got_subcommand("info")) return info();
  if (app.got_subcommand("export")) return exporter();
  if (app.got_subcommand("stream")) return stream();
  if (app.got_subcommand("sample")) return sample();
  if (app.got_subcommand("frames")) return frames();
  if (app.got_subcommand("play")) return kzplay::Play(play->remaining());
  std::fprintf(stderr, "%s", app.help().c_str());
  return kzplay::kExitUsage;
}
