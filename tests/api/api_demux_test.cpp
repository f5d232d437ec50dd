// The pull API against the writer's truth: every frame once and in order with
// a definite end, for every family and for pushed streams in any block size;
// damage where the injector put it; seeks onto the key frame at or before the
// target; errors that name their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "api_player_support.h"
#include "recwriter/bit_writer.h"
#include "recwriter/damage.h"
#include "recwriter/recording_writer.h"

namespace {

using kz::rec::Kind;

struct Packet {
  KZ_PACKET head;
  std::vector<uint8_t> bytes;
};

// Every packet until the end (or an error other than "again").
struct Demuxed {
  int32_t last = KZ_ERR_NONE;
  std::vector<Packet> packets;
  std::vector<const Packet*> Of(int32_t kind) const {
    std::vector<const Packet*> out;
    for (const Packet& p : packets)
      if (p.head.kind == kind) out.push_back(&p);
    return out;
  }
};

void Take(KZ_DEMUXER d, Demuxed* out) {
  KZ_PACKET p;
  // Bounded: a recording of n bytes cannot give more than n packets.
  for (int i = 0; i < 10000000; ++i) {
    out->last = KZ_DEMUX_Read(d, &p);
    if (out->last != KZ_ERR_NONE) return;
    Packet copy{p, {}};
    if (p.data) copy.bytes.assign(p.data, p.data + p.size);
    copy.head.data = nullptr;
    out->packets.push_back(std::move(copy));
  }
}

Demuxed ReadFile(const std::string& path) {
  Demuxed out;
  KZ_DEMUXER d = nullptr;
  out.last = KZ_DEMUX_Open(path.c_str(), &d);
  if (out.last != KZ_ERR_NONE) return out;
  Take(d, &out);
  KZ_DEMUX_Close(d);
  return out;
}

// Pushes the stream's data in blocks of random sizes, reading after each; a
// file (no stream header) is pushed from its first byte.
Demuxed ReadPushed(const kz::rec::Recording& rec, uint32_t maxBlock, uint32_t seed) {
  Demuxed out;
  KZ_DEMUXER d = nullptr;
  const bool stream = kz::rec::IsStreamKind(rec.kind);
  out.last = KZ_DEMUX_OpenStream(stream ? rec.header.data() : nullptr, stream ? static_cast<uint32_t>(rec.header.size()) : 0, &d);
  if (out.last != KZ_ERR_NONE) return out;
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> size(1, maxBlock);
  for (size_t at = 0; at < rec.bytes.size();) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size(random), rec.bytes.size() - at));
    EXPECT_EQ(KZ_DEMUX_Push(d, rec.bytes.data() + at, n), KZ_ERR_NONE);
    at += n;
    Take(d, &out);
    EXPECT_EQ(out.last, KZ_ERR_AGAIN);
  }
  EXPECT_EQ(KZ_DEMUX_EndInput(d), KZ_ERR_NONE);
  Take(d, &out);
  KZ_DEMUX_Close(d);
  return out;
}

kz::rec::Recording Write(Kind kind, uint32_t frames = 60, uint32_t gop = 12) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kind);
  o.frameCount = frames;
  o.gop = gop;
  kz::rec::Recording rec;
  std::string error;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  return rec;
}

std::string Save(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::string path = apiplay::TempPath(name);
  EXPECT_TRUE(kz::rec::SaveFile(path, bytes));
  return path;
}

// The packets of an encoded recording of frameCount frames, read from a
// file of that name (removed again).
Demuxed EncodedRecording(uint32_t frameCount, const std::string& name) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = frameCount;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording rec;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = Save(rec.bytes, name);
  Demuxed all = ReadFile(path);
  std::remove(path.c_str());
  return all;
}

// The packet decoded by two decoders, each into its layout; false when either fails.
bool DecodeWithBoth(const Packet* v, KZ_DEMUX_DECODER first, int32_t firstLayout, KZ_PICTURE* a,
                    KZ_DEMUX_DECODER second, int32_t secondLayout, KZ_PICTURE* b) {
  KZ_PACKET p = v->head;
  p.data = v->bytes.data();
  return KZ_DEMUX_DecodeVideo(first, &p, firstLayout, a) == KZ_ERR_NONE &&
         KZ_DEMUX_DecodeVideo(second, &p, secondLayout, b) == KZ_ERR_NONE;
}

// Input in memory for the read callbacks; reads fail past failFrom once armed.
struct MemoryInput {
  const std::vector<uint8_t>* bytes = nullptr;
  uint64_t failFrom = UINT64_MAX;
  bool armed = false;
  uint32_t calls = 0;
};

int32_t KZ_CALLBACK ReadMemory(KZ_USER user, uint64_t offset, uint8_t* buffer, uint32_t size) {
  auto* in = reinterpret_cast<MemoryInput*>(user);
  ++in->calls;
  if (in->armed && offset + size > in->failFrom) return -1;
  const size_t n = std::min<size_t>(size, in->bytes->size() - static_cast<size_t>(offset));
  std::memcpy(buffer, in->bytes->data() + offset, n);
  return static_cast<int32_t>(n);
}

std::vector<uint8_t> PayloadOf(const Packet& p) {
  return std::vector<uint8_t>(p.bytes.begin() + p.head.payloadOffset, p.bytes.end());
}

// The truth's frames from the first key frame on, every one of them: the end
// of the input makes the last frame complete without a chunk after it.
std::vector<const kz::rec::FrameTruth*> FramesFromFirstKey(const kz::rec::Recording& rec) {
  std::vector<const kz::rec::FrameTruth*> out;
  for (size_t i = rec.firstKey; i < rec.frames.size(); ++i) out.push_back(&rec.frames[i]);
  return out;
}

