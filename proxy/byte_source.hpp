// Where the response reader takes its bytes from: a connection, or a fixed text when the reader
// is fuzzed.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at least one byte, or sets ec (boost::asio::error::eof at the end).
  virtual std::size_t read_some(char* data, std::size_t size, boost::system::error_code& ec) = 0;
};
