// Runs one DOS batch file under DOSBox-X (the wasm build of the npm package
// "emulators", from Node) and brings back every file the run left in C:\.
//
//   node dosbox.js [--file NAME=PATH]... [--floppy L=NAME]... [--conf K=V]...
//                  [--screenshot PNG] [--stamps FILE] [--timeout SECONDS] BATCH OUTDIR
//
// C: is the emulator's own file system: it holds the --file inputs and
// RUN.BAT, a copy of BATCH with DOS line ends. Each --floppy mounts one of
// those inputs as a diskette drive. The start-up batch calls RUN.BAT and then
// writes QVTDONE.TXT; once that marker is there every file of C:\ (the inputs
// included, since diskettes may have been written) is copied into OUTDIR, with
// the emulator's messages in OUTDIR/dosbox.log. With --screenshot the batch
// file chooses the moment: it writes QVTSHOT.TXT and waits for a key
//   ECHO shot>QVTSHOT.TXT
//   PAUSE >NUL
// and the screen is saved as a PNG before the key comes. (A batch loop would
// not do: the shell runs it in host code, and nothing else runs meanwhile.)
// --conf sets a [section] key of the configuration, e.g. --conf
// cpu.cycles=fixed 20000. --stamps writes every line that DOS puts on its
// standard output, each after the host's time in milliseconds since the
// emulator started and a tab. The shell's CLS made this emulator trap now and
// then (a wasm "unreachable"): batch files here clear the screen otherwise.
//
// The package directory is $QVT_EMULATORS_DIR, or build-node/node_modules/
// emulators in the repository. Exit status 0 when the marker was seen, 1 on a
// time-out or an emulator failure, 2 for bad arguments.
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

const MARKER = "QVTDONE.TXT";
// Printed after the marker is written: the runner learns of the end from DOS's
// output and asks for the file tree only then.
const DONE_TEXT = "QVT-RUN-BAT-FINISHED";
const SHOT_MARKER = "QVTSHOT.TXT";
const KEY_SPACE = 32; // the emulator's key code for the space bar
const BATCH_NAME = "RUN.BAT";
const POLL_MS = 50;

function usage(message) {
  process.stderr.write(`dosbox.js: ${message}\n` +
    "usage: node dosbox.js [--file NAME=PATH]... [--floppy L=NAME]... [--conf SECTION.KEY=VALUE]...\n" +
    "                      [--screenshot PNG] [--stamps FILE] [--timeout SECONDS] BATCH OUTDIR\n");
  process.exit(2);
}

