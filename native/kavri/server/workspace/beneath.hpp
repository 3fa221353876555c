// Opening files and folders beneath a workspace root so that nothing swapped in after a check (a folder
// replaced by a link, a link re-pointed) can lead the open outside the root: the path is resolved by the
// kernel from the root's descriptor with RESOLVE_BENEATH, or, where the kernel lacks openat2, walked a
// component at a time with O_NOFOLLOW (no link followed at all then).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "kavri/support/fd.hpp"

namespace kavri::server::workspace {

using support::Fd;

// The folder `root` (an absolute, resolved path) for opening beneath; errno on failure.
std::expected<Fd, int> open_root(const std::filesystem::path& root);

// `relative` (no root, no drive) opened beneath `root_fd` with `flags` (O_CLOEXEC is added). EXDEV or
// ELOOP when the path would leave the root (or, in the walk, meets a link); otherwise the system's errno.
std::expected<Fd, int> open_beneath(int root_fd, const std::filesystem::path& relative, int flags);

// Where an open descriptor's entry is now, as the kernel names it; nothing when it cannot tell.
std::optional<std::filesystem::path> descriptor_path(int fd);

}  // namespace kavri::server::workspace
