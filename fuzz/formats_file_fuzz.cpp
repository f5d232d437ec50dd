// DetectFile and the chosen reader's OpenFile, index thread, FindKeyFrame,
// NextChunk and frame delivery on arbitrary files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "container/source_container.h"
#include "scratch_file.h"
#include "platform/thread.h"

namespace {
volatile uint32_t g_sink;

std::string TempPath() { return fuzzing::ScratchPath("kz_formats_file_fuzz"); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x30000) return 0;
  const uint8_t control = data[0];
  data += 1;
  size -= 1;
  const std::string path = TempPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  kz::SourceContainer container;
  kz::StreamReader* r = container.DetectFile(path.c_str());
  if (r == nullptr || r->OpenFile() != 0) return 0;
  kz::FileInfo info;
  r->GetFileInfo(&info);
  int32_t w = 0, h = 0;
  r->GetPictureSize(&w, &h);

  if (control & 1) {
    r->StartIndexThread();
    // Either let it finish or stop it midway.
    for (int i = 0; i < ((control & 2) ? 30 : 1) && r->index.ready.load() == 0; ++i) kz::platform::SleepMs(1);
    uint32_t bytes = 0;
    if (r->GetIndex(nullptr, &bytes) && bytes) {
      std::string buf(bytes, '\0');
      r->GetIndex(reinterpret_cast<kz::KeyFrameEntry*>(&buf[0]), &bytes);
    }
    r->StopIndexThread();
  }
  uint32_t pos = 0, chunk = 0, kind = 0;
  r->FindKeyFrame((control >> 2) * 97u, &pos, &chunk);
  for (int i = 0; i < 8 && r->NextChunk(&pos, &chunk, &kind); ++i) {
  }

  // Deliver frames as the player's feed would.
  r->Start(0);
  r->EnableAudio();
  size_t at = 0;
  for (int step = 0; step < 4000; ++step) {
    if (at < size) {
      const uint32_t n = static_cast<uint32_t>(size - at < 32768 ? size - at : 32768);
      if (r->InputData(data + at, n, 0)) at += n;
    } else {
      r->SetInputEnd(1);
    }
    kz::FrameRecord* fr = r->GetFrame();
    while (kz::AudioFrame* a = r->GetAudioFrame()) {
      if (a->audioLength) g_sink = a->audioData[a->audioLength - 1];
      r->ReleaseAudioFrame();
    }
    if (fr) {
      if (fr->payloadLength) g_sink = fr->payload[fr->payloadLength - 1] + fr->width;
      r->ReleaseFrame();
    } else if (at >= size && step > 200) {
      break;
    }
  }
  r->Stop();
  return 0;
}
