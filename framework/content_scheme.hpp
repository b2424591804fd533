// The content scheme: the shell's own origin, answered from the embedded asset table, and below the
// paths the application claims by its own handlers. Requests arrive on the main thread; the asset
// table's are decompressed on a worker of the task runtime and finished back on the main thread.
#pragma once

#include "asset_table.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GBytes GBytes;
typedef struct _GInputStream GInputStream;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;

// A path below the shell's origin ("/files/") whose requests a handler of the application answers.
struct ContentPath {
  std::string path;
  std::function<void(WebKitURISchemeRequest* request)> handler;
};

// What answers the content scheme: the paths first, then the asset table.
struct ContentRoutes {
  const AssetTable* table = nullptr;
  std::vector<ContentPath> paths;
};

// Registers CONTENT_SCHEME on context, also as a secure and CORS-enabled scheme. routes must
// outlive the context (the shell keeps both for the life of the process).
void register_content_scheme(WebKitWebContext* context, const ContentRoutes& routes);

// Answers request with status, headers (in the order they are sent; a Content-Type among them is
// also the response's type) and body.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body);
// The same with a body the engine reads as it goes, of length bytes.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, GInputStream* body,
                           std::int64_t length);
