#include "mp4_writer.h"

#if KZPLAY_HAVE_AVFORMAT
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}
#include <algorithm>
#include <cmath>
#endif

namespace kzplay {

#if !KZPLAY_HAVE_AVFORMAT

std::string Mp4Unavailable() { return "MP4 needs a kzplay built with libavformat"; }

std::string Mp4SettingsRefused(const Mp4Settings&) { return Mp4Unavailable(); }

std::unique_ptr<Mp4Writer> OpenMp4(const std::string&, const Mp4Settings&, std::string* error) {
  *error = Mp4Unavailable();
  return nullptr;
}

#else

namespace {

// The video encoder the settings ask for: libx264 for H.264 (what players
// expect), else libavcodec's own MPEG-4 Part 2.
const AVCodec* VideoEncoder(const Mp4Settings& s) {
  const AVCodec* h264 = s.vcodec == "mpeg4" ? nullptr : avcodec_find_encoder_by_name("libx264");
  if (h264 || s.vcodec == "h264") return h264;
  return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class AvMp4Writer final : public Mp4Writer {
public:
  ~AvMp4Writer() override {
    if (out_ && out_->pb && !finished_) avio_closep(&out_->pb);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avformat_free_context(out_);
  }

  bool Open(const std::string& path, const Mp4Settings& s) {
    path_ = path;
    settings_ = s;
    if (Failed(avformat_alloc_output_context2(&out_, nullptr, "mp4", path.c_str()), "no MP4 muxer")) return false;
    if (!OpenVideo() || (s.sampleRate && !OpenAudio())) return false;
    if (!s.creationTime.empty()) av_dict_set(&out_->metadata, "creation_time", s.creationTime.c_str(), 0);
    if (Failed(avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE), path.c_str())) return false;
    AVDictionary* muxing = nullptr;
    if (s.fragmented) av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov", 0);
    const int header = avformat_write_header(out_, &muxing);
    av_dict_free(&muxing);
    if (Failed(header, path.c_str())) return false;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ && packet_;
  }

  bool AddPicture(const uint8_t* i420, size_t bytes, uint32_t timeMs) override {
    const int w = settings_.width, h = settings_.height;
    if (bytes < static_cast<size_t>(w) * h * 3 / 2) return Fail("a picture of the wrong size");
    // Frame numbers at the recording's rate; a late frame keeps its place.
    int64_t pts = std::llround(static_cast<double>(timeMs) * settings_.rateNum / (1000.0 * settings_.rateDen));
    if (pts <= lastPts_) pts = lastPts_ + 1;
    lastPts_ = pts;
    av_frame_unref(frame_);
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = w;
    frame_->height = h;
    frame_->color_range = AVCOL_RANGE_JPEG;
    if (Failed(av_frame_get_buffer(frame_, 0), "no memory for a picture")) return false;
    const uint8_t* plane = i420;
    for (int p = 0; p < 3; ++p) {
      int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
      for (int y = 0; y < ph; ++y) std::copy(plane + y * pw, plane + (y + 1) * pw, frame_->data[p] + y * frame_->linesize[p]);
      plane += static_cast<size_t>(pw) * ph;
    }
    frame_->pts = pts;
    if (!Encode(video_, videoStream_, frame_)) return false;
    // Sound up to this picture's time, so that the streams interleave.
    return PumpSound(false, static_cast<int64_t>(timeMs) * settings_.sampleRate / 1000);
  }

  bool AddSound(const int16_t* samples, size_t count) override {
    if (!audio_) return true;
    sound_.insert(sound_.end(), samples, samples + count);
    return true;
  }

  bool Finish() override {
    if (!PumpSound(true, INT64_MAX) || !Encode(video_, videoStream_, nullptr) || (audio_ && !Encode(audio_, audioStream_, nullptr)))
      return false;
    if (Failed(av_write_trailer(out_), path_.c_str())) return false;
    finished_ = true;
    return !Failed(avio_closep(&out_->pb), path_.c_str());
  }

  const std::string& error() const override { return error_; }

private:
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  bool Failed(int code, const char* what) {
    if (code >= 0) return false;
    Fail(std::string(what) + ": " + AvError(code));
    return true;
  }

  bool OpenVideo() {
    const AVCodec* codec = VideoEncoder(settings_);
    if (!codec) return Fail(Mp4SettingsRefused(settings_));
    videoStream_ = avformat_new_stream(out_, nullptr);
    video_ = avcodec_alloc_context3(codec);
    if (!videoStream_ || !video_) return Fail("no memory for the video stream");
    video_->width = settings_.width;
    video_->height = settings_.height;
    video_->time_base = AVRational{static_cast<int>(settings_.rateDen), static_cast<int>(settings_.rateNum)};
    video_->framerate = AVRational{static_cast<int>(settings_.rateNum), static_cast<int>(settings_.rateDen)};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->color_range = AVCOL_RANGE_JPEG;
    video_->gop_size = 50;
    if (codec->id == AV_CODEC_ID_H264) {
      const std::string preset = settings_.preset.empty() ? "veryfast" : settings_.preset;
      if (av_opt_set(video_->priv_data, "preset", preset.c_str(), 0) < 0) return Fail("libx264 has no preset " + preset);
      av_opt_set_int(video_->priv_data, "crf", settings_.crf < 0 ? 20 : settings_.crf, 0);
    } else {
      video_->flags |= AV_CODEC_FLAG_QSCALE;
      video_->global_quality = FF_QP2LAMBDA * 3;
    }
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Failed(avcodec_open2(video_, codec, nullptr), codec->name)) return false;
    if (Failed(avcodec_parameters_from_context(videoStream_->codecpar, video_), codec->name)) return false;
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = videoStream_->r_frame_rate = video_->framerate;
    return true;
  }

