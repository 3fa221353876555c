#!/usr/bin/env python3
"""Writes projects, threads and settled turns straight into a server's event log, for the benchmarks that open the
interface on a workspace of a given shape (the desktop's memory, a long thread, the first screen). The store must
exist already (a server started once on the state folder made it); the server replays the rows on its next start.

    bench/desktop/seed_store.py STORE --project TITLE=ROOT[:THREADS[:TURNS]] ... [--long TURNS]

Each --project adds a project with THREADS threads (default 1) of TURNS turns each (default 2): a user prompt, then an
answer of prose, a list and a fenced code block. --long adds one more thread of TURNS turns to the first project,
titled "Long thread" (a turn is two messages; the answer of turn n begins "Answer n.", its id is
"<thread>-msg-<n>-assistant"). Prints the ids as JSON: {"projects": [{"id", "threads": [ids]}],
"long": id or null}.
"""
import argparse
import json
import sqlite3
import sys
import uuid

CODE = [
    "export function {name}(items: ReadonlyArray<Item>, limit = {n}): Item[] {{",
    "  const seen = new Set<string>();",
    "  const kept: Item[] = [];",
    "  for (const item of items) {{",
    "    if (seen.has(item.key) || kept.length >= limit) continue;",
    "    seen.add(item.key);",
    "    kept.push({{ ...item, rank: kept.length + {n} }});",
    "  }}",
    "  return kept.sort((a, b) => a.rank - b.rank || a.key.localeCompare(b.key));",
    "}}",
]
WORDS = ("the build keeps each item once and ranks the kept ones so the list reads the same on every run while "
         "the cache holds the last answer for the next request").split()


def prose(n, words):
    return " ".join(WORDS[(n * 7 + i * 3) % len(WORDS)] for i in range(words)).capitalize() + "."


def answer(n):
    name = f"keepFirst{n}"
    code = "\n".join(line.format(name=name, n=n % 50 + 1) for line in CODE[: 6 + n % 5] + CODE[-2:])
    return (f"Answer {n}. {prose(n, 40)} The change is in `src/rank_{n % 37}.ts`:\n\n"
            f"- {prose(n + 1, 9)}\n- {prose(n + 2, 11)}\n- {prose(n + 3, 7)}\n\n"
            f"```ts\n{code}\n```\n\n{prose(n + 4, 25)}")


class Log:
    def __init__(self, db):
        self.db = db
        self.versions = {}
        self.clock = 0

    def now(self):
        self.clock += 1
        day, rest = divmod(self.clock, 86400)
        return f"2026-{1 + day // 28 % 12:02d}-{1 + day % 28:02d}T{rest // 3600:02d}:{rest // 60 % 60:02d}:{rest % 60:02d}.000Z"

    def event(self, kind, aggregate, event_type, payload, provider=False):
        version = self.versions.get(aggregate, 0) + 1
        self.versions[aggregate] = version
        command = f"provider:{uuid.uuid4()}" if provider else f"client:{uuid.uuid4()}"
        at = self.now()
        cursor = self.db.execute(
            "INSERT INTO events (event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, "
            "command_id, causation_event_id, correlation_id, actor_kind, payload_json, metadata_json) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, '{}')",
            (str(uuid.uuid4()), kind, aggregate, version, event_type, at, command, command,
             "provider" if provider else "client", json.dumps(payload, separators=(",", ":"))))
        self.db.execute(
            "INSERT INTO command_receipts (command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, "
            "status, error) VALUES (?, ?, ?, ?, ?, 'accepted', NULL)", (command, kind, aggregate, at, cursor.lastrowid))

    def project(self, title, root):
        project = f"project-{uuid.uuid4()}"
        at = self.now()
        self.event("project", project, "project.created", {"projectId": project, "title": title, "workspaceRoot": root,
                                                           "scripts": [], "createdAt": at, "updatedAt": at})
        return project

    def thread(self, project, title, turns):
        thread = f"thread-{uuid.uuid4()}"
        at = self.now()
        self.event("thread", thread, "thread.created", {
            "threadId": thread, "projectId": project, "title": title,
            "modelSelection": {"instanceId": "claudeAgent", "model": "claude-sonnet-4-5"},
            "runtimeMode": "full-access", "interactionMode": "default", "branch": None, "worktreePath": None,
            "createdAt": at, "updatedAt": at})
        for n in range(1, turns + 1):
            self.turn(thread, n)
        return thread

    def turn(self, thread, n):
        turn = f"turn-{n}"
        head = {"threadId": thread}

        def session(status, active):
            return {**head, "session": {"threadId": thread, "status": status, "providerName": "claudeAgent",
                                        "providerInstanceId": "claudeAgent", "runtimeMode": "full-access",
                                        "activeTurnId": turn if active else None, "lastError": None,
                                        "updatedAt": self.now()}}

        user = f"{thread}-msg-{n}-user"
        at = self.now()
        prompt = f"{prose(n + 9, 12)} Can you look at `rank_{n % 37}.ts` again?"
        self.event("thread", thread, "thread.message-sent", {**head, "messageId": user, "role": "user", "text": prompt,
                                                             "attachments": [], "turnId": None, "streaming": False,
                                                             "createdAt": at, "updatedAt": at})
        self.event("thread", thread, "thread.turn-start-requested", {**head, "messageId": user,
                                                                     "runtimeMode": "full-access",
                                                                     "interactionMode": "default", "createdAt": self.now()})
        self.event("thread", thread, "thread.session-set", session("running", True), provider=True)
        at = self.now()
        self.event("thread", thread, "thread.message-sent", {**head, "messageId": f"{thread}-msg-{n}-assistant",
                                                             "role": "assistant", "text": answer(n), "turnId": turn,
                                                             "streaming": False, "createdAt": at, "updatedAt": self.now()},
                   provider=True)
        self.event("thread", thread, "thread.session-set", session("ready", False), provider=True)
        at = self.now()
        self.event("thread", thread, "thread.settled", {**head, "settledAt": at, "updatedAt": at})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("store")
    parser.add_argument("--project", action="append", default=[], help="TITLE=ROOT[:THREADS[:TURNS]]")
    parser.add_argument("--long", type=int, default=0, help="turns of a long thread in the first project")
    args = parser.parse_args()
    db = sqlite3.connect(args.store)
    if db.execute("SELECT count(*) FROM sqlite_master WHERE name = 'events'").fetchone()[0] == 0:
        sys.exit(f"{args.store} holds no event log: start a server on its folder once first")
    log = Log(db)
    out = {"projects": [], "long": None}
    with db:
        for spec in args.project:
            title, _, rest = spec.partition("=")
            root, *counts = rest.split(":")
            threads = int(counts[0]) if counts else 1
            turns = int(counts[1]) if len(counts) > 1 else 2
            project = log.project(title, root)
            ids = [log.thread(project, f"{title} thread {t + 1}", turns) for t in range(threads)]
            out["projects"].append({"id": project, "threads": ids})
        if args.long and out["projects"]:
            out["long"] = log.thread(out["projects"][0]["id"], "Long thread", args.long)
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