function parseArguments(argv) {
  const job = { files: [], floppies: [], conf: {}, screenshot: null, stamps: null, timeoutMs: 120000, rest: [] };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${a} needs a value`);
      return argv[++i];
    };
    const pair = (text, what) => {
      const at = text.indexOf("=");
      if (at <= 0) usage(`${what} must be NAME=VALUE: ${text}`);
      return [text.slice(0, at), text.slice(at + 1)];
    };
    if (a === "--file") {
      const [name, file] = pair(value(), "--file");
      job.files.push({ name: name.toUpperCase(), file });
    } else if (a === "--floppy") {
      const [letter, name] = pair(value(), "--floppy");
      if (!/^[a-zA-Z]$/.test(letter)) usage(`not a drive letter: ${letter}`);
      job.floppies.push({ letter: letter.toLowerCase(), name: name.toUpperCase() });
    } else if (a === "--conf") {
      const [key, v] = pair(value(), "--conf");
      const dot = key.indexOf(".");
      if (dot <= 0) usage(`--conf key must be SECTION.KEY: ${key}`);
      const section = key.slice(0, dot);
      (job.conf[section] = job.conf[section] || {})[key.slice(dot + 1)] = v;
    } else if (a === "--screenshot") {
      job.screenshot = value();
    } else if (a === "--stamps") {
      job.stamps = value();
    } else if (a === "--timeout") {
      job.timeoutMs = Number(value()) * 1000;
      if (!(job.timeoutMs > 0)) usage("--timeout needs a positive number");
    } else if (a.startsWith("--")) {
      usage(`unknown option ${a}`);
    } else {
      job.rest.push(a);
    }
  }
  if (job.rest.length !== 2) usage("BATCH and OUTDIR are needed");
  [job.batch, job.outdir] = job.rest;
  return job;
}

function configuration(job) {
  // A 386 with memory enough for a real-mode program; no sound, no mouse.
  const sections = {
    dosbox: { machine: "svga_s3", memsize: "16" },
    cpu: { core: "normal", cputype: "386", cycles: "max" },
    sblaster: { sbtype: "none" },
    speaker: { pcspeaker: "false" },
    sdl: { autolock: "false" },
  };
  for (const [section, keys] of Object.entries(job.conf)) {
    sections[section] = Object.assign(sections[section] || {}, keys);
  }
  let text = "";
  for (const [section, keys] of Object.entries(sections)) {
    text += `[${section}]\n`;
    for (const [k, v] of Object.entries(keys)) text += `${k}=${v}\n`;
  }
  const autoexec = ["@echo off", "mount c .", "c:"];
  for (const f of job.floppies) autoexec.push(`imgmount ${f.letter} ${f.name} -t floppy`);
  autoexec.push(`call ${BATCH_NAME}`, `echo done>${MARKER}`, `echo ${DONE_TEXT}`);
  return text + "[autoexec]\n" + autoexec.join("\n") + "\n";
}

function dosLines(text) {
  return text.replace(/\r?\n/g, "\r\n");
}

// A PNG of an RGBA picture: one IDAT, filter 0 on every row.
const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    rows[y * (width * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(rows, y * (width * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", zlib.deflateSync(rows, { level: 9 })),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

function packageDirectory() {
  if (process.env.QVT_EMULATORS_DIR) return process.env.QVT_EMULATORS_DIR;
  return path.resolve(__dirname, "../../../build-node/node_modules/emulators");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const job = parseArguments(process.argv.slice(2));
  const pkg = packageDirectory();
  if (!fs.existsSync(path.join(pkg, "package.json"))) {
    process.stderr.write(`dosbox.js: no emulators package in ${pkg} (run scripts/setup_tests.sh)\n`);
    process.exit(1);
  }
  fs.mkdirSync(job.outdir, { recursive: true });
  const log = fs.createWriteStream(path.join(job.outdir, "dosbox.log"));

  // The screenshot call builds an ImageData, which Node lacks.
  global.ImageData = class ImageData {
    constructor(data, width, height) { this.data = data; this.width = width; this.height = height; }
  };
  require(pkg);
  const emulators = global.emulators;
  emulators.pathPrefix = pkg + "/dist/";

  // Copies, not views: Buffers from readFileSync may share one pool, and the
  // emulator would take the whole pool as the file.
  const init = [configuration(job)];
  for (const f of job.files) init.push({ path: f.name, contents: new Uint8Array(fs.readFileSync(f.file)) });
  init.push({ path: BATCH_NAME, contents: new Uint8Array(Buffer.from(dosLines(fs.readFileSync(job.batch, "latin1")), "latin1")) });

  let exited = false;
  const started = process.hrtime.bigint();
  const stamps = job.stamps ? fs.createWriteStream(job.stamps) : null;
  let pending = "";
  let recent = "";
  let finished = false;
  const ci = await emulators.dosboxXNode(init);
  ci.events().onStdout((m) => {
    log.write(m);
    recent = (recent + m).slice(-2 * DONE_TEXT.length);
    if (recent.includes(DONE_TEXT)) finished = true;
    if (!stamps) return;
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    const lines = (pending + m).split(/\r?\n/);
    pending = lines.pop();
    for (const line of lines) stamps.write(`${ms.toFixed(1)}\t${line}\n`);
  });
  ci.events().onMessage((type, ...args) => log.write(`[${type}] ${args.join(" ")}\n`));
  ci.events().onExit(() => { exited = true; });

  const deadline = Date.now() + job.timeoutMs;
  if (job.screenshot) {
    for (;;) {
      const names = ((await ci.fsTree()).nodes || []).map((n) => n.name);
      if (names.includes(SHOT_MARKER)) break;
      if (exited || finished || Date.now() > deadline) {
        process.stderr.write(`dosbox.js: ${BATCH_NAME} wrote no ${SHOT_MARKER} for the screenshot\n`);
        await ci.exit().catch(() => {});
        await closeStream(log);
        process.exit(1);
      }
      await sleep(POLL_MS);
    }
    await saveScreenshot(ci, job.screenshot);
    ci.simulateKeyPress(KEY_SPACE);
  }
  let tree = null;
  for (;;) {
    if (finished) {
      tree = await ci.fsTree();
      if ((tree.nodes || []).some((n) => n.name === MARKER)) break;
    }
    if (exited || finished || Date.now() > deadline) {
      const why = exited ? "the emulator ended" : finished ? `no ${MARKER} was written` : "time-out";
      process.stderr.write(`dosbox.js: ${why} before ${BATCH_NAME} finished; see ${job.outdir}/dosbox.log\n`);
      await ci.exit().catch(() => {});
      await closeStream(log);
      if (stamps) await closeStream(stamps);
      process.exit(1);
    }
    await sleep(POLL_MS);
  }
  for (const node of tree.nodes || []) {
    if (node.nodes !== null || [MARKER, SHOT_MARKER].includes(node.name)) continue;
    const contents = await ci.fsReadFile(node.name);
    fs.writeFileSync(path.join(job.outdir, node.name), contents);
  }
  await ci.exit();
  await closeStream(log);
  if (stamps) await closeStream(stamps);
  process.exit(0);
}

// process.exit drops what a stream has not written yet.
function closeStream(stream) {
  return new Promise((resolve) => stream.end(resolve));
}

async function saveScreenshot(ci, file) {
  const picture = await ci.screenshot();
  fs.writeFileSync(file, png(picture.width, picture.height, picture.data));
}

// The emulator's own faults (a trap in its wasm code) arrive as uncaught
// errors; Node would print a line of its minified source with them.
function failure(error) {
  process.stderr.write(`dosbox.js: the emulator failed: ${error && error.stack ? error.stack : error}\n`);
  process.exit(1);
}
process.on("uncaughtException", failure);
process.on("unhandledRejection", failure);
main().catch(failure);
