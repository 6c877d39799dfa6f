// Command line of the local service. Prints one ready line on standard output:
//   devservice ready {"http":47846,"push":47847,"control":47848,"ca":"/…/ca.pem",...}
import { resolve, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { existsSync } from "node:fs";
import { loadAccounts } from "./accounts.ts";
import { startService, type StartOptions } from "./server.ts";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");

const USAGE = `usage: devservice/start.sh [options]
  --http-port N        account and market API (default 47846)
  --push-port N        TLS WebSocket push channel (default 47847)
  --control-port N     test control endpoint (default 47848)
  --accounts FILE      accounts file (default devservice/config/accounts.json)
  --cert-dir DIR       server.pem and server.key (default .cache/devservice-ca)
  --seed N             seed of the simulated market (default 1)
  --matches N          number of upcoming matches (default 24)
  --platforms N        list every match on the first N platforms, 1 to 4 (default: a random mix)
  --lines-per-match N  lines per match, spread evenly over its platforms (default: 5 per platform)
  --grow-board N       start with N matches and list N more for each board read of a reader
                       that holds the whole board, up to --matches; the odds stand still
  --fixture            seeded fixture data: origin "fixture", odds move only on POST /control/tick
                       (board and health times stay fresh)
  --tick-ms N          market step interval (default 1000; 0 with --fixture)
  --two-platform       answer the two-platform directory (crown and ps3838 only)
  --first-kickoff-ms N Unix ms of the first kickoff (default: 20 minutes after the next quarter hour)`;

function parse(argv: string[]): { options: StartOptions; accounts: string } | string {
  const now = Date.now();
  const quarter = 15 * 60_000;
  const o: StartOptions = {
    host: "127.0.0.1",
    httpPort: 47846,
    pushPort: 47847,
    controlPort: 47848,
    certDir: join(root, ".cache/devservice-ca"),
    tickMs: 1000,
    seed: 1,
    matches: 24,
    origin: "collected",
    multi: true,
    windowMs: 21_600_000,
    firstKickoffAt: Math.ceil(now / quarter) * quarter + 20 * 60_000,
  };
  let accounts = join(root, "devservice/config/accounts.json");
  let tickGiven = false;
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = argv[i + 1];
    const num = () => {
      i++;
      const n = Number(value);
      if (value === undefined || !Number.isInteger(n) || n < 0)
        throw new Error(`${flag} needs a whole number`);
      return n;
    };
    switch (flag) {
      case "--http-port":
        o.httpPort = num();
        break;
      case "--push-port":
        o.pushPort = num();
        break;
      case "--control-port":
        o.controlPort = num();
        break;
      case "--seed":
        o.seed = num();
        break;
      case "--matches":
        o.matches = num();
        break;
      case "--platforms":
        o.platforms = num();
        if (o.platforms < 1 || o.platforms > 4) throw new Error("--platforms needs 1 to 4");
        break;
      case "--lines-per-match":
        o.linesPerMatch = num();
        if (o.linesPerMatch < 1) throw new Error("--lines-per-match needs at least 1");
        break;
      case "--grow-board":
        o.growBoard = num();
        if (o.growBoard < 1) throw new Error("--grow-board needs at least 1");
        break;
      case "--tick-ms":
        o.tickMs = num();
        tickGiven = true;
        break;
      case "--first-kickoff-ms":
        o.firstKickoffAt = num();
        break;
      case "--fixture":
        o.origin = "fixture";
        break;
      case "--two-platform":
        o.multi = false;
        break;
      case "--accounts":
        if (value === undefined) throw new Error("--accounts needs a file");
        accounts = resolve(value);
        i++;
        break;
      case "--cert-dir":
        if (value === undefined) throw new Error("--cert-dir needs a folder");
        o.certDir = resolve(value);
        i++;
        break;
      case "--help":
        return USAGE;
      default:
        throw new Error(`unknown option ${flag}`);
    }
  }
  if (o.origin === "fixture" && !tickGiven) o.tickMs = 0;
  if (o.growBoard !== undefined) {
    // Moving odds would put every match into every increment.
    if (tickGiven) throw new Error("--grow-board keeps the odds still: leave out --tick-ms");
    o.tickMs = 0;
  }
  return { options: o, accounts };
}

async function main(): Promise<void> {
  let parsed: ReturnType<typeof parse>;
  try {
    parsed = parse(process.argv.slice(2));
  } catch (e) {
    console.error(`devservice: ${(e as Error).message}\n${USAGE}`);
    process.exit(2);
  }
  if (typeof parsed === "string") {
    console.log(parsed);
    return;
  }
  const accounts = loadAccounts(parsed.accounts);
  if (typeof accounts === "string") {
    console.error(`devservice: ${accounts}`);
    process.exit(2);
  }
  if (!existsSync(join(parsed.options.certDir, "server.pem"))) {
    console.error(
      `devservice: no certificate in ${parsed.options.certDir}; run scripts/make-dev-ca.sh first`,
    );
    process.exit(2);
  }
  const running = await startService(accounts, parsed.options);
  const ready = {
    http: running.ports.http,
    push: running.ports.push,
    control: running.ports.control,
    base_url: `http://127.0.0.1:${running.ports.http}`,
    push_url: `wss://127.0.0.1:${running.ports.push}/connection/websocket`,
    control_url: `http://127.0.0.1:${running.ports.control}/control`,
    ca: join(parsed.options.certDir, "ca.pem"),
    seed: parsed.options.seed,
    origin: parsed.options.origin,
    multi: parsed.options.multi,
  };
  console.log(`devservice ready ${JSON.stringify(ready)}`);
  const stop = () => void running.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((e: unknown) => {
  console.error(`devservice: ${(e as Error).stack ?? String(e)}`);
  process.exit(1);
});
