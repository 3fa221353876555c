// A real bash on a pseudo-terminal that Python's pty module opens, for checks of the terminal surface: input and
// sizes go in as JSON lines, the terminal's output comes back as it is.
import { spawn, type ChildProcess } from "node:child_process";

const BRIDGE = String.raw`
import fcntl, json, os, pty, select, struct, sys, termios
cols, rows, cwd, prompt = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
def size(fd, c, r):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", r, c, 0, 0))
pid, fd = pty.fork()
if pid == 0:
    size(0, cols, rows)
    os.chdir(cwd)
    env = dict(os.environ, TERM="xterm-256color", PS1=prompt, HISTFILE="/dev/null")
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
size(fd, cols, rows)
pending = b""
while True:
    ready, _, _ = select.select([fd, 0], [], [])
    if fd in ready:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        os.write(1, data)
    if 0 in ready:
        chunk = os.read(0, 65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            message = json.loads(line)
            if "data" in message:
                os.write(fd, message["data"].encode())
            else:
                size(fd, *message["resize"])
`;

export interface PtyShell {
  write(data: string): void;
  resize(cols: number, rows: number): void;
  stop(): void;
}

export const startPtyShell = (
  options: { cols: number; rows: number; cwd: string; prompt: string },
  onOutput: (text: string) => void,
): PtyShell => {
  const child: ChildProcess = spawn("python3", ["-c", BRIDGE, String(options.cols), String(options.rows), options.cwd, options.prompt], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const decoder = new TextDecoder();
  child.stdout!.on("data", (chunk: Buffer) => {
    const text = decoder.decode(chunk, { stream: true });
    if (text !== "") onOutput(text);
  });
  let stopped = false;
  // A page can still type or settle a new size after its check stopped the shell (a later check's page reuses the
  // hooks): that input goes nowhere, instead of failing the run with a write after the input's end.
  const send = (message: unknown) => void (stopped || child.stdin!.write(`${JSON.stringify(message)}\n`));
  return {
    write: (data) => send({ data }),
    resize: (cols, rows) => send({ resize: [cols, rows] }),
    stop: () => {
      stopped = true;
      child.stdin!.end();
      child.kill();
    },
  };
};
