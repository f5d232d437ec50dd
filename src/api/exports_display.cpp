// Display regions of a port and the port-independent window display.
#include "api/export_frame.h"
#include "output/display_ports.h"
#include "output/draw_context.h"

using namespace kz;
using namespace kz::api;

namespace {

platform::WindowHandle HandleOf(KZ_HWND window) {
#ifdef _WIN32
  return reinterpret_cast<platform::WindowHandle>(window);
#else
  return static_cast<platform::WindowHandle>(window);
#endif
}

DrawContext* ContextOf(KZ_DISPLAY display) { return reinterpret_cast<DrawContext*>(display); }

}  // namespace

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_SetDisplayRegion(KZ_PORT port, int32_t region, const KZ_RECT* source, KZ_HWND window,
                                        int32_t enable) {
  int index = ResolvePort(port);
  if (index < 0 || index >= kPortCount) return 0;
  if (region < 0 || region >= DisplaySurface::kRegions) return 0;
  DisplaySurface* display = PortDisplayAt(index);
  if (!display) return 0;
  platform::Rect rect{};
  if (source) rect = platform::Rect{source->left, source->top, source->right, source->bottom};
  return display->SetRegion(static_cast<uint32_t>(region), source ? &rect : nullptr, HandleOf(window), enable) ? 1
                                                                                                                 : 0;
}

KZ_API KZ_DISPLAY KZ_PLAY_InitDirectDraw(int32_t width, int32_t height) {
  return reinterpret_cast<KZ_DISPLAY>(DrawContext::Create(width, height));
}

KZ_API KZ_BOOL KZ_PLAY_AddWindow(KZ_DISPLAY display, KZ_HWND window, int32_t x, int32_t y, int32_t w, int32_t h) {
  DrawContext* context = ContextOf(display);
  return context ? context->AddWindow(HandleOf(window), x, y, w, h) : 0;
}

KZ_API KZ_BOOL KZ_PLAY_DelWindow(KZ_DISPLAY display, KZ_HWND window) {
  DrawContext* context = ContextOf(display);
  return context ? context->DelWindow(HandleOf(window)) : 0;
}

KZ_API KZ_BOOL KZ_PLAY_ShowPicture(KZ_DISPLAY display, KZ_HWND window, const uint8_t* picture, int32_t width,
                                   int32_t height) {
  DrawContext* context = ContextOf(display);
  return context ? context->ShowPicture(HandleOf(window), picture, width, height) : 1;
}

KZ_API KZ_BOOL KZ_PLAY_ShowPictureEx(KZ_DISPLAY display, const uint8_t* picture, int32_t width, int32_t height) {
  DrawContext* context = ContextOf(display);
  return context ? context->ShowPictureEx(picture, width, height) : 1;
}

KZ_API int32_t KZ_PLAY_RestoreSurface(KZ_DISPLAY display) {
  DrawContext* context = ContextOf(display);
  return context ? context->RestoreSurface() : 0;
}

KZ_API void KZ_PLAY_ReleaseDDraw(KZ_DISPLAY display) { delete ContextOf(display); }

}  // extern "C"