void ExpectFrames(const Demuxed& got, const kz::rec::Recording& rec, bool offsets) {
  EXPECT_EQ(got.last, KZ_ERR_END) << KZ_ErrorText(got.last);
  EXPECT_TRUE(got.Of(KZ_PACKET_DAMAGE).empty());
  const auto video = got.Of(KZ_PACKET_VIDEO);
  const auto want = FramesFromFirstKey(rec);
  ASSERT_EQ(video.size(), want.size());
  const uint32_t first = video.empty() ? 0 : video[0]->head.frameNumber;
  EXPECT_EQ(first, 0u);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const KZ_PACKET& p = video[i]->head;
    EXPECT_EQ(PayloadOf(*video[i]), want[i]->payload);
    EXPECT_EQ(p.key != 0, want[i]->key);
    if (offsets) {
      EXPECT_EQ(p.offset, want[i]->offset);
    }
    EXPECT_EQ(p.inputBytes, want[i]->chunkSize);
    EXPECT_EQ(p.width, static_cast<int32_t>(want[i]->width ? want[i]->width : rec.pictureWidth));
    if (i > 0) {
      EXPECT_GT(p.frameNumber, video[i - 1]->head.frameNumber);
    }
    if (kz::rec::IsQfrKind(rec.kind)) {
      EXPECT_EQ(p.frameNumber, want[i]->frameNumber - want[0]->frameNumber);
      EXPECT_EQ(p.timeMs, want[i]->timeStamp - want[0]->timeStamp);
      EXPECT_EQ(p.hasWallClock, 1);
      EXPECT_EQ(p.wallClock.wSecond, want[i]->dateTime.second);
    }
  }
  // Sound: every chunk after the first key frame, whole.
  std::vector<const kz::rec::AudioTruth*> sound;
  const uint64_t start = want.empty() ? 0 : want[0]->offset;
  for (const auto& a : rec.audio)
    if (a.offset > start) sound.push_back(&a);
  const auto heard = got.Of(KZ_PACKET_SOUND);
  ASSERT_EQ(heard.size(), sound.size());
  for (size_t i = 0; i < sound.size(); ++i) {
    EXPECT_EQ(heard[i]->bytes, sound[i]->data) << "sound chunk " << i;
    EXPECT_EQ(heard[i]->head.inputBytes, sound[i]->chunkSize);
  }
}

class Families : public ::testing::TestWithParam<Kind> {};

TEST_P(Families, EveryFrameOnceInOrderThenTheEnd) {
  const kz::rec::Recording rec = Write(GetParam());
  if (kz::rec::IsStreamKind(GetParam())) {
    for (uint32_t maxBlock : {64u, 1500u, 70000u}) {
      SCOPED_TRACE(maxBlock);
      ExpectFrames(ReadPushed(rec, maxBlock, maxBlock), rec, true);
    }
    return;
  }
  const std::string path = Save(rec.bytes, "demux_family.rec");
  ExpectFrames(ReadFile(path), rec, true);
  std::remove(path.c_str());
}

// A file pushed from its first byte, in blocks of any size, gives what
// reading it gives, at the file's offsets; 70000 bytes is more than the
// family's detection looks at.
TEST_P(Families, AFilePushedFromItsFirstByteGivesEveryFrame) {
  if (kz::rec::IsStreamKind(GetParam())) GTEST_SKIP() << "a stream is pushed";
  const kz::rec::Recording rec = Write(GetParam(), 300);
  for (uint32_t maxBlock : {64u, 1500u, 70000u}) {
    SCOPED_TRACE(maxBlock);
    ExpectFrames(ReadPushed(rec, maxBlock, maxBlock), rec, true);
  }
}

// The packets come as the bytes do: a pushed file's first frame before the
// input ends, and the bytes held stay bounded (every frame read before the
// next 64 KiB arrive, or the frame was longer than that).
TEST_P(Families, APushedFileIsReadAsItArrives) {
  if (kz::rec::IsStreamKind(GetParam())) GTEST_SKIP() << "a stream is pushed";
  const kz::rec::Recording rec = Write(GetParam(), 600);
  ASSERT_GT(rec.bytes.size(), 300000u);
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_OpenStream(nullptr, 0, &d), KZ_ERR_NONE);
  const auto want = FramesFromFirstKey(rec);
  size_t seen = 0;
  constexpr size_t kBlock = 4096;
  for (size_t at = 0; at < rec.bytes.size(); at += kBlock) {
    const uint32_t n = static_cast<uint32_t>(std::min(kBlock, rec.bytes.size() - at));
    ASSERT_EQ(KZ_DEMUX_Push(d, rec.bytes.data() + at, n), KZ_ERR_NONE);
    KZ_PACKET p;
    int32_t rc;
    while ((rc = KZ_DEMUX_Read(d, &p)) == KZ_ERR_NONE)
      if (p.kind == KZ_PACKET_VIDEO) ++seen;
    ASSERT_EQ(rc, KZ_ERR_AGAIN);
    // Every frame that ends 64 KiB (plus the detection's look) before what
    // has come is out.
    const uint64_t arrived = at + n;
    size_t due = 0;
    for (const auto* f : want)
      if (f->offset + f->chunkSize + 65536 + 51200 <= arrived) ++due;
    ASSERT_GE(seen, due) << "after " << arrived << " bytes";
  }
  EXPECT_GT(seen, want.size() / 2);
  ASSERT_EQ(KZ_DEMUX_EndInput(d), KZ_ERR_NONE);
  KZ_PACKET p;
  int32_t rc;
  for (int i = 0; i < 100000 && (rc = KZ_DEMUX_Read(d, &p)) == KZ_ERR_NONE; ++i)
    if (p.kind == KZ_PACKET_VIDEO) ++seen;
  EXPECT_EQ(rc, KZ_ERR_END);
  EXPECT_EQ(seen, want.size());
  KZ_DEMUX_Close(d);
}

