// Runs clang-tidy over the sources of one or more compile databases, two files
// at a time, and remembers the files it passed: a file is checked again only
// when its preprocessed text, its compile command, the checks or clang-tidy
// itself change. Prints the findings of the files that fail.
//   node scripts/lib/clang-tidy.mjs CACHE_DIR BUILD_DIR...
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import path from 'node:path';

const [cacheDir, ...buildDirs] = process.argv.slice(2);
const root = process.cwd();
const jobs = Math.max(1, Math.min(cpus().length, 2));

// Runs a command, its output kept; resolves with its status and output.
function run(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    const hash = options.hash;
    const chunks = [];
    const keep = (chunk) => (hash ? hash.update(chunk) : chunks.push(chunk));
    child.stdout.on('data', keep);
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, output: Buffer.concat(chunks).toString() }));
  });
}

const version = (await run('clang-tidy', ['--version'])).output;
const config = readFileSync(path.join(root, '.clang-tidy'), 'utf8');

// Every source of ours in the databases, each once, as the first names it.
// A unit that compiles a target's files together is checked whole: Asio and
// Beast are parsed once for all of them, not once a file. Other generated
// sources (in build/) are not ours.
const entries = [];
const seen = new Set();
const unity = /^#include "(.+)"$/gm;
for (const buildDir of buildDirs) {
  for (const entry of JSON.parse(readFileSync(path.join(buildDir, 'compile_commands.json'), 'utf8'))) {
    const file = path.resolve(entry.directory, entry.file);
    const generated = path.relative(root, file).startsWith('build' + path.sep);
    if (seen.has(file) || (generated && !file.includes(`${path.sep}Unity${path.sep}`))) continue;
    seen.add(file);
    if (generated) for (const [, included] of readFileSync(file, 'utf8').matchAll(unity)) seen.add(included);
    entries.push({ ...entry, file, buildDir, joined: generated });
  }
}
// Files checked alone go first: the analyzer starts from them, and they take
// longest (over a minute for one), so that the two at a time end together.
entries.sort((a, b) => a.joined - b.joined);

// The compile command turned into one that writes the preprocessed text.
function preprocessCommand(command) {
  return command.replace(/ -o \S+/, '').replace(/ -c /, ' -E ');
}

async function check(entry) {
  const hash = createHash('sha256').update(version).update(config).update(entry.command);
  const pre = await run('sh', ['-c', preprocessCommand(entry.command)], { cwd: entry.directory, hash });
  const key = pre.status === 0 ? hash.digest('hex') : null;
  const mark = key && path.join(cacheDir, key);
  if (mark && existsSync(mark)) return { entry, passed: true, cached: true };
  const tidy = await run('clang-tidy', ['--quiet', '-p', entry.buildDir, entry.file]);
  const passed = tidy.status === 0;
  if (passed && mark) writeFileSync(mark, '');
  // Findings are shown as soon as a file is done: a cold run takes minutes.
  if (!passed) process.stdout.write(tidy.output);
  return { entry, passed, cached: false };
}

mkdirSync(cacheDir, { recursive: true });
const results = [];
let next = 0;
await Promise.all(Array.from({ length: jobs }, async () => {
  while (next < entries.length) results.push(await check(entries[next++]));
}));

const failed = results.filter((result) => !result.passed);
const cached = results.filter((result) => result.cached).length;
console.log(`clang-tidy: ${results.length - failed.length} of ${results.length} files clean` +
  ` (${cached} unchanged since they last passed)`);
process.exit(failed.length ? 1 : 0);
