// kzgst_bench [RECORDING]: pictures per second decoded
//   - through the plugin: filesrc ! kzdemux ! kzvideodec ! fakesink
//   - by the library's standalone decoder on the same frames (KZ_PLAY_DecFrameEx)
//   - by the library's player (decode callback, playing as fast as it decodes)
// Medians of several runs, and the plugin's speed as a ratio of each.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "kzgst_harness.h"
#include "recording_writer.h"

namespace {

constexpr int kRuns = 7;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Frames per second through the plugin, into a fakesink.
double PluginRun(const std::string& path, size_t frames) {
  kzgst::Pipeline p("filesrc location=" + path +
                    " ! kzdemux name=d d.video_0 ! kzvideodec ! video/x-raw,format=YUY2 ! fakesink sync=false");
  auto start = std::chrono::steady_clock::now();
  gst_element_set_state(p.get(), GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p.get());
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 600 * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  double s = Seconds(start);
  bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  return ok ? static_cast<double>(frames) / s : 0.0;
}

// The coded frames as kzdemux hands them over, for the standalone decoder.
std::vector<std::vector<uint8_t>> CodedFrames(const std::string& path, int* width, int* height) {
  kzgst::Pipeline p("filesrc location=" + path + " ! kzdemux name=d d.video_0 ! appsink name=out sync=false");
  kzgst::RunResult run = p.RunToEnd(600);
  std::vector<std::vector<uint8_t>> frames;
  for (auto& s : run.samples) frames.push_back(std::move(s.bytes));
  int32_t port = KZ_PLAY_OpenFileEx(path.c_str());
  KZ_PLAY_GetPictureSize(port, width, height);
  KZ_PLAY_CloseFile(port);
  if (*width <= 0) *width = 352, *height = 288;
  return frames;
}

double StandaloneRun(const std::vector<std::vector<uint8_t>>& frames, int width, int height) {
  KZ_DECODER dec = KZ_PLAY_DecInit((width + 15) & ~15, (height + 15) & ~15);
  std::vector<uint8_t> out(static_cast<size_t>((width + 15) & ~15) * ((height + 15) & ~15) * 2);
  std::vector<uint8_t> in;
  auto start = std::chrono::steady_clock::now();
  for (const auto& f : frames) {
    // As kzvideodec does: the frame 16 bytes into a zero-padded buffer.
    in.assign(16, 0);
    in.insert(in.end(), f.begin(), f.end());
    in.resize(in.size() + 64, 0);
    KZ_PLAY_DecFrameEx(dec, in.data(), out.data(), 1);
  }
  double s = Seconds(start);
  KZ_PLAY_DecFree(dec);
  return static_cast<double>(frames.size()) / s;
}

double PlayerRun(const std::string& path) {
  int w, h;
  auto start = std::chrono::steady_clock::now();
  auto pictures = kzgst::LibraryPictures(path, &w, &h);
  double s = Seconds(start);
  return static_cast<double>(pictures.size()) / s;
}

}  // namespace

int main(int argc, char** argv) {
  kzgst::InitGstreamer();
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else {
    kz::rec::RecordingOptions o = kz::rec::DefaultOptions(kz::rec::Kind::Qfr1801File);
    o.frameCount = 1500;
    o.gop = 25;
    o.encoded = kz::rec::HaveEncoder();
    o.osd = 0;
    o.audioEvery = 1;
    kz::rec::Recording rec;
    path = std::string(g_get_tmp_dir()) + "/kzgst-bench.kz";
    if (!kz::rec::WriteRecording(o, &rec) || !kz::rec::SaveFile(path, rec.bytes)) return 1;
  }
  int width = 0, height = 0;
  auto frames = CodedFrames(path, &width, &height);
  std::vector<double> plugin, standalone, player;
  const size_t decoded = frames.size();
  for (int i = 0; i < kRuns; ++i) {
    plugin.push_back(PluginRun(path, decoded));
    standalone.push_back(StandaloneRun(frames, width, height));
    player.push_back(PlayerRun(path));
  }
  const double a = Median(plugin), b = Median(standalone), c = Median(player);
  std::printf("recording %s: %zu frames %dx%d, medians of %d runs\n", path.c_str(), decoded, width, height, kRuns);
  std::printf("kzdemux ! kzvideodec      %8.1f pictures/s\n", a);
  std::printf("KZ_PLAY_DecFrameEx alone  %8.1f pictures/s  (plugin/standalone %.2f)\n", b, a / b);
  std::printf("player decode callback    %8.1f pictures/s  (plugin/player %.2f)\n", c, a / c);
  return 0;
}
