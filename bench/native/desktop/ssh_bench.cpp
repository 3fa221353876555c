// ensure_ssh_environment against a real sshd on loopback (the tests' fixture): a fresh install (no kavri on
// the far side: manifest, archive, digest, unpack, start, pairing), a reused server (a new desktop run: the
// script finds the running server, then a new tunnel), and a reused tunnel (the answer from the live forward,
// no ssh run). The remote program is the built `kavri`: $KAVRI_BIN, else the build folder's.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kavri/desktop/ssh/ssh_host.hpp"
#include "kavri/desktop/ssh/testing/test_sshd.hpp"

namespace kavri::desktop::ssh {
namespace {

namespace fs = std::filesystem;
using support::Json;

fs::path kavri_program() {
  if (const char* bin = std::getenv("KAVRI_BIN"); bin && *bin) return bin;
  // build-ci/bench/native/kavri_desktop_bench -> build-ci/native/apps/kavri/kavri
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "native" / "apps" / "kavri" / "kavri";
}

std::unique_ptr<SshHost> bench_host(const testing::TestSshd& sshd) {
  return std::make_unique<SshHost>(SshSettings{.feed_base = sshd.feed_base(), .askpass_dir = sshd.dir() / "askpass",
                                               .ssh_program = sshd.ssh_program()},
                                   [](std::string_view, const Json&) {});
}

const SshTarget kBox{.alias = "benchbox", .hostname = "127.0.0.1", .username = std::nullopt, .port = std::nullopt};
const Json kPairing = {{"issuePairingToken", true}};

bool ready(benchmark::State& state) {
  if (!testing::TestSshd::available() || !fs::exists(kavri_program())) {
    state.SkipWithError("needs openssh-server and the built kavri (KAVRI_BIN)");
    return false;
  }
  return true;
}

void BM_EnsureFreshInstall(benchmark::State& state) {
  if (!ready(state)) return;
  testing::TestSshd sshd(kavri_program());
  for (auto _ : state) {
    state.PauseTiming();
    sshd.stop_remote_server();
    fs::remove_all(sshd.home() / ".kavricode");
    auto host = bench_host(sshd);
    state.ResumeTiming();
    auto answer = host->ensure_ssh_environment(kBox, kPairing);
    if (!answer || (*answer)["remoteServerKind"] != "managed") state.SkipWithError("the fresh install failed");
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnsureFreshInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_EnsureReusedServer(benchmark::State& state) {
  if (!ready(state)) return;
  testing::TestSshd sshd(kavri_program());
  if (!bench_host(sshd)->ensure_ssh_environment(kBox, kPairing)) return state.SkipWithError("the first start failed");
  for (auto _ : state) {
    state.PauseTiming();
    auto host = bench_host(sshd);  // a new desktop run: no tunnel yet
    state.ResumeTiming();
    auto answer = host->ensure_ssh_environment(kBox, kPairing);
    if (!answer || (*answer)["remoteServerKind"] != "external") state.SkipWithError("the running server was not found");
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnsureReusedServer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EnsureReusedTunnel(benchmark::State& state) {
  if (!ready(state)) return;
  testing::TestSshd sshd(kavri_program());
  auto host = bench_host(sshd);
  if (!host->ensure_ssh_environment(kBox, kPairing)) return state.SkipWithError("the first start failed");
  for (auto _ : state) {
    auto answer = host->ensure_ssh_environment(kBox, nullptr);
    if (!answer) state.SkipWithError("the live tunnel was not reused");
  }
}
BENCHMARK(BM_EnsureReusedTunnel)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The two halves of a reused-server call: one ssh run of the script, and one tunnel opened until it answers.
void BM_BootstrapRunOnly(benchmark::State& state) {
  if (!ready(state)) return;
  testing::TestSshd sshd(kavri_program());
  auto host = bench_host(sshd);
  if (!host->ensure_ssh_environment(kBox, kPairing)) return state.SkipWithError("the first start failed");
  const std::string script = prepare_bootstrap_script(sshd.feed_base(), true);
  for (auto _ : state) {
    auto command = host->build_ssh_command(kBox, std::nullopt);
    command->args.insert(command->args.end(), {"sh", "-s"});
    auto run = host->run_ssh_bootstrap(*command, script);
    if (!run || !run->status.success()) state.SkipWithError("the script run failed");
  }
}
BENCHMARK(BM_BootstrapRunOnly)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_OpenTunnelOnly(benchmark::State& state) {
  if (!ready(state)) return;
  testing::TestSshd sshd(kavri_program());
  auto host = bench_host(sshd);
  auto first = host->ensure_ssh_environment(kBox, kPairing);
  if (!first) return state.SkipWithError("the first start failed");
  const auto remote = (*first)["remotePort"].get<std::uint16_t>();
  for (auto _ : state) {
    if (!host->open_ssh_tunnel(kBox, remote, "managed", std::nullopt)) state.SkipWithError("the tunnel failed");
  }
}
BENCHMARK(BM_OpenTunnelOnly)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace kavri::desktop::ssh
