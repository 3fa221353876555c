// A real OpenSSH server on 127.0.0.1 for the desktop's SSH environments: Debian's sshd on a free port with
// keys made by ssh-keygen, and a forced command that runs what the client asked for with HOME set to a folder
// of its own (holding the built `kavri` where the bootstrap looks first), so the remote side never touches
// the real home. `sshWrapper` is the `ssh` the desktop finds first on its PATH: Debian's ssh with this
// server's client configuration.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";

import { offlineRegistries } from "./harness";

const run = promisify(execFile);
const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

const freePort = (): Promise<number> =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });

const accepts = (port: number): Promise<boolean> =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), resolve(true)));
    socket.once("error", () => resolve(false));
  });

export interface TestSshd {
  readonly dir: string;
  /** The home the remote side runs in. */
  readonly home: string;
  readonly port: number;
  /**
   * The body of an `ssh` script for the desktop's PATH. Password logins stand in this way (the tests run as
   * root, whose real password the server would check): a run without a password offers a key the server does
   * not know, and a run whose askpass answers `password` offers the one it knows, so a typed password decides
   * whether the login succeeds. Each run's arguments are kept in `runs`.
   */
  readonly sshWrapper: (password: string) => string;
  readonly runs: () => Promise<string[]>;
  readonly stop: () => Promise<void>;
}

export interface SshdOptions {
  /** Further variables of the remote side (after its own PATH, so PATH may be replaced). */
  readonly env?: Record<string, string>;
}

export const startSshd = async (kavri: string, options: SshdOptions = {}): Promise<TestSshd> => {
  const dir = await mkdtemp(join(tmpdir(), "kavri-e2e-sshd-"));
  const home = join(dir, "home");
  await mkdir(join(home, ".kavricode", "bin"), { recursive: true });
  // The program's path may be relative to the run's folder (as CI gives it); the link must not be.
  await symlink(resolve(kavri), join(home, ".kavricode", "bin", "kavri"));
  for (const key of ["host_key", "client_key", "unknown_key"])
    await run("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-f", join(dir, key)]);
  await writeFile(join(dir, "authorized_keys"), await readFile(join(dir, "client_key.pub")));
  const exports = Object.entries({ ...offlineRegistries, ...options.env })
    .map(([name, value]) => `${name}='${value}'\nexport ${name}\n`)
    .join("");
  await writeFile(
    join(dir, "force.sh"),
    `#!/bin/sh\nHOME='${home}'\nPATH=/usr/bin:/bin\nexport HOME PATH\n${exports}cd "$HOME"\nexec /bin/sh -c "$SSH_ORIGINAL_COMMAND"\n`,
    { mode: 0o755 },
  );
  const port = await freePort();
  await writeFile(
    join(dir, "sshd_config"),
    [
      "ListenAddress 127.0.0.1",
      `Port ${port}`,
      `HostKey ${join(dir, "host_key")}`,
      `PidFile ${join(dir, "sshd.pid")}`,
      `AuthorizedKeysFile ${join(dir, "authorized_keys")}`,
      "StrictModes no",
      "UsePAM no",
      "PasswordAuthentication no",
      "KbdInteractiveAuthentication no",
      "PermitRootLogin prohibit-password",
      "AllowTcpForwarding yes",
      `ForceCommand ${join(dir, "force.sh")}`,
      // bash started by sshd for the forced command reads the real ~/.bashrc unless it sees itself nested
      "SetEnv SHLVL=1",
      "",
    ].join("\n"),
  );
  await writeFile(
    join(dir, "ssh_config"),
    [
      "Host *",
      "  HostName 127.0.0.1",
      `  Port ${port}`,
      "  IdentitiesOnly yes",
      `  UserKnownHostsFile ${join(dir, "known_hosts")}`,
      "  GlobalKnownHostsFile /dev/null",
      "  LogLevel ERROR",
      "",
    ].join("\n"),
  );
  // Run as root, sshd wants its privilege separation folder.
  if (process.getuid?.() === 0) await mkdir("/run/sshd", { recursive: true });
  const sshd: ChildProcess = spawn("/usr/sbin/sshd", ["-D", "-e", "-f", join(dir, "sshd_config")], { stdio: "ignore" });
  for (let i = 0; i < 400 && !(await accepts(port)); i++) await delay(25);
  if (!(await accepts(port))) throw new Error("sshd did not start");

  const stopRemoteServer = async () => {
    const runtime = await readFile(join(home, ".kavricode", "userdata", "kavri-runtime.json"), "utf8").catch(() => "");
    const pid = Number(/"pid":\s*(\d+)/.exec(runtime)?.[1] ?? 0);
    if (pid > 1) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
  };
  return {
    dir,
    home,
    port,
    sshWrapper: (password) =>
      [
        `key='${join(dir, "unknown_key")}'`,
        `if [ -n "\${SSH_ASKPASS:-}" ] && [ "$("$SSH_ASKPASS" "Password: ")" = '${password}' ]; then key='${join(dir, "client_key")}'; fi`,
        `printf '%s\\n' "$*" >> '${join(dir, "ssh-runs.log")}'`,
        `exec /usr/bin/ssh -F '${join(dir, "ssh_config")}' -i "$key" "$@"`,
      ].join("\n"),
    runs: async () => (await readFile(join(dir, "ssh-runs.log"), "utf8").catch(() => "")).split("\n").filter(Boolean),
    stop: async () => {
      await stopRemoteServer();
      sshd.kill("SIGTERM");
      await rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
};
