// What this build was configured for. The answers are compiled into one small unit of its own (build_options.cpp),
// the only one with the build's options, so that the units reading them stay in the component's batch.
#pragma once

namespace kavri::desktop_shell {

// Builds for tests (the CI and Debug types): `--automation` hands the main web view to a WebDriver session, and
// the shell reads its test variables (an injected start fault, the preview snapshot folder). Builds for people
// ignore them.
bool automation_build();
// Builds for tests take their update feed and its key from the environment (a loopback feed only); builds for
// people keep the ones they were built with.
bool test_update_feed_build();

}  // namespace kavri::desktop_shell
