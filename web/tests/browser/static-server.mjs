// A small static server for the built page on a loopback ephemeral port. Every answer carries the
// window's content security policy; unknown paths give the start page, as the program's own
// asset scheme does.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";

export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc: http://ipc.localhost";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

async function readAsset(root, urlPath) {
  try {
    const relative = decodeURIComponent(urlPath).replace(/^\/+/, "") || "index.html";
    const file = path.resolve(root, relative);
    // Never serve anything outside the built page.
    if (!file.startsWith(root + path.sep)) return null;
    return {
      body: await readFile(file),
      type: TYPES[path.extname(file)] ?? "application/octet-stream",
    };
  } catch {
    return null;
  }
}

/** Starts the server; resolves with its origin and a close function. */
export async function serveStatic(root) {
  const base = path.resolve(root);
  const server = createServer(async (request, response) => {
    const { pathname } = new URL(request.url ?? "/", "http://127.0.0.1");
    const asset = (await readAsset(base, pathname)) ?? (await readAsset(base, "/index.html"));
    if (!asset) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": asset.type,
      "Content-Security-Policy": CONTENT_SECURITY_POLICY,
      "Cache-Control": "no-store",
    });
    response.end(asset.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