// The read callbacks give the packets that reading the file by name gives.
TEST_P(Families, CallbacksReadTheSamePacketsAsTheFile) {
  if (kz::rec::IsStreamKind(GetParam())) GTEST_SKIP() << "a stream is pushed";
  const kz::rec::Recording rec = Write(GetParam());
  const std::string path = Save(rec.bytes, "demux_callbacks.rec");
  const Demuxed byName = ReadFile(path);
  std::remove(path.c_str());
  MemoryInput input;
  input.bytes = &rec.bytes;
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_OpenCallbacks(ReadMemory, reinterpret_cast<KZ_USER>(&input), rec.bytes.size(), &d), KZ_ERR_NONE);
  Demuxed viaCallbacks;
  Take(d, &viaCallbacks);
  KZ_DEMUX_Close(d);
  EXPECT_GT(input.calls, 0u);
  ASSERT_EQ(viaCallbacks.packets.size(), byName.packets.size());
  for (size_t i = 0; i < byName.packets.size(); ++i) {
    EXPECT_EQ(viaCallbacks.packets[i].bytes, byName.packets[i].bytes) << i;
    EXPECT_EQ(viaCallbacks.packets[i].head.offset, byName.packets[i].head.offset) << i;
  }
}

// The index lists the key frames that reading delivers, and the figures
// count what plays.
TEST_P(Families, IndexAndFiguresMatchWhatIsRead) {
  if (kz::rec::IsStreamKind(GetParam())) GTEST_SKIP() << "a stream is pushed";
  const kz::rec::Recording rec = Write(GetParam(), 90, 15);
  const std::string path = Save(rec.bytes, "demux_index.rec");
  const Demuxed all = ReadFile(path);
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_Open(path.c_str(), &d), KZ_ERR_NONE);
  KZ_DEMUX_INFO info;
  ASSERT_EQ(KZ_DEMUX_GetInfo(d, &info), KZ_ERR_NONE);
  EXPECT_EQ(info.family, static_cast<int32_t>(rec.formatType));
  EXPECT_EQ(info.indexed, 0);
  EXPECT_EQ(info.width, static_cast<int32_t>(rec.pictureWidth));
  EXPECT_EQ(info.height, static_cast<int32_t>(rec.pictureHeight));
  EXPECT_EQ(info.inputSize, rec.bytes.size());
  uint32_t count = 0;
  ASSERT_EQ(KZ_DEMUX_GetKeyFrames(d, nullptr, 0, &count), KZ_ERR_NONE);
  std::vector<KZ_KEY_FRAME> keys(count);
  ASSERT_EQ(KZ_DEMUX_GetKeyFrames(d, keys.data(), count, &count), KZ_ERR_NONE);
  std::vector<KZ_KEY_FRAME> read;
  for (const Packet* p : all.Of(KZ_PACKET_VIDEO))
    if (p->head.key) read.push_back(KZ_KEY_FRAME{p->head.offset, p->head.frameNumber, p->head.timeMs, 0, {}});
  ASSERT_EQ(keys.size(), read.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].offset, read[i].offset);
    EXPECT_EQ(keys[i].frameNumber, read[i].frameNumber);
    EXPECT_EQ(keys[i].timeMs, read[i].timeMs);
  }
  ASSERT_EQ(KZ_DEMUX_GetInfo(d, &info), KZ_ERR_NONE);
  EXPECT_EQ(info.indexed, 1);
  EXPECT_EQ(info.frameCount, all.Of(KZ_PACKET_VIDEO).size());
  EXPECT_EQ(info.soundChunks, all.Of(KZ_PACKET_SOUND).size());
  EXPECT_EQ(info.keyFrames, count);
  KZ_DEMUX_Close(d);
  std::remove(path.c_str());
}

