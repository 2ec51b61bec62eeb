// The process contract with the host: handshake line, failure line, and how the server ends.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { WAIT_MS, copyApp, handshake, request, spawnServer, startServer, stop, within } from './helpers.mjs';

function listenOn(port) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen({ host: '127.0.0.1', port, exclusive: true }, () => resolve(server));
  });
}

const closeServer = (server) => new Promise((resolve) => server.close(() => resolve()));

function connects(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    socket.setTimeout(10_000, () => { socket.destroy(); resolve(false); });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

describe('handshake', () => {
  test('one DERO_PORT line, for a port that accepts HTTP on 127.0.0.1 only', async () => {
    const { child, port } = await startServer();
    try {
      assert.ok(port > 0 && port < 65536);
      assert.equal((await request(port, '/tv/')).status, 200);
      // Bound to the loopback address itself, not to all interfaces: elsewhere in 127/8 is refused.
      if (process.platform === 'linux') assert.equal(await connects('127.0.0.2', port), false);

      // Everything written up to the end of standard input, then the whole output is in.
      child.stdin.end();
      assert.equal((await within(child.exited, 'exit')).code, 0);
      const handshakes = child.out.lines.filter((l) => l.startsWith('DERO_'));
      assert.deepEqual(handshakes, [`DERO_PORT=${port}`]);
    } finally {
      await stop(child);
    }
  });

  test('ROVAROV_TV_PORT picks the port', async () => {
    const probe = await listenOn(0);
    const wanted = probe.address().port;
    await closeServer(probe);
    const { child, port } = await startServer({ env: { ROVAROV_TV_PORT: String(wanted) } });
    try {
      assert.equal(port, wanted);
      assert.equal((await request(port, '/tv/')).status, 200);
    } finally {
      await stop(child);
    }
  });

  // The same origin at every start is what keeps the interface's web storage.
  test('unset, it prefers its own port 28740', async (t) => {
    const probe = await listenOn(28740).catch(() => null);
    if (!probe) return t.skip('28740 is taken by something else on this machine');
    await closeServer(probe);
    const { child, port } = await startServer({ env: { ROVAROV_TV_PORT: undefined } });
    try {
      assert.equal(port, 28740);
    } finally {
      await stop(child);
    }
  });

  test('a taken port makes the system pick one, for a second instance too', async () => {
    const first = await startServer({ env: { ROVAROV_TV_PORT: '0' } });
    const second = await startServer({ env: { ROVAROV_TV_PORT: String(first.port) } });
    try {
      assert.notEqual(second.port, first.port);
      assert.equal((await request(second.port, '/tv/')).status, 200);
      assert.equal((await request(first.port, '/tv/')).status, 200);
      assert.deepEqual(second.child.out.lines.filter((l) => l.startsWith('DERO_')), [`DERO_PORT=${second.port}`]);
    } finally {
      await stop(first.child);
      await stop(second.child);
    }
  });
});

test('ROVAROV_TV_REQUEST_LOG gets the line of each request', async () => {
  const folder = await mkdtemp(path.join(os.tmpdir(), 'rovarov requests '));
  const log = path.join(folder, 'requests.log');
  const { child, port } = await startServer({ env: { ROVAROV_TV_REQUEST_LOG: log } });
  try {
    assert.equal((await request(port, '/tv/')).status, 200);
    assert.equal((await request(port, '/nope')).status, 404);
    const expected = ['GET "/tv/" 200', 'GET "/nope" 404'];
    const deadline = Date.now() + WAIT_MS;
    let lines = [];
    while (Date.now() < deadline) {
      lines = (await readFile(log, 'utf8').catch(() => '')).split('\n').filter(Boolean);
      if (lines.length >= expected.length) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.deepEqual(lines, expected);
  } finally {
    await stop(child);
    await rm(folder, { recursive: true, force: true });
  }
});

describe('start-up failures give DERO_ERROR and a non-zero exit', () => {
  const cases = [
    {
      name: 'port that is not a number',
      setup: async () => ({ env: { ROVAROV_TV_PORT: '80a' }, message: /^Ongeldige poort/ }),
    },
    {
      name: 'port out of range',
      setup: async () => ({ env: { ROVAROV_TV_PORT: '70000' }, message: /^Ongeldige poort/ }),
    },
    {
      name: 'interface folder missing',
      setup: async () => {
        const copy = await copyApp();
        await rm(path.join(copy.appDir, 'tv'), { recursive: true });
        return { appDir: copy.appDir, message: /^De map met de TV-interface ontbreekt/, cleanup: copy.remove };
      },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { env = {}, appDir, message, cleanup } = await c.setup();
      const child = spawnServer({ appDir, env });
      try {
        const line = await handshake(child);
        assert.ok(line.startsWith('DERO_ERROR='), line);
        const text = line.slice('DERO_ERROR='.length);
        if (message instanceof RegExp) assert.match(text, message); else assert.equal(text, message);
        const { code } = await within(child.exited, 'exit');
        assert.notEqual(code, 0);
        assert.equal(child.out.lines.filter((l) => l.startsWith('DERO_')).length, 1);
      } finally {
        await stop(child);
        await cleanup?.();
      }
    });
  }
});

describe('ending', () => {
  test('exits by itself when standard input closes', async () => {
    const { child } = await startServer();
    try {
      child.stdin.end();
      const { code, signal } = await within(child.exited, 'exit after stdin closed');
      assert.equal(signal, null);
      assert.equal(code, 0);
    } finally {
      await stop(child);
    }
  });

  test('keeps serving after the reader closes its standard output', async () => {
    const { child, port } = await startServer();
    try {
      child.stdout.destroy();
      // Each request makes the server log a line into the closed pipe.
      for (let i = 0; i < 5; i++) {
        const res = await request(port, '/tv/api/channels');
        assert.equal(res.status, 200);
      }
      assert.equal(child.exitCode, null);
      assert.equal(child.out.stderr, '');
    } finally {
      await stop(child);
    }
  });
});
