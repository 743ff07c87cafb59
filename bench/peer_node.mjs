// Node peer: the launcher's endpoints and rules on node:http, with the three
// page files held in memory, hand-off to a running copy, the browser start and
// the idle watchdog, so that it does the same work.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const PORT = Number(process.env.BENCH_PORT || 18473);
const pages = process.argv[2] || join(dirname(fileURLToPath(import.meta.url)), '..', 'web');
const MARKER = 'TIVAL-APP-V1';
const plain = 'text/plain; charset=utf-8';
const files = {};
for (const [name, type] of [['index.html', 'text/html'], ['style.css', 'text/css'], ['app.js', 'text/javascript']]) {
  files['/' + name] = [readFileSync(join(pages, name)), `${type}; charset=utf-8`];
}
files['/'] = files['/index.html'];
let lastSeen = Date.now();
let expectedOrigin = '';

function openBrowser(url) {
  try {
    const child = spawn('xdg-open', [url], { stdio: 'ignore', detached: true });
    child.on('error', () => {});
    child.unref();
  } catch { /* no opener: nobody will connect, the watchdog ends us */ }
}

function reply(res, req, status, body, type = plain, extra = {}) {
  const headers = { ...extra, 'Content-Length': Buffer.byteLength(body) };
  if (type) headers['Content-Type'] = type;
  res.writeHead(status, headers);
  res.end(req.method === 'HEAD' ? undefined : body);
}

function handle(req, res) {
  req.resume();
  const path = req.url.split('?', 1)[0];
  if (path === '/api/health') {
    lastSeen = Date.now();
    return reply(res, req, 200, MARKER, plain, { 'Cache-Control': 'no-store' });
  }
  if (path === '/api/quit') {
    if (req.method !== 'POST') return reply(res, req, 405, 'Méthode non autorisée\n');
    const origin = req.headers.origin;
    if (origin && origin !== expectedOrigin) return reply(res, req, 403, 'Origine refusée\n');
    reply(res, req, 200, 'fermeture');
    setTimeout(() => process.exit(0), 500);
    return undefined;
  }
  if (path === '/index.html') return reply(res, req, 301, '', null, { Location: './' });
  const found = files[path];
  if (found) return reply(res, req, 200, found[0], found[1]);
  return reply(res, req, 404, 'Page introuvable\n');
}

function runningCopy() {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port: PORT, path: '/api/health', timeout: 800 }, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; if (body.length > 80) req.destroy(); });
      res.on('end', () => resolve(res.statusCode === 200 && body === MARKER));
      res.on('error', () => resolve(false));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(false));
  });
}

function serve(port) {
  const server = http.createServer({ keepAliveTimeout: 5000, headersTimeout: 5000, requestTimeout: 0 }, handle);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

let server;
try {
  server = await serve(PORT);
} catch {
  if (await runningCopy()) {
    openBrowser(`http://127.0.0.1:${PORT}/`);
    process.exit(0);
  }
  server = await serve(0);
}
const address = `127.0.0.1:${server.address().port}`;
expectedOrigin = `http://${address}`;
setInterval(() => { if (Date.now() - lastSeen > 1200_000) process.exit(0); }, 60_000);
openBrowser(`http://${address}/`);
