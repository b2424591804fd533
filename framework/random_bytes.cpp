// Reading the kernel's random generator.
#include "random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>

bool fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so each call goes on from where the last stopped,
    // and EINTR retries.
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}
