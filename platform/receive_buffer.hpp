#pragma once
// Bytes appended as they arrive, straight into the text that carries them on: a big answer is
// handed over whole, never copied out.
#include <cstddef>
#include <span>
#include <string>

namespace zolt::platform {

class ReceiveBuffer {
 public:
  // Free space at the end, at least `least` bytes of it.
  std::span<char> room(std::size_t least);
  // The first n bytes of the room now hold data.
  void commit(std::size_t n) { size_ += n; }
  // The bytes received; the buffer is empty afterwards.
  std::string take();

 private:
  std::string bytes_;  // the data, then the room
  std::size_t size_ = 0;
};

}  // namespace zolt::platform
