// kzplay: plays, inspects and converts recordings through the KZPlaySDK
// exports only; it is also the reference example for applications.
#include <cstdio>
#include <cstring>

#include "KZPlaySDK.h"
#include "commands.h"

namespace {

int Usage(FILE* out) {
  std::fprintf(out,
      "usage: kzplay [play] FILE... [--start=TIME] [--speed=N] [--paused] [--at-end=pause|quit] [--no-sound]\n"
      "              [--osd=off|auto|always] [--snapshot-dir=DIR] [--snapshot-format=png|bmp]\n"
      "              (up to 16 FILEs side by side, in step by their recorded time)\n"
      "       kzplay stream FILE|- [--mode=1|2] [--block=BYTES]\n"
      "       kzplay info FILE [--json]   what it holds, frame-number gaps and damaged byte ranges\n"
      "       kzplay export FILE --frames=DIR [--format=png|bmp] [--every=N] [--from=MS] [--to=MS] [--keys]\n"
      "       kzplay export FILE --y4m=OUT.y4m | --mp4=OUT.mp4 | --sheet=OUT.png [--columns=N]\n"
      "       kzplay export FILE --wav=OUT.wav   the sound, A-law or G.722, as PCM (plays at normal speed)\n"
      "       kzplay sample FILE   info, a snapshot and a contact sheet beside FILE (no window needed)\n"
      "       kzplay --version\n"
      "\n"
      "%s"
      "\n"
      "exit codes: 0 done, 1 usage, 2 not a readable recording (or no sound it can export), 3 no display for play,\n"
      "            4 an output file could not be written, 5 the recording yielded no picture\n",
      kzplay::PlayHelp());
  return out == stdout ? 0 : kzplay::kExitUsage;
}

void PrintVersion() {
  int32_t v = KZ_PLAY_GetSdkVersion(0);
  std::printf("KZPlaySDK version %d.%d.%d.%d (%d)\n", (v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, v);
  int idle = 0;
  for (int port = 0; port < 128; ++port)
    if (KZ_PLAY_GetSdkVersion(port) == v && KZ_PLAY_GetProductID(port) == 0) ++idle;
  std::printf("ports: 128 (%d with nothing open)\n", idle);
}

}  // namespace

int main(int argc, char** argv) {
  kzplay::Args args(argv + 1, argv + argc);
  if (args.empty()) return Usage(stderr);
  std::string command = args[0];
  if (command == "--version") {
    PrintVersion();
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout);
  kzplay::Args rest(args.begin() + 1, args.end());
  if (command == "info") return kzplay::Info(rest);
  if (command == "export") return kzplay::Export(rest);
  if (command == "play") return kzplay::Play(rest);
  if (command == "stream") return kzplay::Stream(rest);
  if (command == "sample") return kzplay::Headless(rest);
  if (command.rfind("--", 0) == 0) return Usage(stderr);
  return kzplay::Play(args);
}
