// Hostile input through every kzplay command: recordings the writer makes,
// cut short, bit-flipped and damaged, through info, frames, each export
// output, sample and stream. Every run must end within its bound with 0 or
// one of the documented exit codes and a message, never by a signal or an
// abort; it leaves no temporary and, when it fails, none of the files it
// was asked for; and in the sanitizer build (whose kzplay this runs) it
// raises no sanitizer report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "damage.h"
#include "recording_writer.h"
#include "spoil.h"

namespace {

using kz::rec::CutAt;
using kz::rec::FlipBits;
using kz::rec::FrameOrLast;
using kz::rec::Injected;
using kz::rec::Kind;
using kz::rec::LongFrameWord;
namespace fs = std::filesystem;

// What one run may take, an instrumented one on a loaded machine included.
constexpr int kBoundSeconds = 120;

struct Spoil {
  const char* name;
  std::function<std::vector<uint8_t>(const kz::rec::Recording&)> make;
};

const Spoil kSpoils[] = {
    {"cut_in_header", [](const kz::rec::Recording& r) { return CutAt(r, 20); }},
    {"cut_in_first_frame", [](const kz::rec::Recording& r) { return CutAt(r, FrameOrLast(r, r.firstKey).offset + 30); }},
    {"cut_in_the_middle", [](const kz::rec::Recording& r) { return CutAt(r, r.bytes.size() / 2 + 7); }},
    {"last_byte_missing", [](const kz::rec::Recording& r) { return CutAt(r, r.bytes.size() - 1); }},
    {"flips", [](const kz::rec::Recording& r) { return FlipBits(r, 2, 64); }},
    {"many_flips", [](const kz::rec::Recording& r) { return FlipBits(r, 3, 400); }},
    {"long_key_frame_word", [](const kz::rec::Recording& r) { return LongFrameWord(r, r.firstKey); }},
    {"impossible_sizes",
     [](const kz::rec::Recording& r) {
       if (r.kind == Kind::R520File) return Injected(r, [](kz::rec::DamageInjector* d) { d->ShortFrameSize(3, 2); });
       return Injected(r, [](kz::rec::DamageInjector* d) {
         d->ImpossiblePayloadLength(3);
         d->InsertJunk(5, 500, 5);
         d->FlipChunkId(7);
       });
     }},
};

struct Source {
  const char* name;
  Kind kind;
};

const Source kSources[] = {
    {"qfr1801", Kind::Qfr1801File}, {"qfr1802index", Kind::Qfr1802IndexFile}, {"qfr1802raw", Kind::Qfr1802RawFile},
    {"palor", Kind::PalorFile},     {"r520", Kind::R520File},
};

// A command: its arguments before and after the input, and the files it is
// asked to write (names in the case's directory).
struct Command {
  const char* name;
  const char* before;
  const char* after;
  std::vector<const char*> outputs;
  bool streamOnly;  // only families whose files begin with a stream header
};

const Command kCommands[] = {
    {"info", "info --json", "", {}, false},
    {"frames", "frames", "", {}, false},
    {"y4m", "export", "--y4m=out.y4m", {"out.y4m"}, false},
    {"mp4", "export", "--mp4=out.mp4", {"out.mp4"}, false},
    {"pictures", "export", "--frames=pictures --every=10", {}, false},
    {"wav", "export", "--wav=out.wav", {"out.wav"}, false},
    {"sheet", "export", "--sheet=out.png", {"out.png"}, false},
    {"sample", "sample", "", {}, false},
    {"stream", "stream", "--mode=1 --block=4000", {}, true},
};

struct Case {
  const Source* source;
  const Spoil* spoil;
  const Command* command;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.source->name << "_" << c.spoil->name << "_" << c.command->name; }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Source& s : kSources)
    for (const Spoil& p : kSpoils)
      for (const Command& c : kCommands)
        if (!c.streamOnly || s.kind == Kind::Qfr1801File || s.kind == Kind::PalorFile) cases.push_back({&s, &p, &c});
  return cases;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// What a finished output begins with.
bool LooksWhole(const std::string& path) {
  const std::string b = ReadText(path);
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".y4m") return b.rfind("YUV4MPEG2 ", 0) == 0 && b.find("\nFRAME\n") != std::string::npos;
  if (ext == ".wav") return b.rfind("RIFF", 0) == 0 && b.size() > 44;
  if (ext == ".png") return b.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
  if (ext == ".mp4") return b.size() > 8 && b.compare(4, 4, "ftyp") == 0;
  return !b.empty();
}

class KzplayHostile : public ::testing::TestWithParam<Case> {};

TEST_P(KzplayHostile, EndsWithADocumentedCodeAndLeavesNothingHalfWritten) {
  const Case& c = GetParam();
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(c.source->kind);
  o.frameCount = 30;
  o.gop = 10;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording rec;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  char tmpl[] = "/tmp/kzplay_hostile.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_TRUE(kz::rec::SaveFile(dir + "/input.kz", c.spoil->make(rec)));
  fs::create_directory(dir + "/pictures");  // --frames writes into a directory that exists, as ffmpeg does

  // The sanitizers' own exit code, so that a report is never taken for one
  // of kzplay's codes; the report's text is looked for as well.
  const std::string command = "cd " + dir + " && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:exitcode=99\" " +
                              "UBSAN_OPTIONS=\"${UBSAN_OPTIONS:-}:print_stacktrace=1:exitcode=99\" DISPLAY= timeout " +
                              std::to_string(kBoundSeconds) + " " + KZPLAY_BINARY + " " + c.command->before +
                              " input.kz " + c.command->after + " >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  const int code = WEXITSTATUS(status);
  const std::string err = ReadText(dir + "/stderr.txt");
  SCOPED_TRACE(command + "\n" + err.substr(0, 4000));
  // 124: the bound was reached; above it: a signal (timeout passes it on as 128 + n).
  EXPECT_LT(code, 124) << "ended by its bound or a signal";
  EXPECT_NE(code, 99) << "a sanitizer report";
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos);
  EXPECT_EQ(err.find("runtime error:"), std::string::npos);
  // 0 done, 2 not a readable recording or nothing to export, 5 damaged.
  EXPECT_TRUE(code == 0 || code == 2 || code == 5) << "exit " << code;
  if (code != 0) {
    EXPECT_NE(err.find("kzplay"), std::string::npos) << "exit " << code << " without a message";
  }

  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".kzplay-"), std::string::npos) << "a temporary left behind: " << e.path();
  }
  for (const char* out : c.command->outputs) {
    const std::string path = dir + "/" + out;
    if (code == 0) {
      EXPECT_TRUE(fs::exists(path) && LooksWhole(path)) << out << " missing or incomplete after exit 0";
    } else {
      EXPECT_FALSE(fs::exists(path)) << out << " left behind by a failed run (exit " << code << ")";
    }
  }
  if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sweep, KzplayHostile, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.source->name) + "_" + p.param.spoil->name + "_" +
                                  p.param.command->name;
                         });

}  // namespace
