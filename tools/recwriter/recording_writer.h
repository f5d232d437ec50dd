// Recording writer: builds recordings of every family and header kind the
// readers accept, together with the ground truth of what was written (every
// chunk, every frame header field, payload bytes, audio, the key-frame index
// and the file information a reader should report). Used by the tests, the
// fuzz seed corpora and the kzrec tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kz::rec {

enum class Kind {
  Qfr1801File,      // "KZTMQFR " header block, then chunks
  Qfr1801Stream,    // 64-byte "KZTMQFR " header block for OpenStream, chunk data to push
  Qfr1802IndexFile, // 32768-byte index table (first word 0xC0008000), chunks from 32768
  Qfr1802RawFile,   // header area holding "VorPdaxe" (or none), then chunks
  PalorFile,        // 64-byte "PALORQFR" header, 16- or 24-byte chunk headers
  PalorStream,      // the same header for OpenStream, chunk data to push
  R520File,         // 32768-byte frame table, frames one after another
};

const char* KindName(Kind kind);
bool KindFromName(const std::string& name, Kind* kind);
std::vector<Kind> AllKinds();
bool IsStreamKind(Kind kind);
bool IsQfrKind(Kind kind);
bool IsPalorKind(Kind kind);
uint32_t FormatTypeOf(Kind kind);  // 0x1801, 0x1802, 0x1501 or 0x6001

struct DateTime {
  uint16_t year = 2007, month = 5, day = 12, hour = 10, minute = 23, second = 45, millisecond = 0;
  uint16_t weekday = 6;  // 0 = Sunday; derived from the date by the writer
};
DateTime AddMilliseconds(const DateTime& start, uint64_t ms);  // weekday recomputed

// One on-screen-text item, with its field values as a parse yields them
// (pixels and rows, not the stored units). cells holds boxWidth / cellWidth
// codes, glyphBytes the glyphByteCount bytes, both as written: a reader keeps
// at most 44 and 2816 of them.
struct OsdItemTruth {
  uint16_t x = 0, y = 0;
  uint8_t textY = 235, textU = 128, textV = 128, colour2Y = 16, colour2U = 128, colour2V = 128;
  uint8_t invert = 0, background = 0;
  uint16_t boxWidth = 0, boxHeight = 16, cellWidth = 8, cellHeight = 16;
  std::vector<uint16_t> cells;
  std::vector<uint8_t> glyphBytes;
};

// What the reader should put into the FrameRecord of one video frame (words
// 0-18; payload bytes separately).
struct FrameTruth {
  uint32_t index = 0;         // position among the video frames written
  uint64_t offset = 0;        // chunk offset in Recording::bytes
  uint32_t chunkSize = 0;     // header + payload
  bool key = false;
  uint32_t flagsA = 0, flagsB = 0, frameType = 0, extFlag = 0, ext1 = 0, ext2 = 0;
  DateTime dateTime{};        // all zero for PALOR and R520
  uint32_t timeStamp = 0, frameNumber = 0, width = 0, height = 0, osdFlag = 0, osdCount = 0;
  uint32_t payloadLength = 0, headerLength = 0;
  std::vector<OsdItemTruth> items;
  std::vector<uint8_t> payload;
  uint32_t payloadLengthBit = 0;  // QFR: bit offset of the 24-bit payloadLength field in the chunk
  std::vector<uint32_t> itemStartBits;  // QFR: bit offset where each item starts
  uint32_t widthBit = 0;          // QFR: bit offset of the 8-bit width field
  uint32_t chunkFrameNumber = 0;  // PALOR: the number stored in the chunk
};

struct AudioTruth {
  uint32_t index = 0;
  uint64_t offset = 0;
  uint32_t chunkSize = 0;     // 12 + length (QFR), 8 + length (PALOR)
  uint8_t audioA = 0, audioB = 0;
  uint32_t audioC = 0;
  std::vector<uint8_t> data;
  bool queued = true;         // whether a reader with audio enabled queues it
  uint32_t queuedLength = 0;  // bytes a reader queues: at most 2048, the rest is skipped
};

enum class ChunkKind { Video, Audio, Other };
struct ChunkTruth {
  ChunkKind kind = ChunkKind::Video;
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t item = 0;          // index into frames or audio; for Other, nothing
};

