'use strict';
// The baseline server: listens on a free port, prints "DERO_PORT=<port>" like the bundled
// server, and answers /tv/ with a trivial page (a block on the interface's background, so
// the screen probe sees an interface) and anything else with 404.
const http = require('node:http');

const page = '<!doctype html><title>tv</title><body style="margin:0;background:#14120f">' +
  '<div style="margin:10vh 10vw;height:80vh;background:#2f6d4a"></div>';

const server = http.createServer((req, res) => {
  if (req.url !== '/tv/') {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`DERO_PORT=${server.address().port}\n`));
