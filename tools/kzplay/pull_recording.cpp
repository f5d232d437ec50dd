/*
 * Opens a recording through the pull API, reads its key-frame index once, and hands that index on
 * to further demuxers so that worker threads need not scan again. The recording's Open has to
 * succeed before a worker is opened on it, since workers take the path, family and index from it.
 * A worker either owns its demuxer or borrows the recording's, and in the second case the
 * recording must outlive it.
 */
#include "pull_recording.h"

#include <cstdio>

#include "commands.h"
#include "input_file.h"
#include "time_parse.h"

namespace kzplay {

const char* FamilyName(int32_t family) {
  switch (family) {
    case KZ_FAMILY_PALOR: return "PALOR";
    case KZ_FAMILY_QFR: return "QFR";
    case KZ_FAMILY_QFR_G722: return "QFR (index table)";
    case KZ_FAMILY_R520: return "R520";
    default: return "unknown";
  }
}

const char* SoundName(int32_t codec) {
  switch (codec) {
    case KZ_SOUND_ALAW: return "A-law";
    case KZ_SOUND_G722: return "G.722";
    default: return "none";
  }
}

PullRecording::~PullRecording() {
  // The demuxer goes first because it may still be reading the copy that the next line removes.
  KZ_DEMUX_Close(demuxer_);
  RemoveStandardInputCopy(stdinCopy_);
}

bool PullRecording::Open(const std::string& name) {
  // Set before the first test, so that every early return already carries an exit code;
  // WhyNotOpened may replace it with a closer one.
  failure_ = kExitUnreadable;
  path_ = name;
  if (name == "-") {
    // Standard input can be read only once, so a copy made by an earlier call is used again.
    if (stdinCopy_.empty() && !CopyStandardInput(&stdinCopy_, &error_)) return false;
    path_ = stdinCopy_;
  }
  if (!FileReadable(path_, &error_)) return false;
  const int32_t rc = KZ_DEMUX_Open(path_.c_str(), &demuxer_);
  if (rc != KZ_ERR_NONE) {
    error_ = WhyNotOpened(path_, &failure_);
    return false;
  }
  // The index comes from one read of the file, without decoding.
  if (const int32_t scan = KZ_DEMUX_ScanIndex(demuxer_)) {
    error_ = std::string("its key frames cannot be read: ") + KZ_ErrorText(scan);
    failure_ = kExitDamaged;
    return false;
  }
  KZ_DEMUX_GetInfo(demuxer_, &info_);
  uint32_t count = 0;
  // The first call passes no buffer and only asks for the count, which sizes keys_ for the second.
  KZ_DEMUX_GetKeyFrames(demuxer_, nullptr, 0, &count);
  keys_.resize(count);
  if (count) KZ_DEMUX_GetKeyFrames(demuxer_, keys_.data(), count, &count);
  failure_ = 0;
  return true;
}

// Stops at the first later key, so it relies on keys_ being in time order. With keys at 0, 2000
// and 4000 ms, 3999 gives group 1. An empty index also gives 0, so the caller must check keys()
// before using the result as an index.
size_t PullRecording::GroupAt(uint32_t timeMs) const {
  size_t g = 0;
  for (size_t i = 0; i < keys_.size() && keys_[i].timeMs <= timeMs; ++i) g = i;
  return g;
}

KZ_DEMUXER PullRecording::OpenAnother() const {
  KZ_DEMUXER d = nullptr;
  if (KZ_DEMUX_Open(path_.c_str(), &d) != KZ_ERR_NONE) return nullptr;
  // The index is handed over rather than scanned again, where its offsets
  // fit the saved table's 32 bits (recordings stay below 4 GiB).
  std::vector<KeyFrameEntry> table;
  for (const KZ_KEY_FRAME& k : keys_) {
    // One offset too large drops the whole table: a partial index would hide the later key frames.
    if (k.offset > 0xFFFFFFFFu) return d;  // the worker scans for itself
    table.push_back({static_cast<uint32_t>(k.offset), k.frameNumber, k.timeMs});
  }
  if (!table.empty()) KZ_DEMUX_SetIndex(d, table.data(), static_cast<uint32_t>(table.size()));
  return d;
}

Rational PullRecording::FrameRate() const { return {info_.frameRateNum, info_.frameRateDen}; }

int64_t PullRecording::StartWallMs() const { return info_.hasWallClock ? WallMs(info_.wallClockStart) : 0; }

int OpenPull(const std::string& path, PullRecording* rec) {
  if (rec->Open(path)) return kExitOk;
  // Prints the name as it was given, so standard input shows as "-" and not as its temporary copy.
  std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), rec->error().c_str());
  return rec->failure();
}

PullWorker::~PullWorker() {
  KZ_DEMUX_DecoderClose(decoder);
  // A borrowed demuxer stays open, since the recording closes it itself.
  if (ownsDemuxer) KZ_DEMUX_Close(demuxer);
}

bool PullWorker::Open(const PullRecording& rec, bool ownDemuxer) {
  ownsDemuxer = ownDemuxer;
  demuxer = ownDemuxer ? rec.OpenAnother() : rec.demuxer();
  // A null demuxer stops here before a decoder is opened. After a failure, whatever was opened
  // stays in the members for the destructor to close.
  return demuxer && KZ_DEMUX_DecoderOpen(rec.info().family, KZ_DECODE_PLAYER, &decoder) == KZ_ERR_NONE;
}

}  // namespace kzplay
