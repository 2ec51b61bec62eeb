// What the server answers over HTTP: pages, types, the channel list, and nothing outside tv/.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { copyApp, request, startServer, stop } from './helpers.mjs';

// Text that only server.js contains: its source must never come back.
const SERVER_SOURCE = 'DERO_PORT=';

describe('serving the interface', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(async () => { await stop(server.child); });
  const get = (target, options) => request(server.port, target, options);

  for (const [from, query] of [['/', ''], ['/tv', ''], ['/tv', '?kanaal=3']]) {
    test(`${from}${query} redirects to /tv/${query}`, async () => {
      const res = await get(from + query);
      assert.ok([301, 302].includes(res.status), String(res.status));
      assert.equal(res.headers.location, '/tv/' + query);
    });
  }

  test('/tv/ is the TV page with its headers', async () => {
    const res = await get('/tv/');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(res.headers['x-content-type-options'], 'nosniff');
    assert.match(res.headers['content-security-policy'], /default-src 'self'/);
    assert.doesNotMatch(res.headers['content-security-policy'], /unsafe-inline|unsafe-eval/);
    assert.match(res.body, /<title>Rovarov TV<\/title>/);
    // Everything the page loads must come from us, with no inline script for the policy to block.
    assert.doesNotMatch(res.body, /(src|href)="(https?:)?\/\//);
    assert.doesNotMatch(res.body, /<script(?![^>]*\bsrc=)[^>]*>/);
  });

  test('/tv/ carries its first screen: the guide drawn, the style sheet inline and allowed by its hash', async () => {
    const [page, api] = await Promise.all([get('/tv/'), get('/tv/api/channels')]);
    const { channels } = JSON.parse(api.body);
    assert.equal(page.headers['cache-control'], 'no-store');
    assert.equal((page.body.match(/<button class="tile/g) || []).length, channels.length);
    for (const c of channels) assert.ok(page.body.includes(`<span class="logo">${c.name}</span>`), c.name);
    const guide = page.body.match(/data-guide="([^"]*)"/)[1].replace(/&#(\d+);/g, (_, n) => String.fromCharCode(n));
    assert.deepEqual(JSON.parse(guide).map((c) => c.id), channels.map((c) => c.id));
    assert.match(page.body, /<div id="time" class="time">([01]\d|2[0-3]):[0-5]\d<\/div>/);
    assert.doesNotMatch(page.body, /<!--[a-z]+-->/, 'every marker filled');
    assert.doesNotMatch(page.body, /<link[^>]*stylesheet/, 'nothing to wait for before the first frame');
    assert.doesNotMatch(page.body, /\sstyle="/, 'the policy allows no style attributes');
    const styles = [...page.body.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((m) => m[1]);
    assert.equal(styles.length, 1);
    const hash = createHash('sha256').update(styles[0], 'utf8').digest('base64');
    const styleSrc = page.headers['content-security-policy'].split('; ').find((d) => d.startsWith('style-src '));
    assert.equal(styleSrc, `style-src 'self' 'sha256-${hash}'`);
    // Only the page itself carries that permission.
    const css = await get('/tv/style.css');
    assert.doesNotMatch(css.headers['content-security-policy'], /sha256/);
  });

  for (const [target, type] of [
    ['/tv/index.html', 'text/html; charset=utf-8'],
    ['/tv/style.css', 'text/css; charset=utf-8'],
    ['/tv/app.js', 'text/javascript; charset=utf-8'],
  ]) {
    test(`${target} is served as ${type}`, async () => {
      const res = await get(target);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], type);
      assert.equal(Number(res.headers['content-length']), Buffer.byteLength(res.body));
    });
  }

  test('HEAD gives the headers of GET without a body', async () => {
    const [head, full] = await Promise.all([get('/tv/style.css', { method: 'HEAD' }), get('/tv/style.css')]);
    assert.equal(head.status, 200);
    assert.equal(head.body, '');
    assert.equal(head.headers['content-length'], full.headers['content-length']);
  });

  test('the channel list', async () => {
    const res = await get('/tv/api/channels');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
    const { channels } = JSON.parse(res.body);
    assert.ok(channels.length >= 6);
    assert.equal(new Set(channels.map((c) => c.id)).size, channels.length);
    const hhmm = /^([01]\d|2[0-3]):[0-5]\d$/;
    for (const c of channels) {
      assert.equal(typeof c.name, 'string');
      assert.ok(Number.isInteger(c.number));
      assert.ok(c.colors.every((x) => /^#[0-9a-f]{6}$/i.test(x)));
      assert.ok(c.now.title && c.next.title);
      assert.match(c.now.start, hhmm);
      assert.match(c.now.end, hhmm);
      assert.equal(c.next.start, c.now.end);
      assert.ok(c.now.progress >= 0 && c.now.progress <= 1, String(c.now.progress));
    }
  });

  for (const target of ['/nergens', '/tv/bestaat-niet.html', '/tvx', '/tv/api/']) {
    test(`${target} is 404 with a plain-text body`, async () => {
      const res = await get(target);
      assert.equal(res.status, 404);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
      assert.ok(res.body.length > 0 && res.body.length < 200);
    });
  }

  for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS']) {
    test(`${method} is refused with 405 and Allow`, async () => {
      const res = await get('/tv/', { method });
      assert.equal(res.status, 405);
      assert.match(res.headers.allow, /GET/);
      assert.match(res.headers.allow, /HEAD/);
    });
  }

  test('a foreign Host header is refused', async () => {
    const res = await get('/tv/', { headers: { Host: `rebound.example:${server.port}` } });
    assert.notEqual(res.status, 200);
    assert.doesNotMatch(res.body, /Rovarov TV/);
  });

  test('localhost as Host is accepted', async () => {
    const res = await get('/tv/', { headers: { Host: `localhost:${server.port}` } });
    assert.equal(res.status, 200);
  });
});

describe('nothing outside tv/', () => {
  let server;
  let copy;
  before(async () => {
    // Links are made in a throw-away copy, never in the repository.
    copy = await copyApp();
    const tv = path.join(copy.appDir, 'tv');
    await symlink(path.join(copy.appDir, 'server.js'), path.join(tv, 'escape.js'));
    await symlink(copy.appDir, path.join(tv, 'up'), 'dir');
    await symlink(path.join(tv, 'style.css'), path.join(tv, 'alias.css'));
    await mkdir(path.join(tv, 'sub'));
    await writeFile(path.join(tv, 'sub', 'index.html'), '<p>sub</p>\n');
    await writeFile(path.join(tv, '.env'), 'private\n');
    server = await startServer({ appDir: copy.appDir });
  });
  after(async () => {
    if (server) await stop(server.child);
    await copy?.remove();
  });
  const get = (target) => request(server.port, target);

  const attempts = [
    '/tv/../server.js',
    '/tv/..',
    '/tv/%2e%2e/server.js',
    '/tv/%2E%2E/server.js',
    '/tv/..%2fserver.js',
    '/tv/..%2Fserver.js',
    '/tv/%2e%2e%5cserver.js',
    '/tv/..\\server.js',
    '/tv/%5c..%5cserver.js',
    '/tv/%252e%252e/server.js',
    '/tv/./../server.js',
    '/tv/%00',
    '/tv/index.html%00.js',
    '/tv//etc/passwd',
    '/tv/%2fetc%2fpasswd',
    '/tv/C:/Windows/win.ini',
    '/tv/index.html::$DATA',
    '/tv/%e0%a4%a',
    '/tv/escape.js',
    '/tv/up/server.js',
    '/tv/.env',
  ];
  for (const target of attempts) {
    test(`${target} is refused`, async () => {
      const res = await get(target);
      assert.ok([400, 404].includes(res.status), `status ${res.status}`);
      assert.ok(!res.body.includes(SERVER_SOURCE), 'server source leaked');
    });
  }

  test('a link that stays inside tv/ is served', async () => {
    const res = await get('/tv/alias.css');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/css; charset=utf-8');
  });

  test('a folder is served through its index.html', async () => {
    const bare = await get('/tv/sub');
    assert.ok([301, 302].includes(bare.status));
    assert.equal(bare.headers.location, '/tv/sub/');
    const res = await get('/tv/sub/');
    assert.equal(res.status, 200);
    assert.equal(res.body, '<p>sub</p>\n');
  });
});
