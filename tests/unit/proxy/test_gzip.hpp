// A gzip stream of some bytes, for servers in tests and benchmarks that answer with
// "Content-Encoding: gzip".
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

std::string gzip(std::string_view data, int level = Z_DEFAULT_COMPRESSION);
