// Frames per second of our decoder on encoder output (352x288 and 704x576,
// several quantisers, YUY2 output with the post-filter on and off) and of
// libavcodec's MPEG-4 Part 2 decoder, single-threaded, on the MPEG-4 stream
// written from the same coding decisions. Prints the ratios at the end.
//
// Content: ffmpeg's testsrc2 when ffmpeg is on PATH, else a moving pattern.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "decoder/video_decoder.h"
#include "encoder.h"

namespace {

constexpr int kFrames = 50;
constexpr int kSizes[][2] = {{352, 288}, {704, 576}};
constexpr int kQuantisers[] = {2, 5, 12, 31};

struct Sequence {
  int width = 0, height = 0, quantiser = 0;
  std::vector<std::vector<uint8_t>> frames;  // our syntax, word form
  std::vector<std::vector<uint8_t>> vops;    // MPEG-4, headers in the first
  size_t bytes = 0;
};

std::vector<uint8_t> SourceFrames(int w, int h, bool* fromFfmpeg) {
  const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
  std::vector<uint8_t> raw;
  char cmd[256];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=%dx%d:rate=25 -frames %d -f rawvideo -pix_fmt yuv420p -",
                w, h, kFrames);
  if (std::FILE* p = popen(cmd, "r")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) raw.insert(raw.end(), buffer, buffer + n);
    if (pclose(p) != 0) raw.clear();
  }
  *fromFfmpeg = raw.size() == frameBytes * kFrames;
  if (*fromFfmpeg) return raw;
  raw.assign(frameBytes * kFrames, 128);
  for (int f = 0; f < kFrames; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        raw[f * frameBytes + static_cast<size_t>(y) * w + x] =
            static_cast<uint8_t>(((x + 2 * f) / 8 + (y + f) / 8) % 2 ? 200 + (x * y) % 37 : 40 + (x + y + f) % 61);
  return raw;
}

const Sequence& GetSequence(int w, int h, int q) {
  static std::map<std::string, std::unique_ptr<Sequence>> cache;
  static std::map<std::string, std::vector<uint8_t>> sources;
  const std::string key = std::to_string(w) + "x" + std::to_string(h) + "q" + std::to_string(q);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  const std::string sourceKey = std::to_string(w) + "x" + std::to_string(h);
  if (!sources.count(sourceKey)) {
    bool fromFfmpeg = false;
    sources[sourceKey] = SourceFrames(w, h, &fromFfmpeg);
    if (!fromFfmpeg) std::fprintf(stderr, "decode_bench: ffmpeg not found, using a generated pattern\n");
  }
  const std::vector<uint8_t>& raw = sources[sourceKey];
  std::unique_ptr<Sequence> s(new Sequence);
  s->width = w;
  s->height = h;
  s->quantiser = q;
  kz::enc::EncoderSettings settings;
  settings.width = static_cast<uint32_t>(w);
  settings.height = static_cast<uint32_t>(h);
  settings.quantiser = q;
  settings.mpeg4Compatible = true;
  kz::enc::Encoder encoder(settings);
  const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
  kz::enc::EncodedFrame frame;
  for (int f = 0; f < kFrames; ++f) {
    kz::enc::InputPicture p;
    p.y = raw.data() + f * frameBytes;
    p.u = p.y + w * h;
    p.v = p.u + w * h / 4;
    p.yStride = w;
    p.uStride = p.vStride = w / 2;
    if (!encoder.Encode(p, &frame)) break;
    s->bytes += frame.bytes.size();
    s->frames.push_back(frame.bytes);
    s->vops.push_back(frame.mpeg4);
  }
  return *(cache[key] = std::move(s));
}

// Final frames per second of each benchmark, for the ratio table.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

std::string Key(const std::string& what, int w, int q) { return what + "/" + std::to_string(w) + "/q" + std::to_string(q); }

const char* ImplName(int impl) { return impl == static_cast<int>(kz::VideoDecoderImpl::Portable) ? "portable" : "vectorised"; }