struct KeyFrameTruth {
  uint32_t fileOffset = 0, frameNumber = 0, timeStamp = 0;
};

struct FileInfoTruth {
  uint32_t fileSizeLow = 0, fileSizeHigh = 0, dataStart = 0, firstFrameNumber = 0, lastFrameNumber = 0;
  uint32_t firstTimeStamp = 0, lastTimeStamp = 0;
  bool fileSizeWords = true;  // false: the reader leaves the two size words untouched (R520)
  bool fileSizeNearEnd = false;  // PALOR: the size words hold where a scan stopped, near the end:
  uint32_t scanStopMin = 0;      // at or after the last video chunk, at most fileSizeLow
};

struct SystemTimeTruth {
  uint16_t year = 0, month = 0, weekday = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct Recording {
  Kind kind = Kind::Qfr1801File;
  uint32_t formatType = 0;
  std::vector<uint8_t> bytes;       // whole file; for stream kinds the data to push after the header
  std::vector<uint8_t> header;      // stream kinds: the header given to OpenStream
  uint32_t headerAreaSize = 0;      // bytes of bytes before the first chunk
  std::vector<FrameTruth> frames;
  std::vector<AudioTruth> audio;
  std::vector<ChunkTruth> chunks;   // in file order
  std::vector<KeyFrameTruth> keyIndex;
  FileInfoTruth info;
  bool hasFileInfo = true;          // files only
  uint32_t pictureWidth = 0, pictureHeight = 0;
  bool hasPictureSize = true;       // GetPictureSize reports pictureWidth x pictureHeight
  SystemTimeTruth startTime;        // QFR files: date of the first key frame
  bool hasStartTime = false;
  uint32_t firstKey = 0;            // index into frames of the first key frame
  uint32_t chunkHeaderSize = 0;     // PALOR: 16 or 24
  uint32_t frameDuration = 40;      // PALOR: 40 or 33; R520: 40
  uint32_t strayIds = 0;            // chunk ids or magics found where no chunk starts (should be 0)

  // Frames a reader delivers from dataStart on: from the first key frame, in
  // order; without the last one when nothing follows it (tailAudio off).
  std::vector<const FrameTruth*> DeliveredFrames() const;
  // Audio chunks a reader with audio enabled queues, from dataStart on.
  std::vector<const AudioTruth*> DeliveredAudio() const;
  // Bytes from dataStart to the end: what the player's feed thread pushes.
  const uint8_t* FeedData() const { return bytes.data() + info.dataStart; }
  size_t FeedSize() const { return bytes.size() - info.dataStart; }
};

// Where video payloads come from. The default writes fill frames (frame word
// plus a grey level, padded to the wanted size); the encoder source, when it
// is built, writes coded pictures.
class VideoSource {
public:
  virtual ~VideoSource() = default;
  // A compressed frame in word form whose frame word carries its length.
  virtual std::vector<uint8_t> Frame(uint32_t index, bool key, uint32_t width, uint32_t height) = 0;
};
std::unique_ptr<VideoSource> MakeFillSource(uint32_t minBytes, uint32_t maxBytes, uint32_t seed);
// Null when the library was built without the encoder.
std::unique_ptr<VideoSource> MakeEncodedSource(uint32_t seed);
bool HaveEncoder();

// The 8-byte fill frame: frame word for an 8-byte frame, quantiser 0, grey level.
std::vector<uint8_t> FillFrame(bool predicted, uint8_t grey, uint32_t length = 8);

enum OsdFlags : uint32_t {
  kOsdNone = 0,
  kOsdDate = 1 << 0,     // an item of date and time cells (codes 1-31, weekday halves)
  kOsdAscii = 1 << 1,    // an item of ASCII cells
  kOsdWide = 1 << 2,     // an item of wide-character bitmap cells (codes 129-149)
  kOsdCaption = 1 << 3,  // first item without cells, its glyph bytes a GB2312 caption; osdFlag 2
  kOsdEight = 1 << 4,    // eight items
  kOsdOversize = 1 << 5, // an item with more than 44 cells and more than 2816 glyph bytes
};

enum class AudioCodec { Auto, ALaw, G722 };

struct RecordingOptions {
  Kind kind = Kind::Qfr1801File;
  uint32_t frameCount = 60;
  uint32_t gop = 12;                  // a key frame every gop frames (1: all key frames)
  uint32_t leadingPredicted = 0;      // predicted frames before the first key frame
  uint32_t firstFrameNumber = 1000;
  std::vector<std::pair<uint32_t, uint32_t>> frameNumberGaps;  // {frame index, numbers skipped before it}
  uint32_t firstTimeStamp = 500000;
  uint32_t frameInterval = 40;        // QFR: ms per frame number
  DateTime startDate{};
  uint32_t width = 352, height = 288;
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> sizeChanges;  // QFR: {index, {w, h}}
  uint32_t predictedFrameType = 1;    // QFR frameType of predicted frames (1-15)
  uint32_t extMode = 2;               // 0 extFlag clear, 1 set on every frame, 2 alternating
  uint32_t osd = kOsdDate | kOsdAscii;  // QFR: items on every frame
  uint32_t osdEvery = 1;              // items on every n-th frame (others none)
  uint32_t headerPad = 1;             // QFR: bytes of padding after the header bits (0-3 cycling when 4)
  uint32_t audioEvery = 2;            // an audio chunk after every n-th video frame (0: none)
  uint32_t audioBytes = 320;          // bytes of sound per chunk
  bool allowLongAudio = false;        // audioBytes above 2048 (readers cut such chunks)
  bool tailAudio = true;              // end with an audio chunk so the last frame has a successor
  AudioCodec codec = AudioCodec::Auto;
  uint32_t payloadMin = 64, payloadMax = 1024;  // fill-frame payload sizes (multiples of 4)
  uint32_t lastPayload = 0;           // when set, the last frame is a fill frame of this many bytes
  bool encoded = false;               // coded pictures from the encoder (when built)
  // Coded frames to wrap instead (kzenc's output): every frame of the file,
  // or its first frameCount when frameCount is not 0. Their own frame words
  // say which are key frames, so gop and leadingPredicted do not apply; the
  // picture size is not in the frames: width and height must say it.
  std::string framesFile;
  // Sound from a WAV file instead of the tone (mono 16-bit PCM at 8000 Hz for
  // A-law, 16000 Hz for G.722), silence after its end.
  std::string soundWav;
  // FrameTruth::payload holds a copy of every frame; without it (a long
  // recording written by kzrec) the recording is held once.
  bool keepPayloads = true;
  uint32_t seed = 1;
  // PALOR
  uint32_t palFlag = 1;
  uint32_t palorChunkHeader = 16;     // 16 or 24
  uint32_t audioKind = 2;
  enum class SizeCoding { Plain, OddWidth, OddHeight, OddBoth } sizeCoding = SizeCoding::Plain;
  uint32_t palorStreamHeaderLength = 64;  // a length other than 64 selects 16-byte chunk headers
  // QFR 0x1802 raw
  bool vorpdaxe = true;               // header area with the marker (else chunks from byte 0)
  // R520
  bool r520SkipEntry = true;          // a table entry of type 0x4000 (not a frame) among the entries
};

// The sound codec a family carries: A-law (0x1801, 0x1501), G.722 (0x1802);
// Auto for R520, which carries none.
AudioCodec FamilyCodec(Kind kind);

// The options' own consistency, before anything is read: false and a reason
// for what WriteRecording would refuse without looking at a file.
bool CheckOptions(const RecordingOptions& options, std::string* error);

// Builds the recording. Invalid options (sizes a header cannot carry, more
// frames than a frame table holds, a codec the family does not carry, ...)
// give false and a reason in *error.
bool WriteRecording(const RecordingOptions& options, Recording* out, std::string* error = nullptr);

// Small default recording of a kind: few frames, audio, on-screen text.
RecordingOptions DefaultOptions(Kind kind);

// Writes bytes to a file; false on failure.
bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A human-readable listing of the truth (kzrec --truth).
std::string DescribeTruth(const Recording& rec);

// A-law of a 16-bit sample (ITU-T G.711).
uint8_t LinearToALaw(int16_t sample);

}  // namespace kz::rec
