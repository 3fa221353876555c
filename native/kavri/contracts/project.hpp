// Records that belong to a project beside the read model: scripts and repository identity.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/enum_names.hpp"

namespace kavri::contracts {

enum class ProjectScriptIcon { Play, Test, Lint, Configure, Build, Debug };
inline constexpr std::array<std::string_view, 6> kProjectScriptIconNames = {"play",      "test",  "lint",
                                                                            "configure", "build", "debug"};
constexpr const auto& enum_names(ProjectScriptIcon) { return kProjectScriptIconNames; }

struct ProjectScript {
  std::string id;
  std::string name;
  std::string command;
  ProjectScriptIcon icon = ProjectScriptIcon::Play;
  bool run_on_worktree_create = false;
  std::optional<std::string> preview_url;     // left out when empty
  std::optional<bool> auto_open_preview;      // left out when empty
  bool operator==(const ProjectScript&) const = default;
};

struct RepositoryIdentityLocator {
  // The only source is "git-remote".
  std::string remote_name;
  std::string remote_url;
  bool operator==(const RepositoryIdentityLocator&) const = default;
};

struct RepositoryIdentity {
  std::string canonical_key;
  RepositoryIdentityLocator locator;
  std::optional<std::string> root_path;      // each optional member is left out when empty
  std::optional<std::string> display_name;
  std::optional<std::string> provider;
  std::optional<std::string> owner;
  std::optional<std::string> name;
  bool operator==(const RepositoryIdentity&) const = default;
};

}  // namespace kavri::contracts
