// Response head and body reading.
#include "http_response_reader.hpp"

#include "base64.hpp"
#include "gzip_decoder.hpp"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

// Each fill asks the source for up to this many bytes at once.
constexpr std::size_t READ_CHUNK = 256 * 1024;
constexpr std::size_t MIN_GROWTH = 64 * 1024;
// Used when the stream ends before a counted body or chunk has delivered all of its bytes.
constexpr std::string_view BODY_CLOSED = "response body closed before all bytes were read";

// Takes the body as it arrives, decodes gzip, and encodes it in Base64 at once, so the raw
// bytes are never held whole; stops at the limit of decoded bytes.
class BodySink {
 public:
  // Without gzip, the announced length capped at the limit is reserved up front; with gzip the
  // decoded size is unknown, so growth is left to take.
  BodySink(bool gzip, std::size_t limit, std::optional<std::uint64_t> length) : limit_(limit) {
    if (gzip) gzip_.emplace();
    else if (length) reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit)));
  }

  // True once the limit is reached.
  Result<bool> write(std::string_view bytes) {
    // decode returns true when take returned false, that is, when the limit was reached, which
    // matches write's own meaning.
    if (gzip_) return gzip_->decode(bytes, [this](std::string_view piece) { return take(piece); });
    // take reports whether room is left, so its result is inverted to mean "full".
    return !take(bytes);
  }

  bool full() const { return encoder_.bytes_written() >= limit_; }

  // A gzip stream cut off by the limit is normally in the middle of a member, so the
  // unfinished-member check runs only when the body was not cut.
  Result<std::string> finish() {
    if (gzip_ && !full())
      if (auto ended = gzip_->finish(); !ended) return ended.error();
    return std::move(encoder_).finish();
  }

 private:
  // Adds decoded bytes up to the limit; false once it is reached.
  bool take(std::string_view piece) {
    std::size_t written = encoder_.bytes_written();
    // Trims the piece to the room left, e.g. a limit of 100 with 90 written keeps 10 bytes of a
    // 50-byte piece.
    piece = piece.substr(0, limit_ - written);
    // Grow geometrically but never past the limit, so a cut body is never over-allocated.
    if (written + piece.size() > reserved_)
      reserve(std::min(limit_, std::max(written * 2, written + piece.size() + MIN_GROWTH)));
    // Growth example: with 10 KiB written, a 5 KiB piece and a 1 MiB limit, the reserve becomes
    // max(20, 10 + 5 + 64) = 79 KiB.
    encoder_.write(piece);
    return !full();
  }

  // reserved_ records the requested size, so take asks for more only when a piece would go past
  // it.
  void reserve(std::size_t bytes) {
    encoder_.reserve(bytes);
    reserved_ = bytes;
  }

  std::size_t limit_;
  std::size_t reserved_ = 0;
  std::optional<GzipDecoder> gzip_;
  Base64Encoder encoder_;
};

