#include "roundtrip_util.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/thread.h"

namespace kz::rt {
namespace {

std::atomic<uint32_t> tempCounter{0};

void DrainAudio(StreamReader& reader, Collected& out, bool copy = true) {
  while (AudioFrame* a = reader.GetAudioFrame()) {
    if (copy)
      out.audio.emplace_back(a->audioData, a->audioData + a->audioLength);
    else
      out.audio.emplace_back(a->audioLength, 0);
    reader.ReleaseAudioFrame();
  }
}

// Parse steps until one neither yields a record nor moves the read offset.
void Pump(StreamReader& reader, Collected& out) {
  for (uint32_t idle = 0, steps = 0; idle < 3 && steps < 2000000; ++steps) {
    const uint32_t before = reader.streamRead.load();
    FrameRecord* r = reader.GetFrame();
    DrainAudio(reader, out);
    if (r) {
      out.frames.push_back(Copy(*r));
      reader.ReleaseFrame();
      idle = 0;
    } else if (reader.streamRead.load() == before) {
      ++idle;
    } else {
      idle = 0;
    }
  }
}

}  // namespace

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& tag) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "rec";
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  // The process id keeps runs side by side on one machine apart.
  path_ = ::testing::TempDir() + "kzrt_" + std::to_string(::getpid()) + "_" + name + tag + "_" +
          std::to_string(tempCounter++) + ".rec";
  EXPECT_TRUE(rec::SaveFile(path_, bytes)) << path_;
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

SeenRecord Copy(const FrameRecord& r, bool withItems) {
  SeenRecord s;
  s.header = static_cast<const FrameHeader&>(r);
  s.itemsSet = r.osdItems != nullptr;
  s.header.osdItems = nullptr;
  if (r.osdItems && withItems)
    for (uint32_t i = 0; i < std::min<uint32_t>(r.osdCount, kOsdMaxItems); ++i) s.items.push_back(r.osdItems[i]);
  s.payloadSet = r.payload != nullptr;
  if (r.payload) s.payload.assign(r.payload, r.payload + r.payloadLength);
  s.pictureSet = r.picture != nullptr;
  s.reserved1 = r.reserved1;
  s.reserved2 = r.reserved2;
  s.nextOffset = r.nextOffset;
  return s;
}

Collected RunFileMode(StreamReader& reader, const uint8_t* data, size_t size, const rec::FeedPlan& plan) {
  Collected out;
  reader.Start(0);
  reader.EnableAudio();
  out.fedAll = rec::FeedAll(
      data, size, plan, [&](const uint8_t* p, uint32_t n) { return reader.InputData(p, n, 0) != 0; },
      [&](uint32_t) { Pump(reader, out); }, [&]() { Pump(reader, out); }, 2000);
  reader.SetInputEnd(1);
  Pump(reader, out);
  reader.Stop();
  return out;
}

Collected RunSelfReading(StreamReader& reader) {
  Collected out;
  reader.Start(0);
  for (uint32_t nulls = 0, steps = 0; nulls < 3 && steps < 100000; ++steps) {
    FrameRecord* r = reader.GetFrame();
    if (!r) {
      ++nulls;
      continue;
    }
    nulls = 0;
    out.frames.push_back(Copy(*r));
    reader.ReleaseFrame();
  }
  reader.Stop();
  return out;
}

Collected RunThreaded(StreamReader& reader, const uint8_t* data, size_t size, const rec::FeedPlan& plan,
                      size_t expected, size_t expectedAudio, bool copyAudio) {
  Collected out;
  reader.Start(1);
  reader.EnableAudio();
  auto drain = [&]() {
    while (FrameRecord* r = reader.PeekFrame()) {
      out.frames.push_back(Copy(*r, true));
      reader.ReleaseFrame();
    }
    DrainAudio(reader, out, copyAudio);
  };
  out.fedAll = rec::FeedAll(
      data, size, plan, [&](const uint8_t* p, uint32_t n) { return reader.InputData(p, n, 0) != 0; },
      [&](uint32_t) {
        drain();
        platform::SleepMs(1);
      },
      drain, 20000);
  reader.SetInputEnd(1);
  // The newest record is given once the input has ended.
  for (uint32_t waited = 0; (out.frames.size() < expected || out.audio.size() < expectedAudio) && waited < 10000;
       ++waited) {
    drain();
    platform::SleepMs(1);
  }
  drain();
  reader.Stop();
  return out;
}

