// Shared helpers: start the real server the way the host does and talk plain HTTP to it.
import { spawn } from 'node:child_process';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const APP_DIR = fileURLToPath(new URL('../../resources/app/', import.meta.url));

// Generous bounds: they only stop a broken server from hanging the run, they time nothing.
export const WAIT_MS = 20_000;

// Starts server.js from appDir with piped standard streams, as the host does. The test files run
// at the same time, so only a test that asks for it gets the server's own fixed port.
export function spawnServer({ appDir = APP_DIR, env = {} } = {}) {
  const childEnv = { ...process.env, ROVAROV_TV_PORT: '0', ...env };
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete childEnv[key];
  const child = spawn(process.execPath, [path.join(appDir, 'server.js')], {
    cwd: appDir,
    env: childEnv,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const out = { lines: [], stderr: '' };
  let buffer = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      out.lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
      child.emit('line');
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { out.stderr += chunk; });
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.out = out;
  return child;
}

// The first DERO_ line, as the host reads it; rejects when output ends or the bound passes.
export function handshake(child) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => finish(new Error('no handshake line in time')), WAIT_MS);
    const check = () => {
      const line = child.out.lines.find((l) => l.startsWith('DERO_'));
      if (line !== undefined) finish(null, line);
    };
    const ended = () => finish(new Error(`stdout ended before a handshake; stderr: ${child.out.stderr}`));
    function finish(err, line) {
      clearTimeout(timer);
      child.off('line', check);
      child.stdout.off('end', ended);
      if (err) reject(err); else resolve(line);
    }
    child.on('line', check);
    child.stdout.on('end', ended);
    check();
  });
}

// Spawns and waits for DERO_PORT; the caller stops it with stop().
export async function startServer(options) {
  const child = spawnServer(options);
  const line = await handshake(child);
  const match = /^DERO_PORT=(\d+)$/.exec(line);
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`unexpected handshake: ${line}`);
  }
  return { child, port: Number(match[1]) };
}

export async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  await child.exited;
}

export function within(promise, what) {
  let timer;
  const bound = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: not within ${WAIT_MS} ms`)), WAIT_MS);
  });
  return Promise.race([promise, bound]).finally(() => clearTimeout(timer));
}

// One request with the path sent exactly as given (no URL normalisation).
export function request(port, target, { method = 'GET', headers = {}, host = '127.0.0.1' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host, port, path: target, method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.setTimeout(WAIT_MS, () => req.destroy(new Error(`no answer for ${method} ${target}`)));
    req.on('error', reject);
    req.end();
  });
}

// A throw-away copy of the app folder, for changes the repository must never see.
export async function copyApp() {
  const dir = await mkdtemp(path.join(tmpdir(), 'rovarov-tv-'));
  const appDir = path.join(dir, 'app');
  await cp(APP_DIR, appDir, { recursive: true });
  return { dir, appDir, remove: () => rm(dir, { recursive: true, force: true }) };
}