// A seek lands on the key frame at or before its target, and reading goes
// on from there with the frames that follow it in the file.
TEST_P(Families, SeekLandsOnTheKeyFrameAtOrBeforeTheTarget) {
  if (kz::rec::IsStreamKind(GetParam())) GTEST_SKIP() << "a stream is pushed";
  const kz::rec::Recording rec = Write(GetParam(), 90, 15);
  const std::string path = Save(rec.bytes, "demux_seek.rec");
  const Demuxed all = ReadFile(path);
  const auto video = all.Of(KZ_PACKET_VIDEO);
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_Open(path.c_str(), &d), KZ_ERR_NONE);
  for (uint32_t target : {0u, 1u, 14u, 15u, 16u, 44u, 89u, 200u, 3u}) {
    SCOPED_TRACE(target);
    size_t want = 0;
    for (size_t i = 0; i < video.size(); ++i)
      if (video[i]->head.key && video[i]->head.frameNumber <= target) want = i;
    for (int by = 0; by < 2; ++by) {
      KZ_KEY_FRAME landed{};
      const int32_t rc = by == 0 ? KZ_DEMUX_SeekFrame(d, target, &landed)
                                 : KZ_DEMUX_SeekTime(d, video[std::min<size_t>(target, video.size() - 1)]->head.timeMs, &landed);
      ASSERT_EQ(rc, KZ_ERR_NONE);
      if (by == 0) {
        EXPECT_EQ(landed.frameNumber, video[want]->head.frameNumber);
      }
      KZ_PACKET p;
      ASSERT_EQ(KZ_DEMUX_Read(d, &p), KZ_ERR_NONE);
      ASSERT_EQ(p.kind, KZ_PACKET_VIDEO);
      EXPECT_EQ(p.key, 1);
      EXPECT_EQ(p.frameNumber, landed.frameNumber);
      EXPECT_EQ(p.offset, landed.offset);
      // The next frame is the one after it in the file.
      size_t at = 0;
      while (at < video.size() && video[at]->head.offset != p.offset) ++at;
      ASSERT_LT(at, video.size());
      if (at + 1 < video.size()) {
        do ASSERT_EQ(KZ_DEMUX_Read(d, &p), KZ_ERR_NONE);
        while (p.kind != KZ_PACKET_VIDEO);
        EXPECT_EQ(p.frameNumber, video[at + 1]->head.frameNumber);
      }
    }
  }
  KZ_DEMUX_Close(d);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Families, ::testing::ValuesIn(kz::rec::AllKinds()),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           std::string name = kz::rec::KindName(param.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// ---- damage ----------------------------------------------------------------

struct DamageCase {
  const char* name;
  Kind kind;
  void (*spoil)(kz::rec::DamageInjector& inj, const kz::rec::Recording& rec);
};

void ExpectDamageReported(const kz::rec::Recording& rec, const kz::rec::DamagedRecording& damaged, const Demuxed& got) {
  EXPECT_EQ(got.last, KZ_ERR_END) << KZ_ErrorText(got.last);
  // Every frame the damage left intact, and no other.
  const auto video = got.Of(KZ_PACKET_VIDEO);
  std::vector<uint32_t> want;
  for (uint32_t i : damaged.intactFrames)
    if (i >= rec.firstKey) want.push_back(i);
  ASSERT_EQ(video.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(PayloadOf(*video[i]), rec.frames[want[i]].payload) << i;
  // Every spoiled byte lies in a reported damaged range.
  const auto ranges = got.Of(KZ_PACKET_DAMAGE);
  ASSERT_FALSE(ranges.empty());
  for (const kz::rec::DamageSpan& span : damaged.spans) {
    // A cut removes its bytes: what is left of it is the chunk it cut short.
    const uint64_t end = std::min<uint64_t>(span.offset + span.length, damaged.bytes.size());
    if (end <= span.offset) continue;
    const bool covered = std::any_of(ranges.begin(), ranges.end(), [&](const Packet* r) {
      return r->head.offset <= span.offset && end <= r->head.offset + r->head.inputBytes;
    });
    EXPECT_TRUE(covered) << span.what << " at " << span.offset << " (" << span.length << " bytes)";
  }
  // The packets tile the input from the first chunk on: nothing is lost or counted twice.
  uint64_t at = got.packets.empty() ? 0 : got.packets[0].head.offset;
  for (const Packet& p : got.packets) {
    EXPECT_EQ(p.head.offset, at);
    at = p.head.offset + p.head.inputBytes;
  }
  EXPECT_EQ(at, damaged.bytes.size());
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsReportedWhereItIsAndEveryIntactFrameIsRead) {
  const kz::rec::Recording rec = Write(GetParam().kind, 60, 12);
  kz::rec::DamageInjector inj(rec);
  GetParam().spoil(inj, rec);
  const kz::rec::DamagedRecording damaged = inj.Result();
  const std::string path = Save(damaged.bytes, "demux_damage.rec");
  ExpectDamageReported(rec, damaged, ReadFile(path));
  std::remove(path.c_str());
}

const DamageCase kDamage[] = {
    {"qfr_junk", Kind::Qfr1801File, [](auto& inj, const auto&) { inj.InsertJunk(30, 777, 5); }},
    {"qfr_flipped_id", Kind::Qfr1801File, [](auto& inj, const auto&) { inj.FlipChunkId(25); }},
    {"qfr_impossible_length", Kind::Qfr1801File, [](auto& inj, const auto&) { inj.ImpossiblePayloadLength(33); }},
    {"qfr_cut", Kind::Qfr1801File,
     [](auto& inj, const auto& rec) { inj.Truncate(rec.frames[40].offset + rec.frames[40].chunkSize / 2); }},
    {"qfr1802_junk", Kind::Qfr1802IndexFile, [](auto& inj, const auto&) { inj.InsertJunk(10, 4096, 9); }},
    {"palor_junk", Kind::PalorFile, [](auto& inj, const auto&) { inj.InsertJunk(30, 333, 3); }},
    {"palor_impossible_length", Kind::PalorFile, [](auto& inj, const auto&) { inj.ImpossiblePayloadLength(17); }},
    {"palor_cut", Kind::PalorFile,
     [](auto& inj, const auto& rec) { inj.Truncate(rec.frames[50].offset + 20); }},
    {"r520_cut", Kind::R520File,
     [](auto& inj, const auto& rec) { inj.Truncate(rec.frames[30].offset + rec.frames[30].chunkSize / 2); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Damage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& param) { return std::string(param.param.name); });

// ---- errors and misuse -----------------------------------------------------

TEST(PullApiErrors, NameTheirCause) {
  KZ_DEMUXER d = reinterpret_cast<KZ_DEMUXER>(1);
  EXPECT_EQ(KZ_DEMUX_Open(apiplay::TempPath("does-not-exist.rec").c_str(), &d), KZ_ERR_CANNOT_OPEN);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(KZ_DEMUX_Open("", &d), KZ_ERR_NO_PATH);
  EXPECT_EQ(KZ_DEMUX_Open("x", nullptr), KZ_ERR_ARGUMENT);
  std::vector<uint8_t> noise(100000);
  std::mt19937 random(3);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const std::string path = Save(noise, "demux_noise.bin");
  EXPECT_EQ(KZ_DEMUX_Open(path.c_str(), &d), KZ_ERR_NOT_RECORDING);
  std::remove(path.c_str());
  EXPECT_EQ(KZ_DEMUX_OpenStream(noise.data(), 64, &d), KZ_ERR_NOT_RECORDING);
  EXPECT_EQ(KZ_DEMUX_Read(nullptr, nullptr), KZ_ERR_ARGUMENT);
  EXPECT_EQ(KZ_DEMUX_SeekFrame(nullptr, 0, nullptr), KZ_ERR_ARGUMENT);
  KZ_DEMUX_Close(nullptr);
  KZ_DEMUX_DECODER dec = nullptr;
  EXPECT_EQ(KZ_DEMUX_DecoderOpen(0x1234, KZ_DECODE_PLAYER, &dec), KZ_ERR_ARGUMENT);
  KZ_DEMUX_DecoderClose(nullptr);
  uint8_t picture[64] = {}, out[64];
  EXPECT_EQ(KZ_DEMUX_ConvertPicture(picture, 4, 2, 99, out, sizeof(out)), KZ_ERR_FORMAT);
  EXPECT_EQ(KZ_DEMUX_ConvertPicture(picture, 4, 2, KZ_PIXEL_RGB32, out, 8), KZ_ERR_ARGUMENT);
  EXPECT_EQ(KZ_DEMUX_PictureBytes(KZ_PIXEL_I420, 5, 3), 5u * 3 + 2 * 3 * 2);
  EXPECT_EQ(KZ_DEMUX_PictureBytes(KZ_PIXEL_RGB24, 0, 3), 0u);
  for (int code : {KZ_ERR_NOT_RECORDING, KZ_ERR_AGAIN, KZ_ERR_END, KZ_ERR_FRAME_LENGTH, KZ_ERR_NO_SOUND})
    EXPECT_STRNE(KZ_ErrorText(code), "unknown error") << code;
}

TEST(PullApiErrors, PushedInputCannotSeekAndAFileTakesNoPush) {
  const kz::rec::Recording stream = Write(Kind::Qfr1801Stream);
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_OpenStream(stream.header.data(), static_cast<uint32_t>(stream.header.size()), &d), KZ_ERR_NONE);
  EXPECT_EQ(KZ_DEMUX_SeekFrame(d, 0, nullptr), KZ_ERR_NOT_SEEKABLE);
  EXPECT_EQ(KZ_DEMUX_ScanIndex(d), KZ_ERR_NOT_SEEKABLE);
  KZ_PACKET p;
  EXPECT_EQ(KZ_DEMUX_Read(d, &p), KZ_ERR_AGAIN);
  KZ_DEMUX_Close(d);
  const kz::rec::Recording file = Write(Kind::Qfr1801File);
  const std::string path = Save(file.bytes, "demux_nopush.rec");
  ASSERT_EQ(KZ_DEMUX_Open(path.c_str(), &d), KZ_ERR_NONE);
  EXPECT_EQ(KZ_DEMUX_Push(d, file.bytes.data(), 10), KZ_ERR_ARGUMENT);
  EXPECT_EQ(KZ_DEMUX_EndInput(d), KZ_ERR_ARGUMENT);
  KZ_DEMUX_Close(d);
  std::remove(path.c_str());
}

TEST(PullApiErrors, AFailingReadCallbackIsAReadError) {
  const kz::rec::Recording rec = Write(Kind::Qfr1801File, 400);
  ASSERT_GT(rec.bytes.size(), 100000u);
  MemoryInput input;
  input.bytes = &rec.bytes;
  input.failFrom = rec.bytes.size() - 1000;
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_OpenCallbacks(ReadMemory, reinterpret_cast<KZ_USER>(&input), rec.bytes.size(), &d), KZ_ERR_NONE);
  input.armed = true;
  Demuxed got;
  Take(d, &got);
  EXPECT_EQ(got.last, KZ_ERR_READ);
  EXPECT_FALSE(got.Of(KZ_PACKET_VIDEO).empty());
  KZ_DEMUX_Close(d);
}

// The decoder reads a frame only within its packet: one whose length word
// claims more is refused, whatever the rest of the buffer holds.
TEST(PullApiDecode, AFrameLongerThanItsPacketIsRefused) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = 12;
  o.encoded = kz::rec::HaveEncoder();
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = Save(rec.bytes, "demux_short.rec");
  const Demuxed all = ReadFile(path);
  std::remove(path.c_str());
  const auto video = all.Of(KZ_PACKET_VIDEO);
  ASSERT_FALSE(video.empty());
  KZ_DEMUX_DECODER dec = nullptr;
  ASSERT_EQ(KZ_DEMUX_DecoderOpen(KZ_FAMILY_QFR, KZ_DECODE_PLAYER, &dec), KZ_ERR_NONE);
  KZ_PACKET p = video[0]->head;
  p.data = video[0]->bytes.data();
  KZ_PICTURE pic;
  ASSERT_EQ(KZ_DEMUX_DecodeVideo(dec, &p, KZ_PIXEL_YUY2, &pic), KZ_ERR_NONE);
  EXPECT_EQ(pic.width, 352);
  EXPECT_EQ(pic.strides[0], 704);
  // The same frame in a buffer cut short: an exact-size heap copy, so that a
  // read past its end is a sanitizer report.
  KZ_DEMUX_DecoderReset(dec);
  std::vector<uint8_t> cut(video[0]->bytes.begin(), video[0]->bytes.end() - 16);
  p.data = cut.data();
  p.size = static_cast<uint32_t>(cut.size());
  EXPECT_EQ(KZ_DEMUX_DecodeVideo(dec, &p, KZ_PIXEL_YUY2, &pic), KZ_ERR_FRAME_LENGTH);
  KZ_DEMUX_DecoderClose(dec);
}

