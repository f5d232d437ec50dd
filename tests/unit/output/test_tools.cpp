#include "test_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kz::test {

namespace {
std::vector<std::string>& CreatedDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}
void RemoveCreatedDirs() {
  for (const std::string& d : CreatedDirs()) {
    const std::string cmd = "rm -rf '" + d + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", d.c_str());
  }
}
}  // namespace

std::string ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/kz_output_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* dir = mkdtemp(buf.data());
  EXPECT_NE(dir, nullptr);
  if (dir != nullptr) {
    if (CreatedDirs().empty()) std::atexit(RemoveCreatedDirs);
    CreatedDirs().push_back(dir);
  }
  return dir != nullptr ? std::string(dir) : std::string("/tmp");
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

PillowImage ReadWithPillow(const std::string& path) {
  PillowImage img;
  const std::string raw = path + ".rgb";
  int status = 0;
  std::string out = RunCommand(std::string("'") + KZ_PYTHON3 + "' '" + KZ_TEST_SOURCE_DIR + "/bmp_probe.py' '" +
                                   path + "' '" + raw + "' 2>&1",
                               &status);
  if (status != 0) {
    ADD_FAILURE() << "Pillow could not read " << path << ": " << out;
    return img;
  }
  std::istringstream s(out);
  s >> img.width >> img.height >> img.format >> img.mode >> img.compression >> img.rawMode;
  img.rgb = ReadFileBytes(raw);
  img.ok = !s.fail();
  return img;
}

namespace {
bool HaveMagick() {
  const std::string id = KZ_IDENTIFY;
  return !id.empty() && id.find("NOTFOUND") == std::string::npos;
}
}  // namespace

std::vector<uint8_t> ReadWithMagick(const std::string& path) {
  if (!HaveMagick()) return {};
  const std::string convert = std::string(KZ_IDENTIFY).substr(0, std::string(KZ_IDENTIFY).rfind('/') + 1) + "convert";
  const std::string raw = path + ".magick.rgb";
  int status = 0;
  std::string out = RunCommand("'" + convert + "' '" + path + "' -depth 8 'rgb:" + raw + "' 2>&1", &status);
  if (status != 0) {
    ADD_FAILURE() << "ImageMagick could not read " << path << ": " << out;
    return {};
  }
  return ReadFileBytes(raw);
}

std::string Identify(const std::string& format, const std::string& path) {
  if (!HaveMagick()) return "";
  int status = 0;
  std::string out = RunCommand(std::string("'") + KZ_IDENTIFY + "' -format '" + format + "' '" + path + "' 2>&1",
                               &status);
  return status == 0 ? out : "identify failed: " + out;
}

}  // namespace kz::test
