#include "kzgst_harness.h"

#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "KZPlaySDK.h"

namespace kzgst {

void InitGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_setenv("GST_PLUGIN_PATH", KZ_GST_PLUGIN_DIR, TRUE);
    // Beside the plugin: each build tree keeps its own.
    gchar* registry = g_build_filename(KZ_GST_PLUGIN_DIR, "..", "registry-tests.bin", nullptr);
    g_setenv("GST_REGISTRY", registry, TRUE);
    g_free(registry);
    // No external helper scanning the plugins in a second process.
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    gst_init(nullptr, nullptr);
  });
}

Pipeline::Pipeline(const std::string& description) {
  GError* err = nullptr;
  pipeline_ = gst_parse_launch(description.c_str(), &err);
  if (err) {
    error = err->message;
    g_error_free(err);
  }
}

Pipeline::~Pipeline() {
  if (sink_) gst_object_unref(sink_);
  if (!pipeline_) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
}

GstElement* Pipeline::element(const char* name) const {
  // The bin keeps its own reference; the test holds the pipeline.
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
  if (e) gst_object_unref(e);
  return e;
}

void Pipeline::UseSink(GstElement* sink) {
  if (sink_) gst_object_unref(sink_);
  sink_ = sink;
}

GstElement* Pipeline::Sink() const { return sink_ ? sink_ : element("out"); }

void Pipeline::DrainBus(RunResult* result) {
  GstBus* bus = gst_element_get_bus(pipeline_);
  while (GstMessage* m = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR))) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) gst_message_parse_warning(m, &err, &debug);
    else gst_message_parse_error(m, &err, &debug);
    std::string text = std::string(err ? err->message : "") + " (" + (debug ? debug : "") + ")";
    (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING ? result->warnings : result->errors).push_back(text);
    g_clear_error(&err);
    g_free(debug);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
}

static Sample ToSample(GstSample* s) {
  Sample out;
  GstBuffer* b = gst_sample_get_buffer(s);
  out.pts = GST_BUFFER_PTS(b);
  out.delta = GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
  static GstCaps* recorder = gst_caps_from_string("timestamp/x-kz-recorder");
  if (GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(b, recorder))
    out.recorderClock = meta->timestamp;
  GstMapInfo map;
  if (gst_buffer_map(b, &map, GST_MAP_READ)) {
    out.bytes.assign(map.data, map.data + map.size);
    gst_buffer_unmap(b, &map);
  }
  return out;
}

RunResult Pipeline::RunToEnd(int timeoutSeconds) {
  RunResult result;
  if (!pipeline_) return result;
  GstElement* sink = Sink();
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
    if (s) {
      result.samples.push_back(ToSample(s));
      gst_sample_unref(s);
      continue;
    }
    if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
      result.eos = true;
      break;
    }
    DrainBus(&result);
    if (!result.errors.empty()) break;
  }
  DrainBus(&result);
  result.timedOut = !result.eos && result.errors.empty();
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  return result;
}

RunResult Pipeline::RunToEos(int timeoutSeconds) {
  RunResult result;
  if (!pipeline_) return result;
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline_);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  result.eos = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m && !result.eos) gst_bus_post(bus, gst_message_ref(m));  // for DrainBus
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  DrainBus(&result);
  result.timedOut = !m;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  return result;
}

size_t Pipeline::PlaySomeAndStop(size_t count, int timeoutSeconds) {
  GstElement* sink = Sink();
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  size_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (got < count && std::chrono::steady_clock::now() < deadline) {
    if (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND)) {
      ++got;
      gst_sample_unref(s);
    }
  }
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  return got;
}

bool Pipeline::PauseAndSeek(GstSeekFlags flags, GstClockTime position, Sample* first) {
  GstElement* sink = Sink();
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  if (gst_element_get_state(pipeline_, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) return false;
  if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, static_cast<gint64>(position))) return false;
  if (gst_element_get_state(pipeline_, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) return false;
  GstSample* s = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 5 * GST_SECOND);
  if (!s) return false;
  *first = ToSample(s);
  gst_sample_unref(s);
  return true;
}

