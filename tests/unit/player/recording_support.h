// What the engine tests over written recordings share: temp files, waiting
// for a state, and the pictures to compare with.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/player_port.h"
#include "recording_writer.h"

namespace recsupport {

// Polls done until it holds or ms have passed.
bool WaitUntil(const std::function<bool()>& done, int ms);
// A temp path of this process (ctest runs test processes in parallel).
std::string Temp(const std::string& prefix, const std::string& name);
// Delivered frame target of rec, decoded straight from its key frame by a
// decoder adapter, packed YUY2 of its size.
std::vector<uint8_t> DirectDecode(const kz::rec::Recording& rec, uint32_t target);
// What a port shows of that frame, however it got there (played, stepped or
// seeked): the direct decode expanded to full range (colours at their
// neutral setting).
std::vector<uint8_t> FilePicture(const kz::rec::Recording& rec, uint32_t target);
// The picture the port shows now, packed YUY2; empty before any.
std::vector<uint8_t> Shown(kz::PlayerPort& port);

}  // namespace recsupport
