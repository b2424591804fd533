// Ending a put.
#include "put_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

std::string part_name(std::string_view id) { return std::string(id) + std::string(PART_SUFFIX); }

void end_put(int folder, std::string_view id, PutRecord& put) {
  // Leaves file at -1, so ending the same put twice closes nothing; unlinking a part file that is
  // already gone is ignored.
  if (put.file >= 0) ::close(std::exchange(put.file, -1));
  ::unlinkat(folder, part_name(id).c_str(), 0);
}