// Every layout of a picture is the library's conversion of its YUY2 form.
TEST(PullApiDecode, LayoutsAreConversionsOfThePackedPicture) {
  const Demuxed all = EncodedRecording(6, "demux_layouts.rec");
  const auto video = all.Of(KZ_PACKET_VIDEO);
  ASSERT_GE(video.size(), 3u);
  for (int format : {KZ_PIXEL_I420, KZ_PIXEL_RGB24, KZ_PIXEL_BGR24, KZ_PIXEL_RGB32, KZ_PIXEL_GRAY}) {
    SCOPED_TRACE(format);
    KZ_DEMUX_DECODER packed = nullptr, direct = nullptr;
    ASSERT_EQ(KZ_DEMUX_DecoderOpen(KZ_FAMILY_QFR, KZ_DECODE_PLAYER, &packed), KZ_ERR_NONE);
    ASSERT_EQ(KZ_DEMUX_DecoderOpen(KZ_FAMILY_QFR, KZ_DECODE_PLAYER, &direct), KZ_ERR_NONE);
    for (const Packet* v : video) {
      KZ_PICTURE a, b;
      ASSERT_TRUE(DecodeWithBoth(v, packed, KZ_PIXEL_YUY2, &a, direct, format, &b));
      std::vector<uint8_t> converted(KZ_DEMUX_PictureBytes(format, a.width, a.height));
      ASSERT_EQ(b.bytes, converted.size());
      ASSERT_EQ(KZ_DEMUX_ConvertPicture(a.planes[0], a.width, a.height, format, converted.data(),
                                        static_cast<uint32_t>(converted.size())),
                KZ_ERR_NONE);
      EXPECT_EQ(0, std::memcmp(converted.data(), b.planes[0], converted.size()));
    }
    KZ_DEMUX_DecoderClose(packed);
    KZ_DEMUX_DecoderClose(direct);
  }
}

