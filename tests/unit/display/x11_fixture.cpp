#include "x11_fixture.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#ifndef KZ_FFMPEG
#define KZ_FFMPEG "ffmpeg"
#endif
#ifndef KZ_XVFB
#define KZ_XVFB "Xvfb"
#endif
#ifndef KZ_CONVERT
#define KZ_CONVERT "convert"
#endif

namespace kz::test {
namespace {

pid_t g_xvfb = 0;

std::string TempDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/kz_display_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

int ChannelShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1ul)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

int ChannelBits(unsigned long mask) {
  int bits = 0;
  for (; mask; mask >>= 1) bits += static_cast<int>(mask & 1ul);
  return bits;
}

// A channel of bits bits widened to 0..255.
uint8_t Widen(unsigned long value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  return static_cast<uint8_t>(value * 255 / ((1ul << bits) - 1));
}

RgbImage FromXImage(XImage* image) {
  RgbImage out;
  out.width = image->width;
  out.height = image->height;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  const int rs = ChannelShift(image->red_mask), gs = ChannelShift(image->green_mask),
            bs = ChannelShift(image->blue_mask);
  const int rb = ChannelBits(image->red_mask), gb = ChannelBits(image->green_mask), bb = ChannelBits(image->blue_mask);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      uint8_t* o = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
      o[0] = Widen((p & image->red_mask) >> rs, rb);
      o[1] = Widen((p & image->green_mask) >> gs, gb);
      o[2] = Widen((p & image->blue_mask) >> bs, bb);
    }
  }
  return out;
}

}  // namespace

void StartXServer() {
  if (const char* use = getenv("KZ_TEST_USE_DISPLAY"); use && *use == '1') return;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", fds[1]);
    // Quiet: Xvfb's own start-up chatter is not the test's output. No reset
    // when the last client leaves: a test connecting during one would fail.
    freopen("/dev/null", "w", stderr);
    execlp(KZ_XVFB, KZ_XVFB, "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-ac", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return;
  }
  g_xvfb = pid;
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

void StopXServer() {
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = 0;
  }
}

X11Session::X11Session() { display_ = XOpenDisplay(nullptr); }

int32_t X11Session::QuantisationStep() const {
  Visual* v = DefaultVisual(display_, DefaultScreen(display_));
  int fewest = std::min({ChannelBits(v->red_mask), ChannelBits(v->green_mask), ChannelBits(v->blue_mask)});
  return fewest >= 8 ? 0 : 255 / ((1 << fewest) - 1);
}
X11Session::~X11Session() {
  if (display_) XCloseDisplay(display_);
}

Window X11Session::MapWindow(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t background) {
  XSetWindowAttributes attributes{};
  Visual* v = DefaultVisual(display_, DefaultScreen(display_));
  auto place = [](uint32_t c, unsigned long mask) {
    return ((static_cast<unsigned long>(c) * (mask >> ChannelShift(mask)) + 127) / 255) << ChannelShift(mask);
  };
  attributes.background_pixel = place((background >> 16) & 255, v->red_mask) |
                                place((background >> 8) & 255, v->green_mask) | place(background & 255, v->blue_mask);
  attributes.override_redirect = True;  // placed where asked even under a window manager
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  int screen = DefaultScreen(display_);
  Window window = XCreateWindow(display_, RootWindow(display_, screen), x, y, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display_, window);
  XEvent event;
  XWindowEvent(display_, window, ExposureMask, &event);
  XSync(display_, False);
  return window;
}

void X11Session::DestroyWindow(Window window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

RgbImage X11Session::Grab(Window window) {
  XSync(display_, False);
  XWindowAttributes a{};
  XGetWindowAttributes(display_, window, &a);
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return {};
  RgbImage out = FromXImage(image);
  XDestroyImage(image);
  return out;
}

bool X11Session::SaveScreenPng(const std::string& path) {
  RgbImage screen = Grab(DefaultRootWindow(display_));
  std::string ppm = TempDir() + "/screen.ppm";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << screen.width << " " << screen.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(screen.rgb.data()), static_cast<std::streamsize>(screen.rgb.size()));
  }
  std::string command = std::string(KZ_CONVERT) + " " + ppm + " " + path;
  return system(command.c_str()) == 0;
}

