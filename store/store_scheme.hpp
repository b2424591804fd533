// The receipt store's requests on the content scheme, below RECEIPT_STORE_PATH and only with the
// store key: PUT stores one part of a put, DELETE removes a receipt's file (and drops it from the
// intake notes) or, naming a put, gives that put up. Nothing else is answered (405): a receipt is
// read through store_read. The disk work runs on the blocking pool; every request is finished back
// on the main thread. Refusals answer with a 4xx/5xx status and their reason as plain text, short
// and in English (the page says it in its own words).
#pragma once

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

void serve_store_request(WebKitURISchemeRequest* request);
