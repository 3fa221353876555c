// A stand-in for the Markdown parsing worker, for tests: it runs the real worker's handler, its tasks when told to,
// and clones what goes in and out as a worker's messages are.
import { createSettledParseHandler, type SettledParseCancel, type SettledParseReply, type SettledParseRequest } from "./settledParsing.worker.ts";
import type { SettledParseWorker } from "./offThreadParsing.ts";

export class FakeParseWorker implements SettledParseWorker {
  onmessage: ((event: MessageEvent<SettledParseReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  readonly received: (SettledParseRequest | SettledParseCancel)[] = [];
  terminated = false;
  private readonly tasks: (() => void)[] = [];
  private readonly handle = createSettledParseHandler(
    (reply) => this.onmessage?.({ data: structuredClone(reply) } as MessageEvent<SettledParseReply>),
    (next) => this.tasks.push(next),
  );
  postMessage(message: SettledParseRequest | SettledParseCancel): void {
    this.received.push(message);
    this.handle(structuredClone(message));
  }
  terminate(): void {
    this.terminated = true;
  }
  runTask(): void {
    this.tasks.shift()?.();
  }
  runAll(): void {
    while (this.tasks.length > 0) this.runTask();
  }
  fail(): void {
    this.onerror?.(new Event("error"));
  }
}
