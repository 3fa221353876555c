// The desktop component's data files, compiled into the library by the build (cmake/KavriUiAssets.cmake
// writes the definitions from native/kavri/desktop/assets and context/scripts).
#pragma once

#include <string_view>

namespace kavri::desktop::embedded {

std::string_view catalogue_json();   // assets/catalogue.json
std::string_view grants_json();      // assets/grants.json
std::string_view update_key();       // assets/update-key.pub (the minisign public key file)
std::string_view window_icon_rgba(); // assets/icons/icon-16.rgba
std::string_view core_script();      // context/scripts/core.js
std::string_view dialog_script();    // context/scripts/dialog.js
std::string_view opener_script();    // context/scripts/opener.js
std::string_view updater_script();   // context/scripts/updater.js
std::string_view preview_page_script();  // preview/page_script.js (every preview page's automation object)
std::string_view preview_color_scheme_script();  // preview/color_scheme.js (the scheme a preview page's queries see)
std::string_view ssh_bootstrap_script();  // ssh/bootstrap.sh (run over ssh to install and start `kavri`)

}  // namespace kavri::desktop::embedded
