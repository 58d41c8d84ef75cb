#include "platform/receive_buffer.hpp"

#include <algorithm>
#include <new>

namespace zolt::platform {

std::span<char> ReceiveBuffer::room(std::size_t least) {
  if (capacity_ - size_ < least) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + least);
    auto* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    if (!grown) throw std::bad_alloc();
    (void)data_.release();
    data_.reset(grown);
    capacity_ = capacity;
  }
  return {data_.get() + size_, capacity_ - size_};
}

}  // namespace zolt::platform
