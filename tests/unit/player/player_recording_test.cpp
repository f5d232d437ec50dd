// The engine over the library's own readers and decoder, on recordings made
// by the recording writer: seeks compared with a direct decode from the key
// frame, planar byte counts, streams, and the end-of-file window message.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "container/video_decoder_adapter.h"
#include "formats/frame_record.h"
#include "output/colour.h"
#include "player/player_port.h"
#include "recording_support.h"
#include "recording_writer.h"
#include "requirements.h"
#include "player_port_access.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
// Set where the Xlib header is found. Without it the window test at the end is not compiled, and
// the others need no X11.
#define KZ_TEST_HAVE_X11 1
#endif

namespace {

using kz::rec::Kind;

using recsupport::FilePicture;
using recsupport::Shown;
using recsupport::WaitUntil;

std::string Temp(const std::string& name) { return recsupport::Temp("kzplayrec", name); }

// Makes a recording without sound or OSD, so what reaches the decode callback is pictures. EXPECT
// rather than ASSERT, which cannot be used in a function that returns a value: after a failure the
// caller still gets rec back and goes on.
kz::rec::Recording Make(Kind kind, uint32_t frames, uint32_t gop) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kind);
  o.frameCount = frames;
  o.gop = gop;
  o.osd = kz::rec::kOsdNone;
  o.encoded = kz::rec::HaveEncoder();
  o.audioEvery = 0;
  kz::rec::Recording rec;
  std::string error;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  return rec;
}

// Guards the three lists below. OnDecode appends to all of them under one lock, so the same index
// means the same delivered frame in each.
std::mutex g_mutex;
std::vector<std::vector<uint8_t>> g_pictures;
std::vector<int32_t> g_bytes, g_types;

// Copies the bytes instead of keeping the pointer, so a test can compare a picture after the
// callback has returned.
void KZ_CALLBACK OnDecode(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_bytes.push_back(bytes);
  g_types.push_back(info->type);
  g_pictures.emplace_back(data, data + bytes);
}

class Recordings : public ::testing::Test {
protected:
  // The lists are globals and outlive a test. Without clearing, waits such as "at least 3
  // pictures" would be met by the pictures of the test before.
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pictures.clear();
    g_bytes.clear();
    g_types.clear();
  }
  // Runs after a failed ASSERT too, so a test that stops halfway still closes its file or stream.
  void TearDown() override {
    port_.CloseFile();
    port_.CloseStream();
  }
  kz::PlayerPort port_;
};

