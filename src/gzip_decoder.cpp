// gzip decoding with zlib.
#include "gzip_decoder.hpp"

#include "fatal.hpp"

#include <algorithm>

namespace {
constexpr int GZIP_WINDOW_BITS = 15 + 16;  // zlib's window bits for a gzip wrapper
constexpr std::size_t MIN_GROWTH = 64 * 1024;
}  // namespace

GzipDecoder::GzipDecoder() {
  if (inflateInit2(&stream_, GZIP_WINDOW_BITS) != Z_OK) fatal("zlib could not be initialised");
}

GzipDecoder::~GzipDecoder() { inflateEnd(&stream_); }

Result<bool> GzipDecoder::decode(std::string_view input, std::string& out, std::size_t limit) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  // zlib may hold decoded bytes back when the output was full, so a full output means "go on".
  bool more = !input.empty();
  while (more && out.size() < limit) {
    if (!inside_member_) {
      if (inflateReset(&stream_) != Z_OK) return make_error("gzip decoder could not be reset");
      inside_member_ = true;
    }
    // Grow geometrically but never past the limit, so the cut body is never over-allocated.
    if (out.capacity() == out.size())
      out.reserve(std::min(limit, std::max(out.size() * 2, out.size() + MIN_GROWTH)));
    std::size_t before = out.size();
    std::size_t room = std::min(out.capacity(), limit) - before;
    out.resize(before + room);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream_.avail_out = static_cast<uInt>(room);
    int rc = inflate(&stream_, Z_NO_FLUSH);
    out.resize(before + room - stream_.avail_out);
    if (rc == Z_STREAM_END) {
      inside_member_ = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return make_error(std::string("corrupt gzip stream: ") +
                        (stream_.msg ? stream_.msg : "invalid data"));
    }
    more = stream_.avail_in > 0 || (rc == Z_OK && stream_.avail_out == 0);
  }
  return out.size() >= limit;
}

Result<> GzipDecoder::finish() const {
  if (inside_member_) return make_error("gzip stream ended before its end");
  return {};
}
