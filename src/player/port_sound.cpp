// The port's sound: the sound thread takes audio chunks from the reader,
// shows them to the decode callback and writes them to the audio player.
#include "platform/thread.h"
#include "player/player_port.h"
#include "player/session.h"

namespace kz {

using player::Session;

int32_t PlayerPort::OpenSound() {
  if (!clock.IsPlaying()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s || !s->run.load() || !s->sound) return 0;
  platform::LockGuard guard(threadLock);
  if (clock.SoundOn()) return 1;
  // A sound thread of an earlier run that has not wound down yet.
  soundThread.StopWithin(soundThread.IsCurrent() ? 0 : 100);
  s->sound->StartOutput();
  clock.MarkSoundOn();
  const uint32_t generation = soundGeneration.fetch_add(1) + 1;
  std::shared_ptr<Session> held = s;
  soundThread.Start([this, held, generation] {
    Session& run = *held;
    auto alive = [&] { return run.run.load() && clock.SoundOn() && soundGeneration.load() == generation; };
    while (alive()) {
      const player::ClockSnapshot c = clock.Snapshot();
      if (!c.isPaused && !c.fastMode && !c.slowMode) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        const AudioFrame* audio = run.reader->GetAudioFrame();
        if (audio && audio->audioData) {
          data = audio->audioData;
          length = audio->audioLength;
          KZ_DecCallback dec = callbacks.decCallback.load();
          if (dec && callbacks.decCallbackOn.load()) {
            FrameInfo info{0, 0, static_cast<int32_t>(clock.PlayTimeMs()), KZ_FRAME_AUDIO, 0};
            dec(portNumber, const_cast<uint8_t*>(data), static_cast<int32_t>(length), &info, 0, 0);
            if (!alive()) break;
          }
          run.sound->WriteAudio(data, length);
          run.reader->ReleaseAudioFrame();
        }
      }
      platform::SleepMs(2);
    }
  });
  s->reader->EnableAudio();
  return 1;
}

void PlayerPort::CloseSound() {
  platform::LockGuard guard(threadLock);
  if (!clock.SoundOn()) return;
  clock.MarkSoundOff();
  // The thread first, so the player is not stopped under a write; one still
  // inside the decode callback touches nothing once it returns.
  soundThread.StopWithin(soundThread.IsCurrent() ? 0 : 100);
  std::shared_ptr<Session> s = CurrentSession();
  if (s) {
    s->reader->DisableAudio();
    s->sound->StopOutput();
  }
}

int32_t PlayerPort::SetVolume(uint32_t volume) {
  if (!clock.SoundOn()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  if (!s) return 0;
  s->sound->SetVolume(volume);
  return 1;
}

uint16_t PlayerPort::GetVolume() {
  if (!clock.SoundOn()) return 0;
  std::shared_ptr<Session> s = CurrentSession();
  return s ? s->sound->GetVolume() : 0;
}

}  // namespace kz
