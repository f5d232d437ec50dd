// The recording writer (test tooling, not the library) built into the API
// suite, so the suite makes its own recordings on both platforms.
#include "../../tools/recwriter/wav_sound.cpp"