  bool OpenAudio() {
    // MP4 carries AAC everywhere; A-law only in some players.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return Fail("libavcodec has no AAC encoder");
    audioStream_ = avformat_new_stream(out_, nullptr);
    audio_ = avcodec_alloc_context3(codec);
    if (!audioStream_ || !audio_) return Fail("no memory for the sound stream");
    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = static_cast<int>(settings_.sampleRate);
    av_channel_layout_default(&audio_->ch_layout, 1);
    audio_->bit_rate = 32000;
    audio_->time_base = AVRational{1, audio_->sample_rate};
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Failed(avcodec_open2(audio_, codec, nullptr), "aac")) return false;
    if (Failed(avcodec_parameters_from_context(audioStream_->codecpar, audio_), "aac")) return false;
    audioStream_->time_base = audio_->time_base;
    return true;
  }

  // Encodes whole AAC frames of the sound held, up to sample upTo; at the end
  // the rest, padded with silence.
  bool PumpSound(bool last, int64_t upTo) {
    if (!audio_) return true;
    const size_t frameSize = audio_->frame_size > 0 ? static_cast<size_t>(audio_->frame_size) : 1024;
    while (soundAt_ < sound_.size() && (static_cast<int64_t>(soundAt_ + frameSize) <= upTo || last)) {
      if (!last && soundAt_ + frameSize > sound_.size()) break;
      size_t n = std::min(frameSize, sound_.size() - soundAt_);
      // A short last frame keeps the sound as long as recorded.
      const bool shortLast = audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
      const size_t take = shortLast ? n : frameSize;
      av_frame_unref(frame_);
      frame_->format = AV_SAMPLE_FMT_FLTP;
      frame_->sample_rate = audio_->sample_rate;
      frame_->nb_samples = static_cast<int>(take);
      av_channel_layout_copy(&frame_->ch_layout, &audio_->ch_layout);
      if (Failed(av_frame_get_buffer(frame_, 0), "no memory for sound")) return false;
      float* out = reinterpret_cast<float*>(frame_->data[0]);
      for (size_t i = 0; i < take; ++i) out[i] = i < n ? sound_[soundAt_ + i] / 32768.0f : 0.0f;
      frame_->pts = static_cast<int64_t>(soundAt_);
      soundAt_ += n;
      if (!Encode(audio_, audioStream_, frame_)) return false;
    }
    return true;
  }

  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (Failed(avcodec_send_frame(codec, frame), "encoding")) return false;
    for (;;) {
      int got = avcodec_receive_packet(codec, packet_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (Failed(got, "encoding")) return false;
      av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      if (Failed(av_interleaved_write_frame(out_, packet_), path_.c_str())) return false;
    }
  }

  std::string path_, error_;
  Mp4Settings settings_;
  AVFormatContext* out_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t lastPts_ = -1;
  std::vector<int16_t> sound_;
  size_t soundAt_ = 0;
  bool finished_ = false;
};

}  // namespace

std::string Mp4Unavailable() { return ""; }

std::string Mp4SettingsRefused(const Mp4Settings& s) {
  const AVCodec* codec = VideoEncoder(s);
  if (!codec && s.vcodec == "h264") return "this libavcodec has no H.264 encoder (libx264); --vcodec mpeg4 works";
  if (!codec) return "libavcodec has neither an H.264 nor an MPEG-4 encoder";
  if (codec->id != AV_CODEC_ID_H264 && (s.crf >= 0 || !s.preset.empty()))
    return "--crf and --preset are H.264's (libx264's); MPEG-4 takes neither";
  return "";
}

std::unique_ptr<Mp4Writer> OpenMp4(const std::string& path, const Mp4Settings& settings, std::string* error) {
  // The encoders' statistics are not for kzplay's users; failures come back
  // as error codes.
  av_log_set_level(AV_LOG_ERROR);
  auto writer = std::make_unique<AvMp4Writer>();
  if (writer->Open(path, settings)) return writer;
  *error = writer->error();
  return nullptr;
}

#endif

}  // namespace kzplay
