// The recording writer (test tooling, not the library) built into the API
// suite, so the suite makes its own recordings on both platforms.
#if defined(__clang__)
// Without spandsp the writer keeps a G.722 member it does not use.
#pragma clang diagnostic ignored "-Wunused-private-field"
#endif
#include "../../tools/recwriter/sources.cpp"
