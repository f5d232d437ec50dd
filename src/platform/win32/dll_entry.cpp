// The DLL entry point: numbers the ports at process attach.
#include <windows.h>

namespace kz::api {
void OnProcessAttach();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) kz::api::OnProcessAttach();
  return TRUE;
}
