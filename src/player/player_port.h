// The player behind one port: owns what a recording needs while it is open,
// and holds every flag, clock value, callback and thread of its playback.
// Its clock is a PlayClock (play_clock.h), changed only through its verbs.
//
// Threads: the play thread (file, stream or paced), the feed thread in file
// mode and the sound thread. Application calls come from any thread. Flags
// and clock words are atomic 32-bit values, polled by the threads on every
// tick. What a playback run uses (reader, decoder adapter, buffers) lives in
// a Session shared by the port and its threads: a thread that is still inside
// an application callback when a close gives up waiting for it keeps its
// session alive, and it checks its run flag after every callback.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "KZPlaySDK.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "player/file_feeder.h"
#include "player/frame_stats.h"
#include "player/play_clock.h"
#include "player/source.h"

namespace kz {

namespace player {
struct Session;
struct PortInternals;
}

class PlayerPort {
public:
  PlayerPort();
  virtual ~PlayerPort();
  PlayerPort(const PlayerPort&) = delete;
  PlayerPort& operator=(const PlayerPort&) = delete;

  // ---- Lifecycle (player_port.cpp) ----
  // Behind KZ_PLAY_OpenFile, KZ_PLAY_OpenFileEx and KZ_PLAY_SearchPicture.
  int32_t OpenFile(const char* fileName);
  // Behind KZ_PLAY_CloseFile: 1 unless another open or close is under way.
  int32_t CloseFile();
  // Behind KZ_PLAY_OpenStream and KZ_PLAY_OpenStreamEx (stream_input.cpp).
  int32_t OpenStream(const uint8_t* header, uint32_t headerLength, uint32_t bufferSize);
  int32_t CloseStream();

  // ---- Playback control (playback_control.cpp) ----
  void Play(KZ_HWND window);
  int32_t PlayEx(KZ_HWND window);
  void Pause();
  void Stop();
  void Fast();
  void Slow();
  void SetPlaySpeed(int32_t speed, int32_t slowFlag);
  void SetStreamSpeed(int32_t speed, int32_t fastFlag);
  void OneByOne();
  void SetFileEndMsg(KZ_HWND window, uint32_t message);

  // ---- Positioning (positioning.cpp) ----
  int32_t SetPlayTime(uint32_t ms);
  int32_t SetPlayPos(float position);
  int32_t SetCurrentFrameNum(uint32_t frame);
  int32_t OneByOneBack();
  float GetPlayPos() const;
  int32_t GetKeyFramePos(uint32_t value, int32_t mode, KeyFrameEntry* position);
  int32_t GetNextKeyFramePos(uint32_t value, int32_t mode, KeyFrameEntry* position);
  int32_t GetKeyFramePosJD(uint32_t target, uint32_t* position, uint32_t* size);
  int32_t GetNextFramePosJD(uint32_t* position, uint32_t* size, uint32_t* kind);
  void GetIndexInfo(KeyFrameEntry* buffer, uint32_t* length);
  int32_t SetIndexInfo(const KeyFrameEntry* entries, uint32_t count);

  // ---- Stream input (stream_input.cpp) ----
  int32_t InputData(const uint8_t* data, uint32_t length, int32_t flag);
  int32_t EndInput();
  uint32_t GetSourceBufferRemain();
  void ResetSourceBuffer();
  void SetSourceBufferCB(uint32_t threshold, KZ_SourceBufferCallback callback, KZ_USER user1, KZ_USER user2);
  void ResetSourceBufFlag();
  int32_t DecodeOneFrame(const uint8_t* data, uint32_t length);

  // ---- Queries (queries.cpp) ----
  double GetDynamicBPS() const;
  double GetAverageBPS() const;
  uint32_t GetFileTime() const;
  uint32_t GetFileTimeMilliSec() const;
  uint32_t GetFileTotalFrames() const;
  int32_t GetPictureSize(int32_t* width, int32_t* height);
  int32_t GetFileStartTime(KZ_SYSTEMTIME* time);
  int32_t GetProductID();

  // ---- Sound (port_sound.cpp) ----
  int32_t OpenSound();
  void CloseSound();
  int32_t SetVolume(uint32_t volume);
  uint16_t GetVolume();

  // Copies the picture last shown (packed YUY2) while the port is playing;
  // false before any picture was shown. For snapshots.
  bool CopyLastShown(uint8_t* out, uint32_t capacity, uint32_t* width, uint32_t* height);

  // ---- Settings and figures the export layer reads and writes ----
  // The play time and the number of the frame last shown, within the file's
  // own figures (queries.cpp).
  uint32_t PlayTime() const;
  uint32_t PlayedFrames() const;
  uint32_t WithinFileTotal(uint32_t value, uint32_t total) const;
  uint32_t CurrentFrameRate() const;
  int32_t LastError() const { return openState.lastError.load(); }
  void SetLastError(int32_t code) { openState.lastError.store(code); }
  int32_t OpenMode() const { return openState.openMode.load(); }
  void SetOpenMode(int32_t mode) { openState.openMode.store(mode); }
  void SetEndlessStream(int32_t flag) { openState.endlessStream.store(flag); }
  void EnableIndexThread(int32_t enable) { openState.indexThreadEnabled.store(enable); }
  void SetIndexCallback(KZ_IndexCallback callback, KZ_USER user);
  void SetSnapshotCallback(KZ_FrameCallback callback) { callbacks.frameCallback.store(callback); }
  void SetDisplayCallback(KZ_DisplayCallback callback) { callbacks.displayCallback.store(callback); }
  void SetDecodeCallback(KZ_DecCallback callback, KZ_USER user1, KZ_USER user2, int32_t planar);
  void SetMsgWindow(KZ_HWND window) { callbacks.msgWindow.store(window); }
  bool IsPlaying() const { return clock.IsPlaying(); }
  // An Ex open's handle (0: opened by number); end messages carry it.
  void TakenByHandle(uint32_t handle) {
    openState.handleValue.store(handle);
    openState.openedByHandle.store(handle ? 1 : 0);
  }

private:
  friend struct player::PortInternals;  // the player's free functions
  friend struct PlayerPortAccess;       // the tests' peer (tests/support)