::testing::AssertionResult SameRecord(const SeenRecord& s, const rec::FrameTruth& t, rec::Kind kind,
                                      bool checkItems) {
  const FrameHeader& h = s.header;
  char buf[256];
  std::string diff;
  auto field = [&](const char* name, uint64_t got, uint64_t want) {
    if (got == want) return;
    std::snprintf(buf, sizeof buf, " %s=%llu (want %llu)", name, static_cast<unsigned long long>(got),
                  static_cast<unsigned long long>(want));
    diff += buf;
  };
  field("flagsA", h.flagsA, t.flagsA);
  field("flagsB", h.flagsB, t.flagsB);
  field("frameType", h.frameType, t.frameType);
  field("extFlag", h.extFlag, t.extFlag);
  field("ext1", h.ext1, t.ext1);
  field("ext2", h.ext2, t.ext2);
  field("year", h.dateTime.year, t.dateTime.year);
  field("month", h.dateTime.month, t.dateTime.month);
  field("day", h.dateTime.day, t.dateTime.day);
  field("hour", h.dateTime.hour, t.dateTime.hour);
  field("minute", h.dateTime.minute, t.dateTime.minute);
  field("second", h.dateTime.second, t.dateTime.second);
  field("millisecond", h.dateTime.millisecond, t.dateTime.millisecond);
  field("weekday", h.dateTime.weekday, t.dateTime.weekday);
  field("timeStamp", h.timeStamp, t.timeStamp);
  field("frameNumber", h.frameNumber, t.frameNumber);
  field("width", h.width, t.width);
  field("height", h.height, t.height);
  field("osdFlag", h.osdFlag, t.osdFlag);
  field("osdCount", h.osdCount, t.osdCount);
  field("payloadLength", h.payloadLength, t.payloadLength);
  field("headerLength", h.headerLength, t.headerLength);
  field("picture", s.pictureSet, 0);
  field("reserved1", s.reserved1, 0);
  field("reserved2", s.reserved2, 0);
  field("osdItems set", s.itemsSet, rec::IsQfrKind(kind));
  if (kind == rec::Kind::R520File) field("nextOffset", s.nextOffset, 0);
  if (!s.payloadSet || s.payload != t.payload) diff += " payload bytes differ";
  if (checkItems && rec::IsQfrKind(kind)) {
    for (size_t i = 0; i < std::min(s.items.size(), t.items.size()); ++i) {
      const OsdItem& g = s.items[i];
      const rec::OsdItemTruth& w = t.items[i];
      std::string p = "item" + std::to_string(i) + ".";
      field((p + "x").c_str(), g.x, w.x);
      field((p + "y").c_str(), g.y, w.y);
      field((p + "textY").c_str(), g.textY, w.textY);
      field((p + "textU").c_str(), g.textU, w.textU);
      field((p + "textV").c_str(), g.textV, w.textV);
      field((p + "colour2Y").c_str(), g.colour2Y, w.colour2Y);
      field((p + "colour2U").c_str(), g.colour2U, w.colour2U);
      field((p + "colour2V").c_str(), g.colour2V, w.colour2V);
      field((p + "invert").c_str(), g.invert, w.invert);
      field((p + "background").c_str(), g.background, w.background);
      field((p + "boxWidth").c_str(), g.boxWidth, w.boxWidth);
      field((p + "boxHeight").c_str(), g.boxHeight, w.boxHeight);
      field((p + "cellWidth").c_str(), g.cellWidth, w.cellWidth);
      field((p + "cellHeight").c_str(), g.cellHeight, w.cellHeight);
      const size_t cells = std::min<size_t>(w.cells.size(), kOsdMaxCells);
      for (size_t c = 0; c < cells; ++c)
        if (g.cells[c] != w.cells[c]) {
          field((p + "cells[" + std::to_string(c) + "]").c_str(), g.cells[c], w.cells[c]);
          break;
        }
      const size_t glyphs = std::min<size_t>(w.glyphBytes.size(), kOsdMaxGlyphBytes);
      field((p + "glyphByteCount").c_str(), g.glyphByteCount, glyphs);
      if (glyphs > 0 && std::memcmp(g.glyphBytes, w.glyphBytes.data(), glyphs) != 0) diff += " " + p + "glyphBytes differ";
    }
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frame " << t.index << " (chunk at " << t.offset << "):" << diff;
}

void ExpectDelivery(const Collected& got, const std::vector<const rec::FrameTruth*>& frames,
                    const std::vector<const rec::AudioTruth*>& audio, rec::Kind kind, bool checkItems,
                    bool checkAudio) {
  EXPECT_TRUE(got.fedAll) << "the reader stopped taking data";
  EXPECT_EQ(got.frames.size(), frames.size()) << "records delivered";
  uint32_t reported = 0;
  for (size_t i = 0; i < std::min(got.frames.size(), frames.size()); ++i) {
    const ::testing::AssertionResult same = SameRecord(got.frames[i], *frames[i], kind, checkItems);
    if (!same && reported++ < 5) ADD_FAILURE() << "record " << i << ": " << same.message();
  }
  if (!checkAudio) return;
  EXPECT_EQ(got.audio.size(), audio.size()) << "audio frames queued";
  for (size_t i = 0; i < std::min(got.audio.size(), audio.size()); ++i) {
    const std::vector<uint8_t>& d = audio[i]->data;
    const size_t n = audio[i]->queuedLength ? audio[i]->queuedLength : d.size();
    if (got.audio[i] != std::vector<uint8_t>(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n))) {
      ADD_FAILURE() << "audio frame " << i << " (chunk at " << audio[i]->offset << ") differs: " << got.audio[i].size()
                    << " bytes, want " << n;
      break;
    }
  }
}

std::vector<rec::SeenFrame> AsSeen(const Collected& got) {
  std::vector<rec::SeenFrame> out;
  for (const SeenRecord& s : got.frames) out.push_back({s.header.frameNumber, s.payload});
  return out;
}

}  // namespace kz::rt