RangeServer::RangeServer(const std::string& directory) {
  gchar* portFile = g_build_filename(directory.c_str(), ".port", nullptr);
  g_remove(portFile);  // an earlier server's
  GError* err = nullptr;
  process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &err, "/usr/bin/python3", KZ_GST_RANGE_SERVER,
                              directory.c_str(), portFile, nullptr);
  if (!process_) {
    error = err ? err->message : "cannot start the server";
    g_clear_error(&err);
  }
  // Bounded: 20 s for Python to start and listen.
  for (int i = 0; process_ && i < 400 && port_ == 0; ++i) {
    gchar* text = nullptr;
    if (g_file_get_contents(portFile, &text, nullptr, nullptr)) port_ = static_cast<int>(g_ascii_strtoll(text, nullptr, 10));
    g_free(text);
    if (port_ == 0) {
      if (g_subprocess_get_identifier(process_) == nullptr) break;  // it has exited
      g_usleep(50 * 1000);
    }
  }
  if (process_ && port_ == 0) error = "the server did not listen within 20 s";
  g_free(portFile);
}

RangeServer::~RangeServer() {
  if (!process_) return;
  g_subprocess_send_signal(process_, 15);  // SIGTERM
  // Bounded: 5 s to exit, then it is killed.
  for (int i = 0; i < 100 && g_subprocess_get_identifier(process_) != nullptr; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(50 * 1000);
  }
  if (g_subprocess_get_identifier(process_) != nullptr) g_subprocess_force_exit(process_);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

std::string RangeServer::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

namespace {

std::mutex g_lock;
std::vector<std::vector<uint8_t>>* g_pictures = nullptr;
std::atomic<int> g_width{0}, g_height{0};
std::atomic<int64_t> g_lastMs{0};

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void KZ_CALLBACK OnPicture(int32_t, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER, KZ_USER) {
  if (!info || info->type != KZ_FRAME_YUY2 || !data || bytes <= 0) return;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_pictures) return;
  g_pictures->emplace_back(data, data + bytes);
  g_width = info->width;
  g_height = info->height;
  g_lastMs = NowMs();
}

}  // namespace

std::vector<std::vector<uint8_t>> LibraryPictures(const std::string& path, int* width, int* height) {
  std::vector<std::vector<uint8_t>> pictures;
  int32_t port = KZ_PLAY_OpenFileEx(path.c_str());
  if (!port) return pictures;
  const uint32_t total = KZ_PLAY_GetFileTotalFrames(port);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_pictures = &pictures;
  }
  g_lastMs = NowMs();
  KZ_PLAY_SetDecCallBack(port, OnPicture, 0);
  KZ_PLAY_Play(port, 0);
  // Every frame is decoded, as fast as the machine goes.
  KZ_PLAY_SetPlaySpeed(port, 1024, 0);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size_t have;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      have = pictures.size();
    }
    // The frame count is last minus first frame number: one more is shown.
    if (total && have > total) break;
    if (NowMs() - g_lastMs > (have >= total ? 500 : 3000)) break;
  }
  KZ_PLAY_SetDecCallBack(port, nullptr, 0);
  KZ_PLAY_Stop(port);
  KZ_PLAY_CloseFile(port);
  std::lock_guard<std::mutex> lock(g_lock);
  g_pictures = nullptr;
  *width = g_width;
  *height = g_height;
  return pictures;
}

void ExpandRange(std::vector<uint8_t>* yuy2) {
  static uint8_t luma[256], chroma[256];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 256; ++i) {
      luma[i] = static_cast<uint8_t>(i <= 16 ? 0 : i >= 236 ? 255 : (i - 16) * 255 / 219);
      chroma[i] = static_cast<uint8_t>(i <= 16 ? 0 : i >= 241 ? 255 : 128 + (i - 128) * 127 / 112);
    }
  });
  for (size_t i = 0; i + 1 < yuy2->size(); i += 2) {
    (*yuy2)[i] = luma[(*yuy2)[i]];
    (*yuy2)[i + 1] = chroma[(*yuy2)[i + 1]];
  }
}

uint32_t Checksum(const std::vector<uint8_t>& bytes) {
  // FNV-1a: enough to tell pictures apart in a failure message.
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

int RunProgram(const std::vector<std::string>& argv, std::string* errors, std::string* output) {
  std::vector<gchar*> args;
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = -1;
  GError* e = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &e)) {
    *errors = e ? e->message : "spawn failed";
    g_clear_error(&e);
    return -1;
  }
  *errors = err ? err : "";
  if (output) *output = out ? out : "";
  g_free(out);
  g_free(err);
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

}  // namespace kzgst
