/*
 * Makes test material and reads recordings back. Test frames come from an external encoder run
 * once per process, sound from a computed signal that can be saved as WAV. DecodeSound decodes
 * G722 with both the project's decoder and spandsp, and SnrDb scores a decode against its source
 * while allowing for delay. A reader from OpenRecordingFile goes to ReadRecordingFile with the
 * same path, because most kinds have their file bytes read again there.
 */
#include "content_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <spandsp.h>

#include "audio/g722.h"
#include "container/source_container.h"
#include "stream_feeder.h"

namespace kz::rt {
namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian: bytes 08 01 00 00 give 264. The top byte is made unsigned before its shift, so it
// cannot run into the sign bit of an int.
uint32_t FrameWord(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

KzencFrames MakeTestsrcFrames() {
  KzencFrames k;
  // The process id keeps test processes running side by side from writing the same file.
  const std::string base = ::testing::TempDir() + "kzrt_kzenc_" + std::to_string(::getpid());
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25,noise=alls=10:allf=t "
                          "-frames 24 -f yuv4mpegpipe - | " KZENC_PATH " -q 8 -g 5 --fill 4:90 - " + base + ".kz";
  // On failure the frames stay empty and why holds the command, so the caller can report it.
  if (std::system(cmd.c_str()) != 0) {
    k.why = "cannot run: " + cmd;
    return k;
  }
  k.path = RemovedAtExit(base + ".kz");
  const std::vector<uint8_t> bytes = ReadAll(k.path);
  for (size_t at = 0; at + 8 <= bytes.size();) {
    // The mask keeps bits 2 to 17, so a length is a multiple of 4 and flag bits drop out: a word
    // of 0x106 gives 0x104, 260 bytes.
    const size_t length = FrameWord(&bytes[at]) & 0x3FFFCu;
    // A length of 0 would keep the walk in place for ever, and a cut-off last frame would read
    // past the end; both stop it, keeping the frames found so far.
    if (length < 8 || at + length > bytes.size()) break;
    k.frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  }
  return k;
}

}  // namespace

const std::string& RemovedAtExit(const std::string& path) {
  static struct Files {
    // Each path is held by pointer so that returned references stay valid when the vector grows.
    // The files are deleted when this static object is destroyed at normal exit.
    std::vector<std::unique_ptr<std::string>> paths;
    ~Files() {
      for (const auto& p : paths) std::remove(p->c_str());
    }
  } files;
  files.paths.push_back(std::make_unique<std::string>(path));
  return *files.paths.back();
}

const KzencFrames& TestsrcFrames() {
  // Built on the first call and then shared, a failed attempt included.
  static const KzencFrames frames = MakeTestsrcFrames();
  return frames;
}

// The frame must have at least 8 bytes. A predicted frame is refused for every kind; an
// unpredicted one whose eighth byte is below 8 passes only where IsPalorKind holds.
bool KeyInFamily(const std::vector<uint8_t>& frame, rec::Kind kind) {
  const bool predicted = (FrameWord(frame.data()) & 2u) != 0;
  const bool fill = (frame[7] >> 3) == 0;  // word form: the stream's fifth byte is the second word's last
  return !predicted && (rec::IsPalorKind(kind) || !fill);
}

std::vector<int16_t> SpeechLike(uint32_t rate, uint32_t samples) {
  std::vector<int16_t> pcm(samples);
  const double pi = 3.14159265358979323846;
  for (uint32_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Syllables of 0.2 s with 0.05 s pauses, a moving pitch and formant-like tones.
    const double syllable = std::fmod(t, 0.25);
    // Half a sine per syllable: full strength at 0.1 s, silent from 0.2 s to 0.25 s.
    const double envelope = syllable < 0.2 ? std::sin(pi * syllable / 0.2) : 0.0;
    double v = 0.5 * std::sin(2 * pi * (180 + 40 * std::sin(2 * pi * 0.7 * t)) * t) + 0.3 * std::sin(2 * pi * 820 * t) +
               0.15 * std::sin(2 * pi * 2400 * t);
    // 5200 Hz lies above half of an 8000 Hz rate and would fold back as a false tone, so only
    // higher rates get it.
    if (rate >= 16000) v += 0.15 * std::sin(2 * pi * 5200 * t);
    // The parts add up to at most 1.1, so the peak stays within 9900 and fits 16 bits.
    pcm[i] = static_cast<int16_t>(std::lround(9000.0 * envelope * v));
  }
  return pcm;
}

bool WriteWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& samples, uint16_t channels) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Samples of all channels are counted together, interleaved, so channels does not enter here.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The 44 header bytes less the first 8, which this size leaves out.
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * 2 * channels);
  u16(static_cast<uint16_t>(2 * channels));
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return rec::SaveFile(path, b);
}

