// The writer's damage injector (test tooling), so the pull API's damage
// records are checked against where the damage was put, on both platforms.
#include "../../tools/recwriter/damage.cpp"
