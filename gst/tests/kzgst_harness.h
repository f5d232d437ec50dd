// Pipelines for the plugin's tests: run one, collect what reaches an
// appsink, and the library's own pictures of the same recording.
#pragma once
#include <gio/gio.h>
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kzgst {

// Sets up GStreamer with the plugin from the build tree and a private registry.
void InitGstreamer();

struct Sample {
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  bool delta = false;
  std::vector<uint8_t> bytes;
  // The recorder's clock (timestamp/x-kz-recorder), when the buffer carries it.
  GstClockTime recorderClock = GST_CLOCK_TIME_NONE;
};

struct RunResult {
  std::vector<Sample> samples;
  std::vector<std::string> warnings, errors;
  bool eos = false;
  bool timedOut = false;  // neither EOS nor an error within the time given
};

class Pipeline {
public:
  explicit Pipeline(const std::string& description);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  GstElement* get() const { return pipeline_; }
  GstElement* element(const char* name) const;
  // The appsink to collect from when it is not a child of the pipeline yet
  // (playbin's sinks); takes the reference.
  void UseSink(GstElement* sink);
  // Plays to the end, collecting the appsink named "out".
  RunResult RunToEnd(int timeoutSeconds = 60);
  // Plays until count samples came (or the timeout), then stops the pipeline.
  size_t PlaySomeAndStop(size_t count, int timeoutSeconds = 20);
  // Plays a pipeline without an appsink (a file sink) until EOS, an error
  // or the timeout.
  RunResult RunToEos(int timeoutSeconds = 60);
  // Pauses (prerolled), seeks and returns the first sample after the seek.
  bool PauseAndSeek(GstSeekFlags flags, GstClockTime position, Sample* first);
  std::string error;

private:
  void DrainBus(RunResult* result);
  GstElement* Sink() const;
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
};

// The library's decode callback: every picture as packed YUY2, in order.
std::vector<std::vector<uint8_t>> LibraryPictures(const std::string& path, int* width, int* height);

// The player's studio-to-full range expansion, applied to a packed picture.
void ExpandRange(std::vector<uint8_t>* yuy2);

uint32_t Checksum(const std::vector<uint8_t>& bytes);

// A directory served over HTTP on 127.0.0.1 with range requests
// (range_server.py beside this file, Python's aiohttp), on a free port;
// stopped by its pid when the object goes.
class RangeServer {
public:
  explicit RangeServer(const std::string& directory);
  ~RangeServer();
  RangeServer(const RangeServer&) = delete;
  RangeServer& operator=(const RangeServer&) = delete;
  // 0 when it did not start listening within its bound.
  int port() const { return port_; }
  std::string Url(const std::string& name) const;
  std::string error;

private:
  GSubprocess* process_ = nullptr;
  int port_ = 0;
};

// Runs a program; its exit status, standard error and, when asked, output.
int RunProgram(const std::vector<std::string>& argv, std::string* errors, std::string* output = nullptr);

}  // namespace kzgst
