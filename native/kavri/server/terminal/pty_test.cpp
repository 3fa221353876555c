#include "kavri/server/terminal/pty.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavri::server::terminal {
namespace {

TEST(TerminalShellTest, TheServersShellUnlessItIsUnsetBlankOrNotUtf8) {
  struct Case {
    std::optional<std::string> shell;
    std::string chosen;
  };
  const Case cases[] = {
      {"/bin/zsh", "/bin/zsh"}, {" /bin/zsh ", " /bin/zsh "}, {std::nullopt, "/bin/bash"},
      {"", "/bin/bash"},        {" \t\n", "/bin/bash"},       {"/bin/\xFF", "/bin/bash"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_terminal_shell(c.shell), c.chosen) << c.shell.value_or("(unset)");
}

}  // namespace
}  // namespace kavri::server::terminal
