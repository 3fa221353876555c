// The web interface's file table and blob, written by kavri_ui_assets_gen into the build folder.
#include "ui_assets.cpp"
