import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  DesktopHostTelemetryMessage,
  ResourceMonitorCommand,
  ResourceMonitorExternalProcess,
  ResourceMonitorProcessSample,
  ResourceTelemetryProcess,
  ResourceTelemetryHistoryInput,
  ResourceTelemetryProcessIdentity,
  ResourceTelemetrySnapshot,
} from "./resourceTelemetry.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

const power = {
  source: "electron-main",
  idle: "false",
  idleSeconds: 3,
  locked: "false",
  suspended: false,
  onBattery: "unknown",
  lowPowerMode: "false",
  thermalState: "nominal",
  stale: false,
  updatedAt: "2024-01-31T12:00:00.000Z",
};
const aggregate = {
  processCount: 1,
  currentCpuPercent: 0.5,
  cpuTimeMs: 10,
  currentRssBytes: 100,
  peakRssBytes: 100,
  ioReadBytes: 0,
  ioWriteBytes: 0,
  ioReadBytesPerSecond: 0,
  ioWriteBytesPerSecond: 0,
  processStarts: 1,
  processExits: 0,
};
const sourceHealth = { status: "healthy", lastSampleAt: { _tag: "None" }, lastError: { _tag: "None" } };
const snapshot = (speedLimitPercent: unknown) => ({
  readAt: "2024-01-31T12:00:00.000Z",
  sampleIntervalMs: 1000,
  processes: [],
  groups: { backend: aggregate, electron: aggregate, monitor: aggregate, allZq: aggregate },
  power,
  speedLimitPercent,
  attribution: { readAt: "2024-01-31T12:00:00.000Z", entries: [] },
  health: {
    native: sourceHealth,
    desktop: sourceHealth,
    sidecarVersion: { _tag: "None" },
    sidecarPid: { _tag: "Some", value: 7 },
    restartCount: 0,
    collectionDurationMicros: 10,
    scannedProcessCount: 3,
    retainedProcessCount: 2,
    inaccessibleProcessCount: 1,
  },
});
const hostSnapshot = (speedLimitPercent: unknown, version = 1) => ({
  version,
  type: "desktopTelemetry",
  sequence: 1,
  sampledAtUnixMs: 1,
  electronPid: 10,
  power,
  speedLimitPercent,
  electronProcesses: [],
});

describe("telemetry records", () => {
  it.each([
    ["an option in the server snapshot", ResourceTelemetrySnapshot, snapshot({ _tag: "None" }), true],
    ["null in the server snapshot", ResourceTelemetrySnapshot, snapshot(null), false],
    ["null in the desktop snapshot", DesktopHostTelemetryMessage, hostSnapshot(null), true],
    ["an option in the desktop snapshot", DesktopHostTelemetryMessage, hostSnapshot({ _tag: "None" }), false],
    ["a desktop message of version 2", DesktopHostTelemetryMessage, hostSnapshot(null, 2), false],
    ["a monitor command of version 1", ResourceMonitorCommand, { version: 1, type: "shutdown" }, false],
    ["a monitor command of version 2", ResourceMonitorCommand, { version: 2, type: "shutdown" }, true],
    ["an external process without start time", ResourceMonitorExternalProcess, { pid: 5 }, true],
    ["an identity without start time", ResourceTelemetryProcessIdentity, { pid: 5 }, false],
    ["pid 0", ResourceTelemetryProcessIdentity, { pid: 0, startTimeMs: 1 }, false],
    ["a fractional count", ResourceTelemetryProcessIdentity, { pid: 1, startTimeMs: 1.5 }, false],
    ["history buckets of 0 ms", ResourceTelemetryHistoryInput, { windowMs: 60000, bucketMs: 0 }, false],
    ["a sample interval of 0 ms", ResourceMonitorCommand, { version: 2, type: "setSampleInterval", sampleIntervalMs: 0 }, false],
  ])("%s decodes: %s", (_name, schema, input, ok) => {
    expect(accepts(schema as Schema.Schema<any, any, never>, input)).toBe(ok);
  });

  const sample = {
    pid: 2,
    ppid: 1,
    startTimeMs: 0,
    runTimeMs: 0,
    name: "node",
    command: "node x",
    status: "R",
    cpuPercent: 0,
    cpuTimeMs: 0,
    residentBytes: 0,
    virtualBytes: 0,
    ioReadBytes: 0,
    ioWriteBytes: 0,
  };
  const tracked = {
    identity: { pid: 2, startTimeMs: 0 },
    ppid: 1,
    childPids: [],
    depth: 0,
    name: "node",
    command: "node x",
    status: "R",
    category: "server",
    cpuPercent: 0,
    cpuTimeMs: 0,
    residentBytes: 0,
    peakResidentBytes: 0,
    virtualBytes: 0,
    ioReadBytes: 0,
    ioWriteBytes: 0,
    ioReadBytesPerSecond: 0,
    ioWriteBytesPerSecond: 0,
    runTimeMs: 0,
    firstSeenAt: "2024-01-31T12:00:00Z",
    lastSeenAt: "2024-01-31T12:00:00Z",
  };

  it("takes only measured IO kinds from the monitor but any kind on a tracked process", () => {
    expect(accepts(ResourceMonitorProcessSample, { ...sample, ioSemantics: "logical" })).toBe(false);
    expect(accepts(ResourceMonitorProcessSample, { ...sample, ioSemantics: "all-io" })).toBe(true);
    expect(accepts(ResourceTelemetryProcess, { ...tracked, ioSemantics: "logical" })).toBe(true);
  });

  it.each([
    ["2024-01-31T12:00:00Z", "2024-01-31T12:00:00.000Z"],
    ["2024-01-31T12:00:00", "2024-01-31T12:00:00.000Z"],
    ["2024-01-31T13:30:00+01:30", "2024-01-31T12:00:00.000Z"],
  ])("reads %s as UTC and writes it back as %s", (firstSeenAt, written) => {
    const decoded = Schema.decodeUnknownSync(ResourceTelemetryProcess)({ ...tracked, firstSeenAt, ioSemantics: "storage" });
    expect(Schema.encodeSync(ResourceTelemetryProcess)(decoded).firstSeenAt).toBe(written);
  });
});
