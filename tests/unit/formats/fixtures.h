// Small recordings built in the tests: QFR chunks bit by bit, PALOR and R520
// files, and a driver that pushes bytes through a reader and drains it.
#pragma once
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/stream_reader.h"

namespace kz::test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
public:
  void Put(uint64_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) PutBit((value >> i) & 1u);
  }
  void PutBit(uint32_t b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
    ++bits_;
  }
  void SetAt(uint32_t pos, uint64_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t bit = (value >> (n - 1 - i)) & 1u;
      const uint32_t p = pos + i;
      uint8_t& byte = bytes_[p / 8];
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (p % 8));
      byte = bit ? (byte | mask) : (byte & ~mask);
    }
  }
  uint32_t Bits() const { return bits_; }
  const Bytes& Data() const { return bytes_; }

private:
  Bytes bytes_;
  uint32_t bits_ = 0;
};

inline void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutLe16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }
inline void AppendText(Bytes& to, const char* s) { to.insert(to.end(), s, s + std::strlen(s)); }

// A compressed frame of `length` bytes (multiple of 4, >= 8) whose first word
// carries its length and predicted flag; `mark` fills the rest so frames can
// be told apart.
inline Bytes VideoPayload(uint32_t length, bool predicted, uint8_t mark) {
  Bytes b;
  PutLe32(b, (length & 0x3FFFC) | (predicted ? 2u : 0u) | 1u);
  b.push_back(0);
  b.push_back(0);
  b.push_back(mark);
  b.push_back(0);
  while (b.size() < length) b.push_back(static_cast<uint8_t>(mark + b.size()));
  b.resize(length);
  return b;
}

struct OsdItemDesc {
  uint8_t colours[6] = {235, 128, 128, 16, 128, 128};
  uint32_t invert = 0, background = 1;
  uint32_t xField = 4, y = 20, boxWidthField = 4, boxHeight = 16, cellWidthField = 4, cellHeightField = 4;
  std::vector<uint16_t> cells;  // written as given (count should be boxWidth / cellWidth)
  uint32_t glyphCountField = 0;
  Bytes glyphs;                 // written as given
};

struct QfrFrameDesc {
  uint32_t flagsA = 1, flagsB = 2;
  uint32_t frameType = 0;  // 0 key
  uint32_t extFlag = 0, ext1 = 0, ext2 = 0;
  uint32_t yearField = 7, weekday = 4, month = 5, day = 17, hour = 13, minute = 45, second = 30, millisecond = 250;
  uint32_t timeStamp = 0, frameNumber = 0;
  uint32_t widthField = 22, heightField = 18;
  uint32_t osdFlag = 0;
  uint32_t osdCountField = 0xFFFFFFFF;  // default: items.size()
  std::vector<OsdItemDesc> items;
  Bytes payload;
  uint32_t payloadLengthField = 0xFFFFFFFF;  // default: payload.size()
};

// "00dc" + header + payload, headerLength counting every header byte.
inline Bytes QfrVideoChunk(const QfrFrameDesc& s, uint32_t* headerLengthOut = nullptr) {
  BitWriter w;
  w.Put(0x30306463u, 32);
  w.Put(s.flagsA, 2);
  w.Put(s.flagsB, 2);
  const uint32_t hlPos = w.Bits();
  w.Put(0, 14);
  w.Put(s.frameType, 4);
  w.Put(s.extFlag, 2);
  if (s.extFlag) {
    w.Put(s.ext1, 32);
    w.Put(s.ext2, 32);
  }
  w.Put(s.yearField, 8);
  w.Put(s.weekday, 4);
  w.Put(s.month, 4);
  w.Put(s.day, 5);
  w.Put(s.hour, 5);
  w.Put(s.minute, 6);
  w.Put(s.second, 6);
  w.Put(s.millisecond, 10);
  w.Put(s.timeStamp, 32);
  w.Put(s.frameNumber, 32);
  w.Put(s.widthField, 8);
  w.Put(s.heightField, 8);
  w.Put(s.osdFlag, 2);
  if (s.osdFlag) {
    w.Put(s.osdCountField != 0xFFFFFFFF ? s.osdCountField : s.items.size(), 6);
    for (const OsdItemDesc& it : s.items) {
      for (uint8_t c : it.colours) w.Put(c, 8);
      w.Put(it.invert, 4);
      w.Put(it.background, 4);
      w.Put(it.xField, 10);
      w.Put(it.y, 10);
      w.Put(it.boxWidthField, 8);
      w.Put(it.boxHeight, 10);
      w.Put(it.cellWidthField, 5);
      w.Put(it.cellHeightField, 5);
      for (uint16_t c : it.cells) w.Put(c, 16);
      w.Put(it.glyphCountField, 16);
      for (uint8_t g : it.glyphs) w.Put(g, 8);
    }
  }
  w.Put(s.payloadLengthField != 0xFFFFFFFF ? s.payloadLengthField : s.payload.size(), 24);
  const uint32_t hl = (w.Bits() + 7) / 8;
  w.SetAt(hlPos, hl, 14);
  if (headerLengthOut) *headerLengthOut = hl;
  Bytes out = w.Data();
  Append(out, s.payload);
  return out;
}