void OursYuy2(benchmark::State& state, uint32_t flags, const char* name) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1)), q = static_cast<int>(state.range(2));
  const Sequence& s = GetSequence(w, h, q);
  const int impl = static_cast<int>(state.range(3));
  kz::VideoDecoderHandle d = kz::VideoDecoder::Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr,
                                                      static_cast<kz::VideoDecoderImpl>(impl));
  if (!d) {
    state.SkipWithError("Create failed");
    return;
  }
  const bool planar = std::strcmp(name, "ours_planar_nofilter") == 0;
  kz::VideoDecoder::SetOutput(d, planar ? w : 2 * w, planar ? kz::VideoDecoder::FormatPlanar : kz::VideoDecoder::FormatYUY2);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
  const auto start = std::chrono::steady_clock::now();
  int64_t decoded = 0;
  for (auto _ : state) {
    for (const std::vector<uint8_t>& f : s.frames) kz::VideoDecoder::Decode(d, f.data(), out.data(), flags);
    benchmark::DoNotOptimize(out.data());
    decoded += static_cast<int64_t>(s.frames.size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kz::VideoDecoder::Destroy(d);
  state.SetItemsProcessed(decoded);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
  state.counters["kB/frame"] = static_cast<double>(s.bytes) / 1024.0 / static_cast<double>(s.frames.size());
  Results()[Key(std::string(name) + "/" + ImplName(impl), w, q)] = static_cast<double>(decoded) / seconds;
}

void LibavcodecMpeg4(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1)), q = static_cast<int>(state.range(2));
  const Sequence& s = GetSequence(w, h, q);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) {
    state.SkipWithError("no MPEG-4 decoder in libavcodec");
    return;
  }
  ctx->thread_count = 1;
  ctx->thread_type = 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) < 0 || !packet || !picture) {
    state.SkipWithError("cannot open the MPEG-4 decoder");
    return;
  }
  int64_t decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const std::vector<uint8_t>& vop : s.vops) {
      packet->data = const_cast<uint8_t*>(vop.data());
      packet->size = static_cast<int>(vop.size());
      if (avcodec_send_packet(ctx, packet) < 0) continue;
      while (avcodec_receive_frame(ctx, picture) == 0) ++decoded;
    }
    benchmark::DoNotOptimize(picture->data[0]);
  }
  avcodec_send_packet(ctx, nullptr);
  while (avcodec_receive_frame(ctx, picture) == 0) ++decoded;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  state.SetItemsProcessed(decoded);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
  Results()[Key("libavcodec", w, q)] = static_cast<double>(decoded) / seconds;
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (const auto& size : kSizes)
    for (int q : kQuantisers) b->Args({size[0], size[1], q});
  b->Unit(benchmark::kMillisecond);
  b->ArgNames({"w", "h", "q"});
}

void OurArguments(benchmark::internal::Benchmark* b) {
  for (int impl : {static_cast<int>(kz::VideoDecoderImpl::Portable), static_cast<int>(kz::VideoDecoderImpl::Vectorised)})
    for (const auto& size : kSizes)
      for (int q : kQuantisers) b->Args({size[0], size[1], q, impl});
  b->Unit(benchmark::kMillisecond);
  b->ArgNames({"w", "h", "q", "impl"});
}

BENCHMARK_CAPTURE(OursYuy2, yuy2_filter, 0u, "ours_yuy2_filter")->Apply(OurArguments);
BENCHMARK_CAPTURE(OursYuy2, yuy2_nofilter, kz::VideoDecoder::NoPostFilter, "ours_yuy2_nofilter")->Apply(OurArguments);
BENCHMARK_CAPTURE(OursYuy2, planar_nofilter, kz::VideoDecoder::NoPostFilter, "ours_planar_nofilter")->Apply(OurArguments);
BENCHMARK(LibavcodecMpeg4)->Apply(Arguments);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nframes/s (single thread); ratio = ours / libavcodec MPEG-4 on the same decisions\n");
  for (int impl : {static_cast<int>(kz::VideoDecoderImpl::Portable), static_cast<int>(kz::VideoDecoderImpl::Vectorised)}) {
    std::printf("\n%s implementation\n", ImplName(impl));
    std::printf("%-9s %3s %12s %12s %12s %12s %8s %8s %8s\n", "size", "q", "yuy2+filter", "yuy2", "planar", "libavcodec",
                "r:filt", "r:yuy2", "r:planar");
    for (const auto& size : kSizes)
      for (int q : kQuantisers) {
        auto get = [&](const std::string& what) {
          auto it = Results().find(Key(what, size[0], q));
          return it == Results().end() ? 0.0 : it->second;
        };
        const std::string suffix = std::string("/") + ImplName(impl);
        const double filt = get("ours_yuy2_filter" + suffix), plain = get("ours_yuy2_nofilter" + suffix),
                     planar = get("ours_planar_nofilter" + suffix), av = get("libavcodec");
        if (!filt && !plain && !planar) continue;
        std::printf("%4dx%-4d %3d %12.1f %12.1f %12.1f %12.1f %8.2f %8.2f %8.2f\n", size[0], size[1], q, filt, plain,
                    planar, av, av ? filt / av : 0.0, av ? plain / av : 0.0, av ? planar / av : 0.0);
      }
  }
  return 0;
}