  // ---- State, one owner each ----
  // What is open: written by the opens and closes (under openLock), read by
  // everyone. The file figures come from the reader at open.
  struct OpenState {
    std::atomic<int32_t> isOpen{0};
    std::atomic<int32_t> openMode{0};
    std::atomic<int32_t> endlessStream{1};
    std::atomic<int32_t> openedByHandle{0};  // 1 when taken by an Ex open (until its close)
    std::atomic<uint32_t> handleValue{0};    // the handle the Ex open returned
    std::atomic<int32_t> lastError{0};
    std::atomic<int32_t> indexThreadEnabled{1};
    std::atomic<uint32_t> firstFrameNumber{0}, lastFrameNumber{0}, firstTimeStamp{0}, lastTimeStamp{0}, dataStart{0};
    // A closed stream keeps telling its family (its reader stays for the
    // next open); any open or a file's close forgets it.
    std::atomic<uint32_t> closedStreamFamily{0};
  } openState;

  // The play clock and pacing: one owner, its verbs (play_clock.h).
  player::PlayClock clock;

  // The application's callbacks and messages: written by its calls, read by
  // the threads that call back.
  struct Callbacks {
    std::atomic<KZ_HWND> endMsgWindow{0};
    std::atomic<uint32_t> endMsgId{0};
    std::atomic<KZ_HWND> msgWindow{0};
    std::atomic<KZ_FrameCallback> frameCallback{nullptr};
    std::atomic<KZ_DisplayCallback> displayCallback{nullptr};
    std::atomic<int32_t> decCallbackOn{0};
    std::atomic<KZ_USER> decUser1{0}, decUser2{0};
    std::atomic<KZ_DecCallback> decCallback{nullptr};
    std::atomic<int32_t> decOutputPlanar{0};
    std::atomic<int32_t> sourceBufferArmed{0};
    std::atomic<uint32_t> sourceBufferThreshold{0};
    std::atomic<KZ_USER> sourceBufferUser1{0}, sourceBufferUser2{0};
    std::atomic<KZ_SourceBufferCallback> sourceBufferCallback{nullptr};
    std::atomic<KZ_USER> indexUser{0};
    std::atomic<KZ_IndexCallback> indexCallback{nullptr};
  } callbacks;

public:
  int32_t portNumber = 0;  // written at process attach
  FrameStats stats;

  // The port's session, or null; the threads hold their own references.
  std::shared_ptr<player::Session> CurrentSession() const;
  player::PictureOutput& Output() { return *output_; }
  platform::CriticalSection& DisplayLock() { return displayLock_; }

private:
  // Internal to the player's files (members, or through PortInternals).
  void StopThreads();
  void StartReader(player::Session& s, int32_t mode);
  int32_t StartPlayback(const std::shared_ptr<player::Session>& s, KZ_HWND window);
  void ResumeNormal();
  bool RunFrameCallbacks(player::Session& s, FrameRecord& frame);
  void PostEndMessage();
  // The file tick's end: the reader has nothing left to give.
  bool FileHasEnded(player::Session& s);
  bool StillRunning(const player::Session& s, uint32_t generation) const;
  void StartFeedThread(const std::shared_ptr<player::Session>& s);
  // Wakes the port's threads: a control call changed what they wait for.
  void Wake();
  void StartPlayThread(const std::shared_ptr<player::Session>& s, int32_t mode);
  void StopSoundForReposition(bool* wasOn);
  void RestartSoundAfterReposition(bool wasOn);
  struct SkipResult {
    FrameRecord last;
    bool any = false;       // a frame was decoded
    bool pictured = false;  // the last one was the target (decoded into the picture)
    bool decoded = false;   // and its decode was not refused
    bool inputEnded = false;  // the pass met the end of the input
    uint32_t lastNumber = 0;
  };
  SkipResult SkipPass(player::Session& s, const KeyFrameEntry& entry, uint32_t target);
  int32_t SkipTo(player::Session& s, const KeyFrameEntry& entry, uint32_t target);
  void Reposition(player::Session& s, const KeyFrameEntry& entry);
  bool TakeIndex(player::Session& s);

  platform::CriticalSection openLock;

  bool CloseForReopen(platform::TryLockGuard& open);
  std::shared_ptr<player::Session> NewSession();
  void FinishClose();
  void SetSession(std::shared_ptr<player::Session> s);
  void DropSession();

  mutable platform::CriticalSection sessionLock_;  // guards session_ (the pointer only)
  std::shared_ptr<player::Session> session_;
  std::unique_ptr<player::PictureOutput> output_;
  platform::CriticalSection displayLock_;  // Present/Redraw against ReleaseSurfaces
  platform::Event wake_;                    // the play thread waits on it between frames

  // Guards the three Thread objects against concurrent control calls.
  platform::CriticalSection threadLock;
  platform::Thread playThread, soundThread, feedThread;
  std::atomic<uint32_t> playGeneration{0};
  std::atomic<uint32_t> soundGeneration{0};
  std::atomic<uint32_t> feedGeneration{0};
};

}  // namespace kz