bool DecodeSound(rec::AudioCodec codec, const std::vector<std::vector<uint8_t>>& chunks, std::vector<int16_t>* ours,
                 std::vector<int16_t>* independent) {
  ours->clear();
  independent->clear();
  // Every codec other than G722 is taken as A-law, and both outputs are then the same decode.
  if (codec != rec::AudioCodec::G722) {
    for (const auto& c : chunks)
      for (uint8_t a : c) ours->push_back(alaw_to_linear(a));
    *independent = *ours;
    return true;
  }
  // Both decoder states run on through all chunks, since G.722 adapts to what came before; the
  // chunks must come in order.
  G722State state;
  g722_decode_state_t* spandsp = g722_decode_init(nullptr, 48000, 0);
  if (!spandsp) return false;
  for (const auto& c : chunks) {
    // Three bytes hold four 6-bit codewords of two samples each, so 8 samples; G722Decode returns
    // bytes, hence the division by 2.
    std::vector<int16_t> out(c.size() / 3 * 8);
    out.resize(G722Decode(state, out.data(), c.data(), static_cast<uint32_t>(c.size())) / 2);
    // Doubling keeps its value only for samples from -16384 to 16383.
    for (int16_t s : out) ours->push_back(static_cast<int16_t>(2 * s));
    // The recorders' packing unpacked to spandsp's codeword a byte (low-band code in bits 3..0).
    std::vector<uint8_t> cw;
    for (size_t i = 0; i + 3 <= c.size(); i += 3) {
      // Each codeword gets its two high-band bits in 5..4. For example B5 3C 42 unpacks to 1D 2C
      // 38 04; the third word takes its low-band code from both the second and the third byte.
      const uint8_t b0 = c[i], b1 = c[i + 1], b2 = c[i + 2];
      cw.push_back(static_cast<uint8_t>((b0 & 3) << 4 | ((b0 >> 2) & 15)));
      cw.push_back(static_cast<uint8_t>((b0 >> 6) << 4 | (b1 & 15)));
      cw.push_back(static_cast<uint8_t>(((b1 >> 4) & 3) << 4 | (b2 & 3) << 2 | b1 >> 6));
      cw.push_back(static_cast<uint8_t>(((b2 >> 2) & 3) << 4 | b2 >> 4));
    }
    std::vector<int16_t> ref(cw.size() * 2);
    ref.resize(static_cast<size_t>(g722_decode(spandsp, ref.data(), cw.data(), static_cast<int>(cw.size()))));
    independent->insert(independent->end(), ref.begin(), ref.end());
  }
  g722_decode_free(spandsp);
  return true;
}

// Tries each delay from 0 to maxLag and keeps the best. If decoded is shorter than source, or
// source is empty or silent, the result is -1e9 and *lag is not written, so the caller should set
// it beforehand.
double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int maxLag, int* lag) {
  double best = -1e9;
  for (int l = 0; l <= maxLag; ++l) {
    if (decoded.size() < source.size() + static_cast<size_t>(l)) break;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < source.size(); ++i) {
      const double d = static_cast<double>(decoded[i + static_cast<size_t>(l)]) - source[i];
      signal += static_cast<double>(source[i]) * source[i];
      noise += d * d;
    }
    // The small term avoids a division by zero when the match is exact.
    const double snr = 10.0 * std::log10(signal / (noise + 1e-9));
    if (snr > best) {
      best = snr;
      *lag = l;
    }
  }
  return best;
}

StreamReader* OpenRecordingFile(SourceContainer& container, const std::string& path) {
  StreamReader* reader = container.DetectFile(path.c_str());
  // Null means either that no reader was detected or that it could not open the file.
  if (!reader || reader->OpenFile() != 0) return nullptr;
  return reader;
}

Collected ReadRecordingFile(StreamReader& reader, const std::string& path, rec::Kind kind) {
  // This kind reads its file by itself; the others are fed the bytes that follow the header.
  if (kind == rec::Kind::R520File) return RunSelfReading(reader);
  FileInfo info;
  reader.GetFileInfo(&info);
  const std::vector<uint8_t> bytes = ReadAll(path);
  rec::FeedPlan plan;  // 32768-byte blocks, as the player's feed
  // Checked before the subtraction below, which would wrap to a huge size.
  if (info.dataStart > bytes.size()) return Collected{};
  return RunFileMode(reader, bytes.data() + info.dataStart, bytes.size() - info.dataStart, plan);
}

}  // namespace kz::rt
