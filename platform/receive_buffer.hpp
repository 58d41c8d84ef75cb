#pragma once
// Bytes appended as they arrive, in one block that grows in place where the allocator can (glibc
// remaps large blocks instead of copying them), so a big answer is read without being copied.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace zolt::platform {

class ReceiveBuffer {
 public:
  // Free space at the end, at least `least` bytes of it.
  std::span<char> room(std::size_t least);
  // The first n bytes of the room now hold data.
  void commit(std::size_t n) { size_ += n; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace zolt::platform
