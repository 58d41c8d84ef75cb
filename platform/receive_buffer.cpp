#include "platform/receive_buffer.hpp"

#include <algorithm>

namespace zolt::platform {

std::span<char> ReceiveBuffer::room(std::size_t least) {
  if (bytes_.size() - size_ < least) {
    const std::size_t grown = std::max(bytes_.size() * 2, size_ + least);
    // Only the data is carried over, and the new room is left as it is: the socket fills it.
    bytes_.resize(size_);
    bytes_.resize_and_overwrite(grown, [](char*, std::size_t n) { return n; });
  }
  return {bytes_.data() + size_, bytes_.size() - size_};
}

std::string ReceiveBuffer::take() {
  bytes_.resize(size_);
  size_ = 0;
  return std::move(bytes_);
}

}  // namespace zolt::platform
