// Wave-out on winmm: WAVE_MAPPER with a callback function that does nothing;
// the players poll the WHDR_DONE flags instead.
#include <windows.h>
#include <mmsystem.h>

#include "platform/waveout.h"

namespace kz::platform {
namespace {

void CALLBACK NoOpCallback(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

WAVEHDR* Header(const WaveBlock& block) { return static_cast<WAVEHDR*>(block.native); }

class WinWaveOut final : public WaveOut {
public:
  ~WinWaveOut() override { Close(); }

  bool Open(WaveFormat format) override {
    if (device_) return false;
    WAVEFORMATEX f = {};
    bool pcm = format == WaveFormat::Pcm16;
    f.wFormatTag = pcm ? WAVE_FORMAT_PCM : 6;  // 6: A-law
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.wBitsPerSample = pcm ? 16 : 8;
    f.nBlockAlign = pcm ? 2 : 1;
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&NoOpCallback), 0, CALLBACK_FUNCTION) !=
        MMSYSERR_NOERROR)
      return false;
    device_ = h;
    return true;
  }

  bool Prepare(WaveBlock& block) override {
    if (!device_ || block.native) return false;
    auto* hdr = new WAVEHDR();
    if (!PrepareHeader(hdr, block)) {
      delete hdr;
      return false;
    }
    block.native = hdr;
    return true;
  }

  void Unprepare(WaveBlock& block) override {
    WAVEHDR* hdr = Header(block);
    if (!hdr) return;
    if (device_) waveOutUnprepareHeader(device_, hdr, sizeof(WAVEHDR));
    delete hdr;
    block.native = nullptr;
  }

  bool Done(const WaveBlock& block) const override {
    WAVEHDR* hdr = Header(block);
    // The flags are written by winmm's own thread.
    return hdr && (*static_cast<volatile DWORD*>(&hdr->dwFlags) & WHDR_DONE) != 0;
  }

  uint32_t Write(WaveBlock& block) override {
    WAVEHDR* hdr = Header(block);
    if (!device_ || !hdr) return MMSYSERR_INVALHANDLE;
    if (!Done(block)) return WAVERR_STILLPLAYING;
    if (hdr->dwBufferLength != block.length) {
      // The wave mapper sizes its conversion buffers when a header is
      // prepared; a new length needs a new preparation.
      waveOutUnprepareHeader(device_, hdr, sizeof(WAVEHDR));
      if (!PrepareHeader(hdr, block)) return MMSYSERR_ERROR;
    }
    return waveOutWrite(device_, hdr, sizeof(WAVEHDR));
  }

  void Reset() override {
    if (device_) waveOutReset(device_);
  }

  void Close() override {
    if (!device_) return;
    waveOutClose(device_);
    device_ = nullptr;
  }

  uint32_t SetVolume(uint32_t volume) override {
    if (!device_) return MMSYSERR_INVALHANDLE;
    return waveOutSetVolume(device_, volume);
  }

  uint32_t GetVolume(uint32_t* volume) override {
    if (!device_) return MMSYSERR_INVALHANDLE;
    DWORD v = 0;
    MMRESULT r = waveOutGetVolume(device_, &v);
    if (volume) *volume = v;
    return r;
  }

private:
  bool PrepareHeader(WAVEHDR* hdr, const WaveBlock& block) {
    *hdr = WAVEHDR();
    hdr->lpData = reinterpret_cast<LPSTR>(block.data);
    hdr->dwBufferLength = block.length;
    hdr->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    hdr->dwLoops = 1;
    if (waveOutPrepareHeader(device_, hdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
    hdr->dwFlags |= WHDR_DONE;  // free until written
    return true;
  }

  HWAVEOUT device_ = nullptr;
};

}  // namespace

std::unique_ptr<WaveOut> CreateWaveOut() { return std::make_unique<WinWaveOut>(); }

}  // namespace kz::platform
