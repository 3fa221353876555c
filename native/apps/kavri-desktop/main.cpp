// The desktop program: the shell with the interface files built into it.
#include "kavri/desktop/context/ui_assets.hpp"
#include "kavri/desktop_shell/shell.hpp"

int main(int argc, char** argv) { kavri::desktop_shell::run(kavri::desktop::embedded_ui_assets(), argc, argv); }
