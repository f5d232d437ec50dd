// kzgst_bench [--seconds N] [--width W --height H] [--runs R] [--quantiser Q]
// Pictures per second decoded, in one run on the same noisy content:
//   - through the plugin: filesrc ! kzdemux ! kzvideodec ! fakesink (YUY2, the
//     decoder's own layout, as the decoder gives it and with the player's
//     picture work, kzvideodec's default; and I420)
//   - by the library's standalone decoder on the same frames (KZ_PLAY_DecFrameEx)
//   - by avdec_mpeg4 (gst-libav) on the MPEG-4 Part 2 twin of the frames, the
//     same coding decisions written in the standard syntax, in one thread and
//     in its own default threads
// Medians of the runs, and the plugin's speed as a ratio of each.
#include <unistd.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "encoder.h"
#include "kzgst_harness.h"
#include "recording_writer.h"

namespace {

struct Options {
  int seconds = 60, width = 704, height = 576, runs = 5, quantiser = 5;
};

struct Content {
  std::vector<std::vector<uint8_t>> frames;  // our syntax, word form
  std::vector<std::vector<uint8_t>> vops;    // the MPEG-4 twin, headers before the first
  std::vector<bool> keys;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A moving pattern with noise in every picture, which costs a decoder what
// camera noise does: many coefficients in every block.
Content Encode(const Options& o) {
  kz::enc::EncoderSettings s;
  s.width = static_cast<uint32_t>(o.width);
  s.height = static_cast<uint32_t>(o.height);
  s.quantiser = o.quantiser;
  s.intraPeriod = 25;
  s.mpeg4Compatible = true;
  kz::enc::Encoder encoder(s);
  const int w = o.width, h = o.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
  uint32_t noise = 12345;
  Content c;
  for (int f = 0; f < o.seconds * 25; ++f) {
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) {
        int value = ((xx + 2 * f) / 8 + (yy + f) / 8) % 2 ? 200 + (xx * yy) % 37 : 40 + (xx + yy + f) % 61;
        noise = noise * 1103515245u + 12345u;
        value += static_cast<int>((noise >> 16) % 21) - 10;
        y[static_cast<size_t>(yy) * w + xx] = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(96 + (i + f) % 64);
      v[i] = static_cast<uint8_t>(160 - (i / cw + f) % 64);
    }
    kz::enc::InputPicture p;
    p.y = y.data();
    p.u = u.data();
    p.v = v.data();
    p.yStride = w;
    p.uStride = p.vStride = cw;
    kz::enc::EncodedFrame frame;
    if (!encoder.Encode(p, &frame)) break;
    c.frames.push_back(frame.bytes);
    c.vops.push_back(frame.mpeg4);
    c.keys.push_back(frame.keyFrame);
  }
  return c;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PALOR recording of the frames: the writer's file header and 16-byte
// chunk headers (a group of 25 with its key frame first), the frame numbers
// and payload lengths set for our frames.
bool WriteRecording(const Options& o, const Content& c, const std::string& path) {
  kz::rec::RecordingOptions ro = kz::rec::DefaultOptions(kz::rec::Kind::PalorFile);
  ro.frameCount = 25;
  ro.gop = 25;
  ro.width = static_cast<uint32_t>(o.width);
  ro.height = static_cast<uint32_t>(o.height);
  ro.audioEvery = 0;
  ro.palorChunkHeader = 16;
  kz::rec::Recording rec;
  std::string why;
  if (!kz::rec::WriteRecording(ro, &rec, &why)) {
    std::fprintf(stderr, "kzgst_bench: %s\n", why.c_str());
    return false;
  }
  std::vector<uint8_t> out(rec.bytes.begin(), rec.bytes.begin() + rec.headerAreaSize);
  for (size_t i = 0; i < c.frames.size(); ++i) {
    const kz::rec::FrameTruth& t = rec.frames[c.keys[i] ? 0 : 1 + i % 24];
    const uint32_t payload = static_cast<uint32_t>((c.frames[i].size() + 3) & ~size_t{3});
    const size_t at = out.size();
    out.insert(out.end(), rec.bytes.begin() + static_cast<long>(t.offset),
               rec.bytes.begin() + static_cast<long>(t.offset) + 16);
    PutLe32(out.data() + at + 8, ro.firstFrameNumber + static_cast<uint32_t>(i));
    PutLe32(out.data() + at + 12, payload);
    out.insert(out.end(), c.frames[i].begin(), c.frames[i].end());
    out.resize(at + 16 + payload, 0);
  }
  // The writer's closing sound chunk, so that the last frame has a successor.
  const kz::rec::ChunkTruth& tail = rec.chunks.back();
  if (tail.kind == kz::rec::ChunkKind::Audio)
    out.insert(out.end(), rec.bytes.begin() + static_cast<long>(tail.offset),
               rec.bytes.begin() + static_cast<long>(tail.offset + tail.size));
  return kz::rec::SaveFile(path, out);
}

void CountPicture(GstElement*, GstBuffer*, GstPad*, gpointer counter) { ++*static_cast<size_t*>(counter); }

// Plays a pipeline to EOS; pictures per second, 0 on a failure or when its
// fakesink (named out) saw fewer pictures than there are.
double Play(GstElement* pipeline, size_t pictures) {
  size_t seen = 0;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(sink, "signal-handoffs", TRUE, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(CountPicture), &seen);
  gst_object_unref(sink);
  auto start = std::chrono::steady_clock::now();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 3600 * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  double s = Seconds(start);
  bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (ok && seen != pictures) std::fprintf(stderr, "kzgst_bench: %zu pictures of %zu came out\n", seen, pictures);
  return ok && seen == pictures ? static_cast<double>(pictures) / s : 0.0;
}

// options: kzvideodec's properties; by default the player's picture work
// (range expansion, on-screen text).
double PluginRun(const std::string& path, const char* format, const char* options, size_t pictures) {
  kzgst::Pipeline p("filesrc location=" + path + " ! kzdemux ! kzvideodec " + options + " ! video/x-raw,format=" +
                    format +
                    " ! fakesink name=out sync=false");
  return p.error.empty() ? Play(p.get(), pictures) : 0.0;
}

double StandaloneRun(const Content& c, int width, int height) {
  const int cw = (width + 15) & ~15, chh = (height + 15) & ~15;
  KZ_DECODER dec = KZ_PLAY_DecInit(cw, chh);
  std::vector<uint8_t> out(static_cast<size_t>(cw) * chh * 2);
  // The decoder takes a frame 16 bytes into its buffer; zeros after it.
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& f : c.frames) {
    std::vector<uint8_t> in(16, 0);
    in.insert(in.end(), f.begin(), f.end());
    in.resize(in.size() + 64, 0);
    inputs.push_back(std::move(in));
  }
  auto start = std::chrono::steady_clock::now();
  for (auto& in : inputs) KZ_PLAY_DecFrameEx(dec, in.data(), out.data(), 1);
  double s = Seconds(start);
  KZ_PLAY_DecFree(dec);
  return static_cast<double>(c.frames.size()) / s;
}

// The twin through avdec_mpeg4, every VOP queued in appsrc before it plays.
double LibavRun(const Options& o, const Content& c, int threads) {
  char caps[160];
  std::snprintf(caps, sizeof caps, "video/mpeg,mpegversion=4,systemstream=false,width=%d,height=%d,framerate=25/1",
                o.width, o.height);
  kzgst::Pipeline p(std::string("appsrc name=src format=time max-bytes=0 caps=\"") + caps +
                    "\" ! avdec_mpeg4 max-threads=" + std::to_string(threads) + " ! fakesink name=out sync=false");
  if (!p.error.empty()) return 0.0;
  GstAppSrc* src = GST_APP_SRC(p.element("src"));
  for (size_t i = 0; i < c.vops.size(); ++i) {
    GstBuffer* b = gst_buffer_new_memdup(c.vops[i].data(), c.vops[i].size());
    GST_BUFFER_PTS(b) = i * 40 * GST_MSECOND;
    GST_BUFFER_DURATION(b) = 40 * GST_MSECOND;
    if (!c.keys[i]) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
    gst_app_src_push_buffer(src, b);
  }
  gst_app_src_end_of_stream(src);
  return Play(p.get(), c.vops.size());
}

bool HaveElement(const char* name) {
  GstElementFactory* f = gst_element_factory_find(name);
  if (f) gst_object_unref(f);
  return f != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--seconds") o.seconds = v;
    else if (a == "--width") o.width = v;
    else if (a == "--height") o.height = v;
    else if (a == "--runs") o.runs = v;
    else if (a == "--quantiser") o.quantiser = v;
    else {
      std::fprintf(stderr, "usage: kzgst_bench [--seconds N] [--width W --height H] [--runs R] [--quantiser Q]\n");
      return 2;
    }
  }
  if (o.seconds < 1 || o.runs < 1) return 2;
  kzgst::InitGstreamer();
  const Content c = Encode(o);
  if (c.frames.empty()) {
    std::fprintf(stderr, "kzgst_bench: the encoder made no frames\n");
    return 1;
  }
  const std::string path = std::string(g_get_tmp_dir()) + "/kzgst-bench-" + std::to_string(getpid()) + ".kz";
  if (!WriteRecording(o, c, path)) return 1;
  const bool libav = HaveElement("avdec_mpeg4");
  std::vector<double> bare, yuy2, i420, standalone, av1, avn;
  for (int r = 0; r < o.runs; ++r) {
    bare.push_back(PluginRun(path, "YUY2", "expand-range=false osd=false", c.frames.size()));
    yuy2.push_back(PluginRun(path, "YUY2", "", c.frames.size()));
    i420.push_back(PluginRun(path, "I420", "", c.frames.size()));
    standalone.push_back(StandaloneRun(c, o.width, o.height));
    if (libav) {
      av1.push_back(LibavRun(o, c, 1));
      avn.push_back(LibavRun(o, c, 0));
    }
  }
  std::remove(path.c_str());
  size_t bytes = 0;
  for (const auto& f : c.frames) bytes += f.size();
  const double z = Median(bare), a = Median(yuy2), b = Median(i420), s = Median(standalone);
  std::printf("%zu frames %dx%d, noisy, quantiser %d, %.1f kB a frame; medians of %d runs\n", c.frames.size(),
              o.width, o.height, o.quantiser, bytes / 1024.0 / c.frames.size(), o.runs);
  std::printf("%-52s %8.1f pictures/s\n", "filesrc ! kzdemux ! kzvideodec (YUY2, decoder's range)", z);
  std::printf("%-52s %8.1f pictures/s\n", "filesrc ! kzdemux ! kzvideodec (YUY2) ! fakesink", a);
  std::printf("%-52s %8.1f pictures/s\n", "filesrc ! kzdemux ! kzvideodec (I420) ! fakesink", b);
  std::printf("%-52s %8.1f pictures/s\n", "KZ_PLAY_DecFrameEx alone, same frames (YUY2)", s);
  if (libav) {
    std::printf("%-52s %8.1f pictures/s\n", "appsrc ! avdec_mpeg4 max-threads=1 (I420), twin", Median(av1));
    std::printf("%-52s %8.1f pictures/s\n", "appsrc ! avdec_mpeg4 (its own threads), twin", Median(avn));
  }
  std::printf("ratio plugin YUY2, decoder's range / standalone %.2f\n", z / s);
  std::printf("ratio plugin YUY2, player's pictures / standalone %.2f\n", a / s);
  if (libav) {
    std::printf("ratio plugin I420 / avdec_mpeg4, 1 thread %.2f\n", b / Median(av1));
    std::printf("ratio plugin I420 / avdec_mpeg4, threads  %.2f\n", b / Median(avn));
  } else {
    std::printf("avdec_mpeg4 is not installed (Debian: gstreamer1.0-libav): no libav ratios\n");
  }
  return 0;
}