// Chunk extensions after ';' and trailing blanks are ignored, and the size is hex, e.g. "1a;x=y"
// gives 26; an empty line, leading blanks, a "0x" prefix or a size beyond 64 bits is invalid.
std::optional<std::uint64_t> parse_chunk_size(std::string_view line) {
  line = line.substr(0, line.find(';'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  std::uint64_t size = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
  if (line.empty() || ec != std::errc{} || end != line.data() + line.size()) return std::nullopt;
  return size;
}

// An eof here means the peer closed before the framing said the body was complete.
std::string read_failure(const boost::system::error_code& ec) {
  return ec == boost::asio::error::eof ? std::string(BODY_CLOSED) : ec.message();
}

}  // namespace

bool HttpResponseReader::fill(boost::system::error_code& ec) {
  // Unread bytes move to the front only when the consumed prefix is at least as large as they are,
  // e.g. start 600 of end 1000 compacts and start 300 does not, so a copy never exceeds what it
  // discards.
  if (start_ > 0 && start_ * 2 >= end_) {
    buffer_.erase(0, start_);
    end_ -= start_;
    start_ = 0;
  }
  // The storage only grows; each read lands behind the data without clearing anything first.
  if (buffer_.size() < end_ + READ_CHUNK) buffer_.resize(end_ + READ_CHUNK);
  // A read that returns 0 bytes with ec set leaves end_ unchanged.
  std::size_t n = source_.read_some(buffer_.data() + end_, READ_CHUNK, ec);
  end_ += n;
  return n > 0;
}

HttpResponseReader::LineEnd HttpResponseReader::read_line(std::string& line,
                                                          boost::system::error_code& ec) {
  std::size_t scanned = 0;  // bytes after start_ known to hold no line end
  for (;;) {
    // The search resumes after the bytes already scanned, so a long line that arrives over many
    // reads is not searched again from its start.
    std::size_t newline = data().find('\n', start_ + scanned);
    if (newline != std::string_view::npos) {
      // Both CRLF and a bare LF end a line; the CR is dropped only when it lies inside the current
      // line.
      std::size_t end = newline > start_ && buffer_[newline - 1] == '\r' ? newline - 1 : newline;
      // The limit counts the line without its line end, so a line of HTTP_MAX_LINE_BYTES + 1 bytes
      // fails.
      if (end - start_ > HTTP_MAX_LINE_BYTES) return LineEnd::TooLong;
      line.assign(buffer_, start_, end - start_);
      start_ = newline + 1;
      return LineEnd::Line;
    }
    scanned = end_ - start_;
    // The +1 leaves room for a CR still waiting for its LF, so a line of exactly the limit is not
    // refused before its end arrives.
    if (scanned > HTTP_MAX_LINE_BYTES + 1) return LineEnd::TooLong;
    // A fill that got no bytes and no error simply tries again; any error, eof included, fails the
    // line.
    if (!fill(ec) && ec) return LineEnd::Failed;
  }
}

Result<HttpResponseHead> HttpResponseReader::read_head() {
  const std::string limit = std::to_string(HTTP_MAX_LINE_BYTES);
  for (;;) {
    std::string line;
    boost::system::error_code ec;
    switch (read_line(line, ec)) {
      case LineEnd::TooLong:
        return make_error("Bad Status: status line longer than " + limit + " bytes");
      case LineEnd::Failed:
        return make_error("Network Error: reading the response head: " + ec.message());
      case LineEnd::Line:
        break;
    }
    auto status = parse_status_line(line);
    if (!status) return make_error("Bad Status: malformed status line");

    // Each interim head is parsed in full and discarded before the loop reads the next status
    // line.
    HttpResponseHead head;
    head.status = *status;
    for (;;) {
      switch (read_line(line, ec)) {
        case LineEnd::TooLong:
          return make_error("Bad Header: header line longer than " + limit + " bytes");
        case LineEnd::Failed:
          return make_error("Network Error: reading the response head: " + ec.message());
        case LineEnd::Line:
          break;
      }
      // The empty line ends the head; any bytes after it stay in the buffer for read_body.
      if (line.empty()) break;
      if (auto added = add_header_line(head, line); !added) return added.error();
    }
    // Interim answers (100 Continue, 103 Early Hints) precede the real one.
    if (head.status >= 200 || head.status == 101) return head;
  }
}

Result<std::string> HttpResponseReader::read_body(const BodyPlan& plan, std::size_t limit) {
  std::optional<std::uint64_t> length;
  // Only a known length is passed to the sink, where it is used for the up-front reserve.
  if (plan.framing == BodyFraming::Length) length = plan.length;
  BodySink sink(plan.gzip, limit, length);
  boost::system::error_code ec;

  // Hands count bytes (all until the close with UntilClose) to the sink; true once it is full.
  auto pass = [&](std::optional<std::uint64_t> count) -> Result<bool> {
    for (;;) {
      std::size_t available = end_ - start_;
      std::size_t take = count ? static_cast<std::size_t>(std::min<std::uint64_t>(*count, available))
                               : available;
      if (take > 0) {
        // The bytes taken are consumed and the count is reduced before the sink's result is
        // checked.
        auto full = sink.write(data().substr(start_, take));
        start_ += take;
        if (count) *count -= take;
        if (!full) return full.error();
        // A full sink stops reading at once, leaving any remaining bytes unread in the buffer or
        // on the connection.
        if (full.value()) return true;
      }
      // A count that is used up returns with any extra bytes still buffered, so the chunked loop
      // can read the chunk's closing CRLF from them.
      if (count && *count == 0) return false;
      // Everything buffered has been handed over, so the buffer is emptied before refilling, which
      // avoids the compaction copy in fill.
      start_ = end_ = 0;
      if (!fill(ec) && ec) {
        // Only an until-close body ends normally at eof; a counted body that ends early fails with
        // BODY_CLOSED.
        if (!count && ec == boost::asio::error::eof) return false;
        return make_error(read_failure(ec));
      }
    }
  };

  switch (plan.framing) {
    case BodyFraming::None:
      break;
    case BodyFraming::Length:
    case BodyFraming::UntilClose:
      if (auto full = pass(length); !full) return full.error();
      break;
    case BodyFraming::Chunked:
      for (;;) {
        std::string line;
        auto end = read_line(line, ec);
        if (end == LineEnd::Failed) return make_error(read_failure(ec));
        // A size line that is too long is reported as an invalid chunk size, not as an error of
        // its own.
        auto size = end == LineEnd::Line ? parse_chunk_size(line) : std::nullopt;
        if (!size) return make_error("invalid chunk size line in response body");
        if (*size == 0) {
          // Trailer fields are not read; the body is complete here.
          break;
        }
        auto full = pass(*size);
        if (!full) return full.error();
        // A full sink ends the body without reading the chunk's closing CRLF.
        if (full.value()) break;
        end = read_line(line, ec);
        if (end == LineEnd::Failed) return make_error(read_failure(ec));
        // Each chunk's data must be followed directly by an empty line, that is, by CRLF or LF.
        if (end != LineEnd::Line || !line.empty()) return make_error("invalid chunk end in response body");
      }
      break;
  }
  // finish runs on every successful path, so a gzip member cut short by the end of the body is
  // reported unless the limit was reached.
  return sink.finish();
}