TEST_F(Recordings, SeeksLandOnTheFrameDecodedFromItsKeyFrame) {
  // Key frames are the multiples of 12: frame 30 has to be decoded from 24 on, and frames 29 and
  // 28 from 24 again.
  const kz::rec::Recording rec = Make(Kind::Qfr1801File, 80, 12);
  const std::string path = Temp("seek.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  kz::PlayerPort& p = port_;
  ASSERT_EQ(p.OpenFile(path.c_str()), 1) << p.LastError();
  EXPECT_EQ(p.GetProductID(), 0x1801);
  p.SetDecodeCallback(OnDecode, 0, 0, 0);
  p.Play(0);
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pictures.size() >= 3;
  }, 20000));
  // Playback has to stand still from here on. Otherwise the next frame could replace the picture
  // between a seek and its comparison.
  p.Pause();
  ASSERT_TRUE(WaitUntil([&] { return kz::PlayerPortAccess::Clock(p).isPaused == 1; }, 100));
  // The index thread may still be scanning.
  ASSERT_TRUE(WaitUntil([&] { return p.SetCurrentFrameNum(30) == 1; }, 20000));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 30u);
  EXPECT_EQ(Shown(p), FilePicture(rec, 30));
  ASSERT_EQ(p.OneByOneBack(), 1);
  EXPECT_EQ(Shown(p), FilePicture(rec, 29));
  ASSERT_EQ(p.OneByOneBack(), 1);
  EXPECT_EQ(Shown(p), FilePicture(rec, 28));
  // 2010 ms falls in frame 50 at 40 ms a frame, yet 48 = 4 x 12 is expected: a seek by time stops
  // on the key frame before it, while SetCurrentFrameNum(30) above lands on frame 30 itself.
  ASSERT_EQ(p.SetPlayTime(50 * 40 + 10), 1);  // key frame 48
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playFrameNo, 48u);
  EXPECT_EQ(Shown(p), FilePicture(rec, 48));
  ASSERT_EQ(p.SetPlayPos(0.5f), 1);
  // The frame for position 0.5 is not fixed here. The port is asked which one it shows, and the
  // picture must belong to that number.
  EXPECT_EQ(Shown(p), FilePicture(rec, kz::PlayerPortAccess::Clock(p).playFrameNo));
  // A step forwards is shown through the callbacks, range-expanded.
  const uint32_t at = kz::PlayerPortAccess::Clock(p).playFrameNo;
  // Counted before the step, so that exactly one more picture shows the step was delivered. The
  // port is still paused, so normal playback adds none.
  size_t before;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    before = g_pictures.size();
  }
  p.OneByOne();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pictures.size() == before + 1;
  }, 20000));
  // Decoded before the lock is taken, so the callback is not held up meanwhile. The lock below
  // ends with the test body, before TearDown closes the port.
  const std::vector<uint8_t> want = FilePicture(rec, at + 1);
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(g_pictures.back(), want);
  // 352 x 288 x 2: YUY2 takes two bytes a pixel.
  EXPECT_EQ(g_bytes.back(), 202752);
  EXPECT_EQ(g_types.back(), KZ_FRAME_YUY2);
}

TEST_F(Recordings, PlanarOutputOf352x288) {
  const kz::rec::Recording rec = Make(Kind::Qfr1801File, 30, 10);
  const std::string path = Temp("planar.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  ASSERT_EQ(port_.OpenFile(path.c_str()), 1);
  // The last argument selects planar output. The other tests pass 0 and get YUY2.
  port_.SetDecodeCallback(OnDecode, 0, 0, 1);
  port_.Play(0);
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pictures.size() >= 2;
  }, 20000));
  std::lock_guard<std::mutex> lock(g_mutex);
  // YV12 is a full luma plane and two quarter-size chroma planes: 101376 + 2 x 25344 = 152064.
  EXPECT_EQ(g_bytes[0], 152064);
  EXPECT_EQ(g_types[0], KZ_FRAME_YV12);
}

// A header may announce a picture wider than the 720 x 576 buffer: the
// buffer grows with it and the decoder never writes past it.
TEST_F(Recordings, WiderPicturesGrowThePictureBuffer) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = 40;
  o.gop = 10;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 0;
  o.encoded = kz::rec::HaveEncoder();
  // The size changes at frame 20, which is also a key frame with a group of 10, so no frame refers
  // back to a picture of the other size.
  o.sizeChanges = {{20, {1024, 576}}};
  kz::rec::Recording rec;
  std::string error;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec, &error)) << error;
  const std::string path = Temp("wide.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  ASSERT_EQ(port_.OpenFile(path.c_str()), 1);
  port_.SetDecodeCallback(OnDecode, 0, 0, 0);
  port_.Play(0);
  port_.SetPlaySpeed(8, 0);
  // Nothing in this test calls Pause, so a paused port means the end of the file was reached.
  ASSERT_TRUE(WaitUntil([&] { return kz::PlayerPortAccess::Clock(port_).isPaused == 1; }, 20000));
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only 20 frames have the small size, so 30 deliveries reach past the change and the last entry
  // must be a wide one.
  ASSERT_GE(g_bytes.size(), 30u);
  EXPECT_EQ(g_bytes.front(), 352 * 288 * 2);
  EXPECT_EQ(g_bytes.back(), 1024 * 576 * 2);
}

// The mode goes to SetOpenMode. Mode 2 is the paced one, which the test also speeds up.
struct StreamKind {
  const char* name;
  Kind kind;
  int32_t mode;
};
class RecordedStreams : public Recordings, public ::testing::WithParamInterface<StreamKind> {};

