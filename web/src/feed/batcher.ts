// Coalesces the store's change notices into one render per 50 ms.
//
// Keys name where a change came from: a per-event channel ("market:…", "match:…"), "" for the
// leads channel and for changes outside payload handling, "*" for connection-level and platform
// payloads. `before` flushes first when the next payload must not share a render with what is
// pending: two payloads of the same event channel, or event-channel changes next to a "*" one.

export class CommitBatcher {
  pending = new Set<string>();
  timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly commit: () => void,
    readonly delayMs = 50,
  ) {}

  mark(key: string): void {
    this.pending.add(key);
    this.timer ??= setTimeout(() => this.flush(), this.delayMs);
  }

  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.pending.size === 0) return;
    this.pending.clear();
    this.commit();
  }

  before(key: string): void {
    if (key === "" || this.pending.size === 0) return;
    const clash =
      this.pending.has(key) ||
      this.pending.has("*") ||
      (key === "*" && [...this.pending].some((pending) => pending !== ""));
    if (clash) this.flush();
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending.clear();
  }
}

/** The batching key of a payload's data. */
export function feedChannelKey(data: unknown): string {
  const channel =
    typeof data === "object" && data !== null ? (data as { channel?: unknown }).channel : undefined;
  if (typeof channel === "string") {
    if (channel.startsWith("market:") || channel.startsWith("match:")) return channel;
    if (channel === "leads:all") return "";
  }
  return "*";
}
