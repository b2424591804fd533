// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <string>
#include <string_view>

std::string encode_base64(std::string_view bytes);
