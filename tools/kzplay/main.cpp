// kzplay: looks at recordings through the KZPlaySDK exports.
#include <cstdio>
#include <cstring>

#include "KZPlaySDK.h"

namespace {

int Usage() {
  std::printf(
      "usage: kzplay [info] FILE   show what a recording holds\n"
      "       kzplay --version     library version and port states\n"
      "exit codes: 0 done, 1 usage, 2 the file could not be opened\n");
  return 1;
}

void PrintVersion() {
  int32_t v = KZ_PLAY_GetSdkVersion(0);
  std::printf("KZPlaySDK version %d.%d.%d.%d (%d)\n", (v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, v);
  int free = 0;
  for (int port = 0; port < 128; ++port)
    if (KZ_PLAY_GetSdkVersion(port) == v && KZ_PLAY_GetProductID(port) == 0) ++free;
  std::printf("ports: 128 (%d with nothing open)\n", free);
}

int Info(const char* file) {
  if (!KZ_PLAY_OpenFile(0, file)) {
    std::fprintf(stderr, "kzplay: %s: not a recording this library reads (error %d)\n", file, KZ_PLAY_GetLastError(0));
    return 2;
  }
  int32_t w = 0, h = 0;
  KZ_PLAY_GetPictureSize(0, &w, &h);
  std::printf("file: %s\nfamily: 0x%04x\npicture: %dx%d\nduration: %u ms\nframes: %u\n", file,
              static_cast<unsigned>(KZ_PLAY_GetProductID(0)), w, h, KZ_PLAY_GetFileTimeMilliSec(0),
              KZ_PLAY_GetFileTotalFrames(0));
  KZ_PLAY_CloseFile(0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintVersion();
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    PrintVersion();
    return 0;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage();
  if (!std::strcmp(argv[1], "info")) return argc < 3 ? Usage() : Info(argv[2]);
  return Info(argv[1]);
}