// The I420 layout is the conversion of the packed picture, with and without
// text (whose rows alone go packed when the rest comes from the decoder's
// planes), whole macroblocks or not, and across a change of picture size.
struct I420Case {
  const char* name;
  Kind kind;
  int32_t family;
  uint32_t options;
  uint32_t osd;
  uint32_t osdEvery;
  uint32_t width, height;
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> sizeChanges;
};

class PullApiI420 : public ::testing::TestWithParam<I420Case> {};

TEST_P(PullApiI420, IsTheConversionOfThePackedPicture) {
  const I420Case& t = GetParam();
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(t.kind);
  o.frameCount = 14;
  o.gop = 6;
  // The encoder codes whole macroblocks; other sizes get fill frames.
  o.encoded = kz::rec::HaveEncoder() && t.width % 16 == 0 && t.height % 16 == 0;
  o.osd = t.osd;
  o.osdEvery = t.osdEvery;
  o.width = t.width;
  o.height = t.height;
  o.sizeChanges = t.sizeChanges;
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = Save(rec.bytes, std::string("demux_i420_") + t.name + ".rec");
  const Demuxed all = ReadFile(path);
  std::remove(path.c_str());
  const auto video = all.Of(KZ_PACKET_VIDEO);
  ASSERT_GE(video.size(), 10u);
  KZ_DEMUX_DECODER packed = nullptr, direct = nullptr;
  ASSERT_EQ(KZ_DEMUX_DecoderOpen(t.family, t.options, &packed), KZ_ERR_NONE);
  ASSERT_EQ(KZ_DEMUX_DecoderOpen(t.family, t.options, &direct), KZ_ERR_NONE);
  auto same = [&](const Packet* v) {
    KZ_PICTURE a, b;
    ASSERT_TRUE(DecodeWithBoth(v, packed, KZ_PIXEL_YUY2, &a, direct, KZ_PIXEL_I420, &b));
    const int32_t width = a.width & ~1;
    std::vector<uint8_t> converted(KZ_DEMUX_PictureBytes(KZ_PIXEL_I420, width, a.height));
    ASSERT_EQ(b.width, width);
    ASSERT_EQ(b.height, a.height);
    ASSERT_EQ(b.bytes, converted.size());
    // The packed rows of an odd width hold whole pixel pairs: its last column goes.
    std::vector<uint8_t> pairs(2 * static_cast<size_t>(width) * a.height);
    for (int32_t y = 0; y < a.height; ++y)
      std::memcpy(pairs.data() + 2 * static_cast<size_t>(width) * y,
                  a.planes[0] + static_cast<size_t>(a.strides[0]) * y, 2 * static_cast<size_t>(width));
    ASSERT_EQ(KZ_DEMUX_ConvertPicture(pairs.data(), width, a.height, KZ_PIXEL_I420, converted.data(),
                                      static_cast<uint32_t>(converted.size())),
              KZ_ERR_NONE);
    ASSERT_EQ(0, std::memcmp(converted.data(), b.planes[0], converted.size()));
  };
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(video[i]->head.frameNumber);
    same(video[i]);
    if (i % 4 != 1) continue;
    // A copy whose frame word the decoder refuses (bit 0 clear in the byte
    // form, bit 24 set in the word form): the last picture once more.
    SCOPED_TRACE("refused");
    Packet refused = *video[i];
    uint8_t* word = refused.bytes.data() + refused.head.payloadOffset;
    word[3] = (word[0] & 1) ? static_cast<uint8_t>(word[3] | 1) : static_cast<uint8_t>(word[3] & ~1);
    same(&refused);
  }
  KZ_DEMUX_DecoderClose(packed);
  KZ_DEMUX_DecoderClose(direct);
}

