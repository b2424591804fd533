// gzip decoding with zlib, through a fixed output window.
#include "gzip_decoder.hpp"

#include "fatal.hpp"

#include <string>

namespace {
constexpr int GZIP_WINDOW_BITS = 15 + 16;  // zlib's window bits for a gzip wrapper
constexpr std::size_t WINDOW_BYTES = 256 * 1024;
}  // namespace

GzipDecoder::GzipDecoder() : window_(new char[WINDOW_BYTES]) {
  if (inflateInit2(&stream_, GZIP_WINDOW_BITS) != Z_OK) fatal("zlib could not be initialised");
}

GzipDecoder::~GzipDecoder() { inflateEnd(&stream_); }

Result<bool> GzipDecoder::decode(std::string_view input, const Emit& emit) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  // zlib may hold decoded bytes back when the window was full, so a full window means "go on".
  bool more = !input.empty();
  while (more) {
    if (!inside_member_) {
      if (inflateReset(&stream_) != Z_OK) return make_error("gzip decoder could not be reset");
      inside_member_ = true;
    }
    stream_.next_out = reinterpret_cast<Bytef*>(window_.get());
    stream_.avail_out = static_cast<uInt>(WINDOW_BYTES);
    int rc = inflate(&stream_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      inside_member_ = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return make_error(std::string("corrupt gzip stream: ") +
                        (stream_.msg ? stream_.msg : "invalid data"));
    }
    std::size_t produced = WINDOW_BYTES - stream_.avail_out;
    if (produced > 0 && !emit(std::string_view(window_.get(), produced))) return true;
    more = stream_.avail_in > 0 || (rc == Z_OK && stream_.avail_out == 0);
  }
  return false;
}

Result<> GzipDecoder::finish() const {
  if (inside_member_) return make_error("gzip stream ended before its end");
  return {};
}
