// xterm.js in a browser with a pty behind it, as VS Code's terminal is: an
// HTTP server hands out a page with xterm.js (80 x 25, TERM=xterm-256color)
// and a WebSocket that joins it to a pty running COMMAND. Everything the
// pty sends is appended to LOG, which the tests wait on like a terminal's
// own log; what the terminal sends, to LOG.in.
//
//   node xtermjs_page.js MODULES PORTFILE LOG COMMAND...
//
// MODULES is the node_modules folder with @xterm/xterm, node-pty and ws;
// the port it listens on (on 127.0.0.1) is written to PORTFILE.
const path = require("path");
const fs = require("fs");
const http = require("http");
const [modules, portFile, logFile, ...command] = process.argv.slice(2);
const pty = require(path.join(modules, "node-pty"));
const { WebSocketServer } = require(path.join(modules, "ws"));

const xtermDir = path.join(modules, "@xterm/xterm");
const page = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/xterm.css"><script src="/xterm.js"></script>
<style>body { margin: 0; background: #fff; }</style></head><body>
<div id="t"></div><script>
const term = new Terminal({ cols: 80, rows: 25, fontFamily: "DejaVu Sans Mono", fontSize: 14,
  theme: { background: "#ffffff", foreground: "#000000", cursor: "#ff00ff" } });
term.open(document.getElementById("t"));
const ws = new WebSocket("ws://" + location.host + "/pty");
ws.binaryType = "arraybuffer";
ws.onmessage = (e) => term.write(typeof e.data === "string" ? e.data : new Uint8Array(e.data));
term.onData((d) => ws.send(d));
term.onBinary((d) => ws.send(d));
ws.onopen = () => term.focus();
</script></body></html>`;

const files = {
  "/": ["text/html", Buffer.from(page)],
  "/xterm.js": ["text/javascript", fs.readFileSync(path.join(xtermDir, "lib/xterm.js"))],
  "/xterm.css": ["text/css", fs.readFileSync(path.join(xtermDir, "css/xterm.css"))],
};
const server = http.createServer((req, res) => {
  const file = files[req.url];
  if (!file) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "Content-Type": file[0] });
  res.end(file[1]);
});
const wss = new WebSocketServer({ server, path: "/pty" });
let started = false;
wss.on("connection", (ws) => {
  if (started) return;  // one page, one program
  started = true;
  const term = pty.spawn(command[0], command.slice(1), {
    name: "xterm-256color", cols: 80, rows: 25, cwd: process.cwd(),
    env: Object.assign({}, process.env, { TERM: "xterm-256color" }),
  });
  term.onData((data) => {
    fs.appendFileSync(logFile, data);
    ws.send(data);
  });
  ws.on("message", (data) => {
    fs.appendFileSync(logFile + ".in", data.toString());
    term.write(data.toString());
  });
  term.onExit(() => setTimeout(() => process.exit(0), 200));
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)));
