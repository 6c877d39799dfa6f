// Runs a page benchmark as the page runs its code: bundled into one script by the page's own
// bundler (Vite, as `npm run build` does), not module by module through a development loader,
// whose rewritten imports cost a property read at every use of an imported name.
//   node ../bench/page/run.mjs <bench.ts> [node|jsc]      (from web/)
// "node" (the default) runs the bundle in Node.js. "jsc" runs it in JavaScriptCore, the script
// engine of the page's web view (the `jsc` command of Debian's libjavascriptcoregtk-4.0-bin, the
// same engine release as libwebkit2gtk-4.1), and prefixes every figure's name with "jsc_".

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

// Vite is the page's dependency: found from web/, where it is installed.
const web = fileURLToPath(new URL("../../web/", import.meta.url));
const { build } = await import(pathToFileURL(createRequire(web).resolve("vite")).href);

const [entry, engine = "node"] = process.argv.slice(2);
if (!entry || !["node", "jsc"].includes(engine)) {
  console.error("usage: node ../bench/page/run.mjs <bench.ts> [node|jsc]");
  process.exit(2);
}

const out = mkdtempSync(path.join(tmpdir(), "quorvel-page-bench-"));
try {
  await build({
    configFile: false,
    root: web,
    logLevel: "error",
    build: {
      ssr: path.resolve(entry),
      outDir: out,
      target: "es2022",
      minify: false,
      rollupOptions: { output: { entryFileNames: "bench.mjs", inlineDynamicImports: true } },
    },
  });
  const bundle = path.join(out, "bench.mjs");
  if (engine === "node") {
    await import(pathToFileURL(bundle).href);
  } else {
    // The shell has no console or performance object: give the bench the two calls it uses.
    const shim =
      "globalThis.performance ??= { now: () => preciseTime() * 1000 };\n" +
      "const shellPrint = globalThis.print;\n" +
      "globalThis.console = { log: (...parts) => shellPrint(parts.join(' ')) };\n";
    writeFileSync(bundle, shim + readFileSync(bundle, "utf8"));
    const run = spawnSync("jsc", ["-m", bundle], { encoding: "utf8", maxBuffer: 1 << 24 });
    if (run.error) throw new Error(`jsc: ${run.error.message} (libjavascriptcoregtk-4.0-bin)`);
    process.stderr.write(run.stderr);
    for (const line of run.stdout.split("\n")) if (line) console.log(`jsc_${line}`);
    if (run.status !== 0) process.exitCode = run.status ?? 1;
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