inline Bytes QfrAudioChunk(const Bytes& sound) {
  Bytes b;
  AppendText(b, "00db");
  b.push_back(0x11);
  b.push_back(0x22);
  for (uint8_t c : {0x33, 0x44, 0x55, 0x66}) b.push_back(c);
  b.push_back(static_cast<uint8_t>(sound.size() >> 8));
  b.push_back(static_cast<uint8_t>(sound.size()));
  Append(b, sound);
  return b;
}

inline Bytes Pattern(uint32_t n, uint8_t seed) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// PALOR pieces.
inline Bytes PalorHeader(uint32_t dataStart, uint32_t palFlag, uint32_t width, uint32_t height, uint32_t audioKind,
                         bool longChunks) {
  Bytes b;
  AppendText(b, "PALORQFR");
  PutLe32(b, dataStart);
  PutLe32(b, 0);
  PutLe32(b, 25);
  PutLe32(b, palFlag);
  PutLe32(b, width);
  PutLe32(b, height);
  PutLe32(b, audioKind);
  while (b.size() < 60) b.push_back(0);
  if (longChunks) AppendText(b, "1234");
  else PutLe32(b, 0);
  return b;
}

inline Bytes PalorVideoChunk(uint32_t frameNumber, const Bytes& payload, bool longChunk) {
  Bytes b;
  AppendText(b, "00dc");
  PutLe32(b, 25);
  PutLe32(b, frameNumber);
  PutLe32(b, static_cast<uint32_t>(payload.size()));
  if (longChunk) {
    const uint8_t date[8] = {7, 5, 17, 13, 45, 30, 0, 0};
    b.insert(b.end(), date, date + 8);
  }
  Append(b, payload);
  return b;
}

inline Bytes PalorAudioChunk(const Bytes& sound) {
  Bytes b;
  AppendText(b, "00db");
  PutLe32(b, static_cast<uint32_t>(sound.size()));
  Append(b, sound);
  return b;
}

// A file in the test's temporary directory, removed with the object.
class TempFile {
public:
  explicit TempFile(const Bytes& content, const std::string& tag = "rec") {
    static int serial = 0;
    // ctest runs tests as parallel processes: the process id keeps names apart.
    path_ = testing::TempDir() + "kzfmt_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) +
            "_" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFF) + ".bin";
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f) {
      if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

private:
  std::string path_;
};

struct Delivered {
  FrameRecord rec;
  Bytes payload;
};

struct Drained {
  std::vector<Delivered> frames;
  std::vector<Bytes> audio;
};

// File mode: pushes data in blocks of blockSize() bytes (a refused block is
// offered again), takes every frame GetFrame gives and releases it.
inline Drained FeedAndDrain(StreamReader& r, const Bytes& data, const std::function<uint32_t()>& blockSize) {
  Drained out;
  size_t pos = 0;
  int idle = 0;
  uint32_t pending = 0;
  while (idle < 200) {
    if (pos < data.size()) {
      if (pending == 0) pending = static_cast<uint32_t>(std::min<size_t>(blockSize(), data.size() - pos));
      if (r.InputData(data.data() + pos, pending, 0)) {
        pos += pending;
        pending = 0;
      }
    } else {
      r.SetInputEnd(1);
    }
    bool got = false;
    for (int i = 0; i < 64; ++i) {
      FrameRecord* f = r.GetFrame();
      while (AudioFrame* a = r.GetAudioFrame()) {
        out.audio.emplace_back(a->audioData, a->audioData + a->audioLength);
        r.ReleaseAudioFrame();
      }
      if (f == nullptr) continue;
      got = true;
      out.frames.push_back(Delivered{*f, Bytes(f->payload, f->payload + f->payloadLength)});
      r.ReleaseFrame();
    }
    if (pos >= data.size() && !got) ++idle;
    else idle = 0;
  }
  return out;
}

}  // namespace kz::test