RgbImage FfmpegReference(const std::vector<uint8_t>& yuy2, int32_t width, int32_t height, int32_t left, int32_t top,
                         int32_t right, int32_t bottom, int32_t w, int32_t h) {
  const std::string in = TempDir() + "/picture.yuv", out = TempDir() + "/reference.rgb";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(yuy2.data()), static_cast<std::streamsize>(yuy2.size()));
  }
  char filter[256];
  snprintf(filter, sizeof filter, "format=rgb24,crop=%d:%d:%d:%d,scale=%d:%d:flags=neighbor", right - left,
           bottom - top, left, top, w, h);
  char command[1024];
  snprintf(command, sizeof command,
           "%s -nostdin -v error -y -f rawvideo -pix_fmt yuyv422 -s %dx%d -i %s -vf '%s' -f rawvideo -pix_fmt rgb24 %s",
           KZ_FFMPEG, width, height, in.c_str(), filter, out.c_str());
  RgbImage image;
  if (system(command) != 0) return image;
  std::ifstream f(out, std::ios::binary);
  image.rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (image.rgb.size() != static_cast<size_t>(w) * h * 3) {
    image.rgb.clear();
    return image;
  }
  image.width = w;
  image.height = h;
  return image;
}

int32_t LargestDifference(const RgbImage& shot, const RgbImage& reference, int32_t x0, int32_t y0, int32_t reach) {
  // How far each channel lies outside the range the reference takes within
  // reach: a stretch that blends neighbouring samples lands inside it.
  int32_t largest = 0;
  for (int32_t y = 0; y < reference.height; ++y) {
    for (int32_t x = 0; x < reference.width; ++x) {
      if (x0 + x >= shot.width || y0 + y >= shot.height) return 256;
      const uint8_t* s = shot.At(x0 + x, y0 + y);
      int32_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
      for (int32_t dy = -reach; dy <= reach; ++dy) {
        for (int32_t dx = -reach; dx <= reach; ++dx) {
          int32_t rx = x + dx, ry = y + dy;
          if (rx < 0 || ry < 0 || rx >= reference.width || ry >= reference.height) continue;
          const uint8_t* r = reference.At(rx, ry);
          for (int c = 0; c < 3; ++c) low[c] = std::min<int32_t>(low[c], r[c]), high[c] = std::max<int32_t>(high[c], r[c]);
        }
      }
      for (int c = 0; c < 3; ++c) largest = std::max({largest, low[c] - s[c], s[c] - high[c]});
    }
  }
  return largest;
}

std::vector<uint8_t> TestPicture(int32_t width, int32_t height) {
  // Studio-range colours, all inside the RGB gamut.
  static const uint8_t kBlocks[][3] = {{235, 128, 128}, {16, 128, 128},  {81, 90, 240},  {145, 54, 34},
                                       {41, 240, 110},  {170, 166, 16},  {106, 202, 222}, {126, 128, 128},
                                       {210, 16, 146},  {60, 180, 100},  {180, 100, 180}, {100, 150, 60}};
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 2);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; x += 2) {
      uint8_t y0, y1, cb, cr;
      if (y >= height * 3 / 4) {
        // Bottom quarter: a luma ramp over a slow chroma ramp.
        y0 = static_cast<uint8_t>(16 + x * 219 / width);
        y1 = static_cast<uint8_t>(16 + (x + 1) * 219 / width);
        cb = static_cast<uint8_t>(64 + x * 128 / width);
        cr = static_cast<uint8_t>(192 - x * 128 / width);
      } else {
        const uint8_t* b = kBlocks[((y / 48) * 6 + (x / 64)) % 12];
        y0 = y1 = b[0];
        cb = b[1];
        cr = b[2];
      }
      uint8_t* o = &p[(static_cast<size_t>(y) * width + x) * 2];
      o[0] = y0;
      o[1] = cb;
      o[2] = y1;
      o[3] = cr;
    }
  }
  return p;
}

}  // namespace kz::test