constexpr uint32_t kItems = kz::rec::kOsdDate | kz::rec::kOsdAscii;
constexpr uint32_t kManyItems = kz::rec::kOsdWide | kz::rec::kOsdEight | kz::rec::kOsdOversize | kz::rec::kOsdDate;
const I420Case kI420Cases[] = {
    {"player_items", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kItems, 1, 352, 288, {}},
    {"player_items_d1", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kItems, 1, 704, 576, {}},
    {"player_many_items", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kManyItems, 1, 704, 576, {}},
    {"player_items_every_third", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kItems, 3, 352, 288, {}},
    {"filtered_items", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER | KZ_DECODE_POST_FILTER, kItems, 2, 352, 288,
     {}},
    {"caption", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kz::rec::kOsdCaption, 1, 352, 288, {}},
    {"no_text", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kz::rec::kOsdNone, 1, 352, 288, {}},
    {"text_not_drawn", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_EXPAND_RANGE, kItems, 1, 352, 288, {}},
    {"not_expanded", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_OSD, kItems, 1, 704, 576, {}},
    {"plain", Kind::Qfr1801File, KZ_FAMILY_QFR, 0, kItems, 1, 352, 288, {}},
    {"items_other_width", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kItems, 1, 720, 576, {}},
    {"part_macroblocks", Kind::PalorFile, KZ_FAMILY_PALOR, KZ_DECODE_PLAYER, kItems, 1, 344, 280, {}},
    {"palor_whole", Kind::PalorFile, KZ_FAMILY_PALOR, KZ_DECODE_PLAYER, kItems, 1, 352, 288, {}},
    {"size_change", Kind::Qfr1801File, KZ_FAMILY_QFR, KZ_DECODE_PLAYER, kItems, 1, 352, 288,
     {{4, {704, 576}}, {9, {352, 288}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PullApiI420, ::testing::ValuesIn(kI420Cases),
                         [](const ::testing::TestParamInfo<I420Case>& i) { return std::string(i.param.name); });

// Range expansion, with and without the post-filter: the picture of a
// decoder that expands is the plain picture expanded, byte for byte (even
// bytes luma, odd bytes chroma, studio range to full range truncated toward
// zero).
class PullApiExpansion : public ::testing::TestWithParam<uint32_t> {};

uint8_t ExpandedSample(size_t at, uint8_t i) {
  if (i <= 16) return 0;
  if (at & 1) return static_cast<uint8_t>(i >= 241 ? 255 : 128 + (i - 128) * 127 / 112);
  return static_cast<uint8_t>(i >= 236 ? 255 : (i - 16) * 255 / 219);
}

TEST_P(PullApiExpansion, IsThePlainPictureExpanded) {
  const Demuxed all = EncodedRecording(8, "demux_expand.rec");
  const auto video = all.Of(KZ_PACKET_VIDEO);
  ASSERT_GE(video.size(), 3u);
  KZ_DEMUX_DECODER plain = nullptr, expanding = nullptr;
  ASSERT_EQ(KZ_DEMUX_DecoderOpen(KZ_FAMILY_QFR, GetParam(), &plain), KZ_ERR_NONE);
  ASSERT_EQ(KZ_DEMUX_DecoderOpen(KZ_FAMILY_QFR, GetParam() | KZ_DECODE_EXPAND_RANGE, &expanding), KZ_ERR_NONE);
  for (const Packet* v : video) {
    KZ_PICTURE a, b;
    ASSERT_TRUE(DecodeWithBoth(v, plain, KZ_PIXEL_YUY2, &a, expanding, KZ_PIXEL_YUY2, &b));
    ASSERT_EQ(a.bytes, b.bytes);
    for (size_t k = 0; k < a.bytes; ++k)
      ASSERT_EQ(b.planes[0][k], ExpandedSample(k, a.planes[0][k])) << "frame " << v->head.frameNumber << " byte " << k;
  }
  KZ_DEMUX_DecoderClose(plain);
  KZ_DEMUX_DecoderClose(expanding);
}

INSTANTIATE_TEST_SUITE_P(Filters, PullApiExpansion, ::testing::Values(0u, uint32_t{KZ_DECODE_POST_FILTER}));

// Sound decodes at the rate it was recorded: a G.722 chunk of 3n bytes is
// 8n samples at 16000 a second, an A-law byte one sample at 8000.
TEST(PullApiDecode, SoundDecodesAtItsRecordedRate) {
  for (Kind kind : {Kind::Qfr1801File, Kind::Qfr1802IndexFile}) {
    const kz::rec::Recording rec = Write(kind);
    const std::string path = Save(rec.bytes, "demux_sound.rec");
    const Demuxed all = ReadFile(path);
    std::remove(path.c_str());
    const auto sound = all.Of(KZ_PACKET_SOUND);
    ASSERT_FALSE(sound.empty());
    KZ_DEMUX_DECODER dec = nullptr;
    ASSERT_EQ(KZ_DEMUX_DecoderOpen(static_cast<int32_t>(rec.formatType), 0, &dec), KZ_ERR_NONE);
    for (const Packet* s : sound) {
      KZ_PACKET p = s->head;
      p.data = s->bytes.data();
      KZ_SOUND_BLOCK b;
      ASSERT_EQ(KZ_DEMUX_DecodeSound(dec, &p, &b), KZ_ERR_NONE);
      if (kind == Kind::Qfr1802IndexFile) {
        EXPECT_EQ(b.sampleRate, 16000u);
        EXPECT_EQ(b.count, p.size / 3 * 8);
      } else {
        EXPECT_EQ(b.sampleRate, 8000u);
        EXPECT_EQ(b.count, p.size);
      }
    }
    KZ_DEMUX_DecoderClose(dec);
  }
}

}  // namespace

// ---- inputs too large to walk ------------------------------------------------

// A recording's bytes, then zeros up to size, then optionally another
// recording's tail: a sparse file without the file. Counts what is read.
struct SparseInput {
  const std::vector<uint8_t>* head = nullptr;
  const std::vector<uint8_t>* tail = nullptr;
  uint64_t size = 0;
  uint64_t bytesRead = 0;
};

int32_t KZ_CALLBACK ReadSparse(KZ_USER user, uint64_t offset, uint8_t* buffer, uint32_t size) {
  auto* in = reinterpret_cast<SparseInput*>(user);
  const uint64_t n = std::min<uint64_t>(size, in->size - offset);
  const uint64_t tailAt = in->tail ? in->size - in->tail->size() : in->size;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = offset + i;
    buffer[i] = at < in->head->size() ? (*in->head)[at] : at >= tailAt ? (*in->tail)[at - tailAt] : 0;
  }
  in->bytesRead += n;
  return static_cast<int32_t>(n);
}

struct SparseCase {
  const char* name;
  Kind kind;
  int32_t openResult;
};

class SparseOpen : public ::testing::TestWithParam<SparseCase> {};

// 5 GiB whose end holds no frame: the open fails after reading a small part.
TEST_P(SparseOpen, FailsInProportionToWhatItReads) {
  const kz::rec::Recording rec = Write(GetParam().kind, 30, 10);
  SparseInput input;
  input.head = &rec.bytes;
  input.size = uint64_t{5} << 30;
  KZ_DEMUXER d = nullptr;
  EXPECT_EQ(KZ_DEMUX_OpenCallbacks(ReadSparse, reinterpret_cast<KZ_USER>(&input), input.size, &d),
            GetParam().openResult);
  EXPECT_EQ(d, nullptr);
  EXPECT_LT(input.bytesRead, uint64_t{256} << 20);
}

const SparseCase kSparse[] = {
    {"qfr", Kind::Qfr1801File, KZ_ERR_BAD_FILE},
    {"palor", Kind::PalorFile, KZ_ERR_END_SEEK},
};
INSTANTIATE_TEST_SUITE_P(Cases, SparseOpen, ::testing::ValuesIn(kSparse),
                         [](const ::testing::TestParamInfo<SparseCase>& param) { return std::string(param.param.name); });

// A hole of 3 GiB between the frames: what comes before it is read, the rest
// is one report of damage, and reading stops without walking the hole.
TEST(SparseRead, AHoleTooLongToWalkEndsTheReadingWithDamage) {
  const kz::rec::Recording rec = Write(Kind::Qfr1801File, 40, 10);
  SparseInput input;
  input.head = &rec.bytes;
  input.tail = &rec.bytes;  // a last frame at the end, so that the open succeeds
  input.size = rec.bytes.size() + (uint64_t{3} << 30) + rec.bytes.size();
  KZ_DEMUXER d = nullptr;
  ASSERT_EQ(KZ_DEMUX_OpenCallbacks(ReadSparse, reinterpret_cast<KZ_USER>(&input), input.size, &d), KZ_ERR_NONE);
  Demuxed got;
  Take(d, &got);
  KZ_DEMUX_Close(d);
  EXPECT_EQ(got.last, KZ_ERR_END);
  EXPECT_EQ(got.Of(KZ_PACKET_VIDEO).size(), rec.frames.size() - rec.firstKey);
  uint64_t at = got.packets.empty() ? 0 : got.packets[0].head.offset;
  for (const Packet& p : got.packets) {
    EXPECT_EQ(p.head.offset, at);
    at = p.head.offset + p.head.inputBytes;
  }
  EXPECT_EQ(at, input.size);
  EXPECT_LT(input.bytesRead, uint64_t{512} << 20);
}

// ---- the player's walks agree with what reading delivers ---------------------

struct LengthCase {
  const char* name;
  Kind kind;
};

class WrongLength : public ::testing::TestWithParam<LengthCase> {};

// One frame says about 192 KB where it holds a few hundred bytes. The parser
// finds no chunk id after that length and resynchronises; the player's
// key-frame index must then list the key frames that reading delivers, not
// lose the 150 frames the jump would pass over.
TEST_P(WrongLength, ThePlayersIndexListsTheKeyFramesThatAreRead) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(GetParam().kind);
  o.frameCount = 400;
  o.gop = 10;
  o.payloadMin = 1024;
  o.payloadMax = 1024;
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const kz::rec::FrameTruth& f = rec.frames[40];
  std::vector<uint8_t> bytes = rec.bytes;
  if (kz::rec::IsQfrKind(GetParam().kind)) {
    kz::rec::BitWriter::PutAt(bytes, static_cast<uint32_t>(f.offset * 8) + f.payloadLengthBit, 0x30000, 24);
  } else {
    const uint32_t wrong = 0x30000;
    for (int i = 0; i < 4; ++i) bytes[f.offset + 12 + i] = static_cast<uint8_t>(wrong >> (8 * i));
  }
  const std::string path = Save(bytes, "demux_wronglength.rec");
  const Demuxed all = ReadFile(path);
  std::vector<uint64_t> readKeys;
  for (const Packet* p : all.Of(KZ_PACKET_VIDEO))
    if (p->head.key) readKeys.push_back(p->head.offset);
  EXPECT_EQ(all.Of(KZ_PACKET_VIDEO).size(), rec.frames.size() - rec.firstKey - 1);

  const int32_t port = 7;
  ASSERT_EQ(KZ_PLAY_OpenFile(port, path.c_str()), 1);
  uint32_t length = 0;
  ASSERT_TRUE(apiplay::WaitFor(
      [&] {
        length = 0;
        return KZ_PLAY_GetIndexInfo(port, nullptr, &length) == 1 && length > 0;
      },
      20000));
  std::vector<KeyFrameEntry> index(length / sizeof(KeyFrameEntry));
  ASSERT_EQ(KZ_PLAY_GetIndexInfo(port, index.data(), &length), 1);
  KZ_PLAY_CloseFile(port);
  std::remove(path.c_str());
  std::vector<uint64_t> indexed;
  for (const KeyFrameEntry& e : index) indexed.push_back(e.fileOffset);
  EXPECT_EQ(indexed, readKeys);
}

const LengthCase kLengths[] = {{"qfr", Kind::Qfr1801File}, {"palor", Kind::PalorFile}};
INSTANTIATE_TEST_SUITE_P(Cases, WrongLength, ::testing::ValuesIn(kLengths),
                         [](const ::testing::TestParamInfo<LengthCase>& param) { return std::string(param.param.name); });
