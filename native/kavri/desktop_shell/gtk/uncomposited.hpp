// A web view painted on the processor without compositing: how the desktop's views are drawn where GL is only the
// software driver (web_process_tuning.hpp, software_rendering).
#pragma once

#include <webkit2/webkit2.h>

namespace kavri::desktop_shell {

// Hardware acceleration "never", and no view transitions: without compositing this WebKit leaves the whole view
// white after one, so a page without them changes its content directly, as in a browser that has none.
void paint_uncomposited(WebKitSettings* settings);

}  // namespace kavri::desktop_shell