TEST_P(RecordedStreams, RandomBlocksArriveAsPictures) {
  const StreamKind& c = GetParam();
  const kz::rec::Recording rec = Make(c.kind, 40, 10);
  kz::PlayerPort& p = port_;
  p.SetOpenMode(c.mode);
  ASSERT_EQ(p.OpenStream(rec.header.data(), static_cast<uint32_t>(rec.header.size()), 0), 1);
  p.SetDecodeCallback(OnDecode, 0, 0, 0);
  p.Play(0);
  if (c.mode == 2) p.SetPlaySpeed(8, 0);
  // A fixed seed gives the same sequence of block sizes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  size_t off = 0;
  while (off < rec.bytes.size()) {
    // Sizes from 1 to 5000 bytes take no notice of frame borders: a header or picture may be split
    // over several calls. The next line cuts the last block to what is left.
    size_t n = std::uniform_int_distribution<size_t>(1, 5000)(rng);
    if (n > rec.bytes.size() - off) n = rec.bytes.size() - off;
    // The offset moves only when the port took the block. After a refusal the loop waits 1 ms and
    // offers data from the same offset again, with a newly drawn size, so no byte is lost or sent
    // twice.
    if (p.InputData(rec.bytes.data() + off, static_cast<uint32_t>(n), 0)) off += n;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pictures.size() >= 30;
  }, 20000));
  EXPECT_EQ(p.CloseStream(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordedStreams,
                         ::testing::Values(StreamKind{"qfr_live", Kind::Qfr1801Stream, 1},
                                           StreamKind{"qfr_paced", Kind::Qfr1801Stream, 2},
                                           StreamKind{"palor_live", Kind::PalorStream, 1}),
                         [](const ::testing::TestParamInfo<StreamKind>& param) { return param.param.name; });

std::atomic<int> g_soundBlocks{0};
std::atomic<int> g_soundBadInfo{0};
// Sound blocks must come with zero width, height, frame rate and user values. A block that breaks
// this is counted as bad and still counted as a block, so both totals can be checked apart.
void KZ_CALLBACK OnSound(int32_t, uint8_t*, int32_t bytes, FrameInfo* info, KZ_USER u1, KZ_USER u2) {
  if (info->type != KZ_FRAME_AUDIO) return;
  if (info->width != 0 || info->height != 0 || info->frameRate != 0 || u1 != 0 || u2 != 0 || bytes <= 0)
    g_soundBadInfo.fetch_add(1);
  g_soundBlocks.fetch_add(1);
}

// A missing file counts as 0 bytes, which is what a phase sees when nothing was written after it
// removed the device file.
long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// Sound through ALSA's file plugin: the recording's audio reaches the device
// at normal speed and not at other speeds or while paused.
TEST_F(Recordings, SoundReachesTheDeviceOnlyAtNormalSpeed) {
  const std::string device = Temp("device.raw");
  const std::string conf = Temp("asound.conf");
  {
    std::FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Makes the default device a file writer in front of a null device: the samples land in the
    // raw file and no sound card is needed.
    std::fprintf(f, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"%s\"\n  format \"raw\"\n}\n",
                 device.c_str());
    std::fclose(f);
  }
  // Read by ALSA at its first use in this process.
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = 200;
  o.gop = 25;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = 1;
  o.audioBytes = 320;  // 40 ms of A-law per video frame
  o.codec = kz::rec::AudioCodec::ALaw;
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  const std::string path = Temp("sound.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  kz::PlayerPort& p = port_;
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  EXPECT_EQ(p.OpenSound(), 0);  // not playing yet
  p.SetDecodeCallback(OnSound, 0, 0, 0);
  p.Play(0);
  // Where sound must flow, the phase waits (within a generous bound, as a
  // loaded host may be slow) for more than 10 blocks and 2000 bytes at the
  // device; where it must not, it looks for 800 ms.
  auto phase = [&](const char* what, bool flowing) {
    // Removed before sound is switched on, so the size read at the end holds this phase's bytes
    // alone. The block counter starts again for the same reason.
    std::remove(device.c_str());
    g_soundBlocks.store(0);
    EXPECT_EQ(p.OpenSound(), 1) << what;
    EXPECT_TRUE(kz::PlayerPortAccess::SoundOn(p)) << what;
    if (flowing) {
      for (int ms = 0; ms < 20000 && (g_soundBlocks.load() <= 10 || FileSize(device) <= 2000); ms += 10) {
        if (ms >= 3000 && g_soundBlocks.load() > 10 && FileSize(device) == 0) break;  // no device: skipped below
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    // Sound is closed before the file is measured. The result is the pair of bytes at the device
    // and blocks at the callback.
    p.CloseSound();
    return std::make_pair(FileSize(device), g_soundBlocks.load());
  };
  const auto normal = phase("normal", true);
  KZ_NEED_PACKAGE(!(normal.first == 0 && normal.second > 0),
                  "an ALSA device at build time (sound went to the callback only)", "libasound2-dev");
  EXPECT_GT(normal.first, 2000) << "8000 bytes of A-law a second";
  EXPECT_GT(normal.second, 10);
  EXPECT_EQ(g_soundBadInfo.load(), 0);
  p.Fast();
  const auto fast = phase("fast", false);
  EXPECT_EQ(fast.second, 0);
  // A small remainder is allowed at the device, but none at the callback.
  EXPECT_LT(fast.first, 400);
  p.Play(0);  // normal speed again
  p.Slow();
  const auto slow = phase("slow", false);
  EXPECT_EQ(slow.second, 0);
  // Back to normal speed first, so that the silence in the next phase comes from the pause and not
  // from slow play.
  p.Play(0);
  p.Pause();
  const auto paused = phase("paused", false);
  EXPECT_EQ(paused.second, 0);
  EXPECT_LT(paused.first, 400);
  std::remove(device.c_str());
  std::remove(conf.c_str());
}

#ifdef KZ_TEST_HAVE_X11
// Linux: the end of the file reaches a window as a ClientMessage.
TEST_F(Recordings, EndOfFileMessageReachesTheWindow) {
  Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  KZ_NEED_DISPLAY(d != nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
  XSelectInput(d, w, StructureNotifyMask);
  // Sends the buffered create request, so the server knows the window before its id is handed to
  // the port.
  XFlush(d);
  // False creates the atom if it does not exist yet, so it does not matter which side asks for the
  // name first.
  const Atom type = XInternAtom(d, "KZ_PLAY_MESSAGE", False);
  const kz::rec::Recording rec = Make(Kind::Qfr1801File, 30, 10);
  const std::string path = Temp("end.qfr");
  ASSERT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  // Not 0, because data below starts as zeros: a message without the port number would fail the
  // checks.
  port_.portNumber = 7;
  ASSERT_EQ(port_.OpenFile(path.c_str()), 1);
  port_.SetFileEndMsg(w, 0x0465);
  port_.Play(0);
  port_.SetPlaySpeed(16, 0);
  int messages = 0;
  long data[3] = {0, 0, 0};
  // 30 frames at 16x take 0.1 s; the deadline is for a loaded host.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (messages == 0 && std::chrono::steady_clock::now() < deadline) {
    // XNextEvent blocks on an empty queue, so it is called only while events are pending. This
    // keeps the deadline of the outer loop working.
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == type) {
        ++messages;
        for (int k = 0; k < 3; ++k) data[k] = e.xclient.data.l[k];
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(data[0], 0x0465);
  EXPECT_EQ(data[1], 7);
  EXPECT_EQ(data[2], 7);
  // Paused at the end, no further message.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The window is never mapped, so no map or resize events are expected in the queue either.
  EXPECT_EQ(XPending(d), 0);
  // The port is closed before the window goes, so it has no destroyed window left to send to.
  port_.CloseFile();
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}
#endif

}  // namespace
