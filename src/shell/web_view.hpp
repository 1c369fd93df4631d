#pragma once
// The application's web view and the limits the shell puts on it: only the application's own
// pages, no other windows, no zoom, a context menu trimmed to the editing entries, and text in
// the system's own sans-serif.
#include <webkit2/webkit2.h>

namespace kevrano::shell {

WebKitWebView* create_app_view(WebKitWebContext* web_context, WebKitUserContentManager* content, bool automation);

// Whether a URI belongs to the application's own origin.
bool is_app_uri(const char* uri);

}  // namespace kevrano::shell
